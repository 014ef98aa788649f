# The dispenser family: the reports through the dispatcher on a small
# station database with known resets, journal events, sales and logins.
koru_report_family_test(dispenser)
# The shift report's sections 17 and 19 reach these builders.
target_link_libraries(test_ReportsSRC_Sheetmill_reports_dispenser PRIVATE koru_reports_shift koru_templates)
