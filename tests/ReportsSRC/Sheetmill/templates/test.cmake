# The built-in templates, checked by filling them with the template engine
# and the text report generator.
koru_test_folder(ReportsSRC/Sheetmill/templates LIBS koru_templates koru_engine)
