# The report dialogs against the station-server stand-in serving the report
# data server's providers on a real station database.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
koru_test_folder(standins/dialogs LIBS koru_forms_qt koru_host_standin koru_station_server koru_dataserver)
