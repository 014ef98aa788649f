# The report dialogs against the station-server stand-in serving the report
# data server's providers on a real station database; the menu reports'
# tests have its "GetReportEx" answered by the report generator itself.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
koru_test_folder(standins/dialogs LIBS koru_forms_qt koru_host_standin koru_station_server koru_dataserver
                 koru_report_library)
add_dependencies(test_standins_dialogs Sheetmill Basekit)
# The stand-ins' waybill module, copied into each test's install root.
target_compile_definitions(test_standins_dialogs PRIVATE KORU_WAYBILL_MODULE="lib/$<TARGET_FILE_NAME:TTN>")
add_dependencies(test_standins_dialogs TTN)
# The scanner library double of the dialogs' tests stands for the card scanner.
target_compile_definitions(test_standins_dialogs PRIVATE KORU_BEAMLET_DOUBLE="lib/$<TARGET_FILE_NAME:koru_test_beamlet>")
add_dependencies(test_standins_dialogs koru_test_beamlet)
# The protected outputs' install root gets its databases from the fixture builder.
add_dependencies(test_standins_dialogs koru-mkdb)
