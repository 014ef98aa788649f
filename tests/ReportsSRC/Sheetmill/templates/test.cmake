# The table-driven check of the built-in templates loads and fills each one
# with the template engine and the text form generator.
koru_test_folder(ReportsSRC/Sheetmill/templates LIBS koru_templates koru_engine)
