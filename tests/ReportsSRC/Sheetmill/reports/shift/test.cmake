# The shift report family: in-process tests over a fixture station database,
# and the report asked through sheetmill-run as a user asks it.
koru_report_family_test(shift)
add_dependencies(test_ReportsSRC_Sheetmill_reports_shift sheetmill-run)
# The built-in templates the fixture installs.
target_link_libraries(test_ReportsSRC_Sheetmill_reports_shift PRIVATE koru_templates)
