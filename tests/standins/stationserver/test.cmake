# The stand-in's tests also serve the report data server's providers, and
# read them as the report client's data module does.
koru_test_folder(standins/stationserver LIBS koru_station_server koru_dataserver koru_client koru_host_standin)
# The hostile-client tests run the station-server program itself.
add_dependencies(test_standins_stationserver station-server)
