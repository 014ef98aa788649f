# Every request of the report client against the report generator's own
# dispatch table, with the builders registered as the library registers them.
koru_test_folder(ReportsSRC/Reports/requests LIBS koru_forms koru_reports)
