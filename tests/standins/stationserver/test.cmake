# The stand-in's tests also serve the report data server's providers.
koru_test_folder(standins/stationserver LIBS koru_station_server koru_dataserver)
