# The period family: its reports asked through sheetmill-run on a station and
# an office database with known rows (goldens beside the test), in process
# with a fake save-current-data callback, and the card fuelling export asked
# through dlsym from both report libraries.
koru_report_family_test(period)
add_dependencies(test_ReportsSRC_Sheetmill_reports_period sheetmill-run Sheetdesk)
target_link_libraries(test_ReportsSRC_Sheetmill_reports_period PRIVATE koru_reports_shift koru_reports_dispenser koru_templates)
