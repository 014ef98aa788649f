# The general family's reports, asked from libSheetmill.so loaded by name, as a
# host asks them.
koru_report_family_test(general)
