# The cards family: the reports through the dispatcher on the shift fixture
# with known card, coupon and bonus sales, as sections of the shift report,
# and asked through sheetmill-run.
koru_report_family_test(cards)
target_link_libraries(test_ReportsSRC_Sheetmill_reports_cards PRIVATE koru_reports_shift koru_templates)
add_dependencies(test_ReportsSRC_Sheetmill_reports_cards sheetmill-run)
