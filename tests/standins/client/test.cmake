# The report client's decisions driven through the host stand-in (host values,
# callbacks) and a station server on the real signed link.
koru_test_folder(standins/client LIBS koru_client koru_host_standin koru_station_link)
