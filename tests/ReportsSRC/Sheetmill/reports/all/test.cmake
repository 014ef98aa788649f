# Every report family at once: the reports of all families through the
# dispatcher on one station database whose text columns all hold markup.
koru_test_folder(ReportsSRC/Sheetmill/reports/all LIBS koru_reports koru_templates ${CMAKE_DL_LIBS})
# The waybill documents load the database utility library.
add_dependencies(test_ReportsSRC_Sheetmill_reports_all Basekit)
