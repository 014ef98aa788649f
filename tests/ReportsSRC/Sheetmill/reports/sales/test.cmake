# The sales family: the conventions the statement reports share, and the
# reports asked through the dispatcher and as shift report sections on a
# small station database with known statement, contract, waybill and
# terminal refund rows.
koru_report_family_test(sales)
# The open shift test embeds the card and dispenser reports too.
target_link_libraries(test_ReportsSRC_Sheetmill_reports_sales PRIVATE koru_reports_shift koru_reports_cards
  koru_reports_dispenser koru_templates)
add_dependencies(test_ReportsSRC_Sheetmill_reports_sales sheetmill-run)
