# The movement family: the tank operation journals over three generations of
# the operation tables, the refund acts and reports over a station database
# and two trade department databases.
koru_report_family_test(movement)
# The shift family's test set-up and the built-in templates the fixture installs.
target_link_libraries(test_ReportsSRC_Sheetmill_reports_movement PRIVATE koru_reports_shift koru_templates)
