# The window loads both report libraries and the waybill module at run time:
# they are built first.
# The menu test also runs the station-server stand-in with the report data
# server's providers, in process, and the station-server program for the
# remote road.
koru_test_folder(standins/workplace LIBS koru_workplace koru_station_server koru_dataserver koru_everything)
add_dependencies(test_standins_workplace Sheetdesk Sheetmill TTN station-server)
# The report library borrows the station's connections from the database
# utility library, loaded by name from beside the program.
add_dependencies(test_standins_workplace Basekit)
