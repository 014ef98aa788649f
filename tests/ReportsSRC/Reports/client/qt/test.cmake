koru_test_folder(ReportsSRC/Reports/client/qt LIBS koru_client_qt koru_everything)
