# The waybill documents: in-process tests over a fixture station database with
# waybills and their lines, and every document asked through sheetmill-run.
koru_report_family_test(waybill)
add_dependencies(test_ReportsSRC_Sheetmill_reports_waybill sheetmill-run)
# The built-in templates the fixture installs.
target_link_libraries(test_ReportsSRC_Sheetmill_reports_waybill PRIVATE koru_templates)
add_dependencies(test_ReportsSRC_Sheetmill_reports_waybill Basekit)
# The station's financial table as the table editor saves it (finrep-table).
add_dependencies(test_ReportsSRC_Sheetmill_reports_waybill finrep-table)
