# The stand-in host programs run as a user runs them: the tests start
# build/bin/sheetmill-run, which loads libSheetmill.so from build/lib, and
# build/bin/koru-workplace; every stand-in program answers --help and a wrong call.
# The open shift closed into the tables as its host hands its rows over; the
# financial table's description read back.
koru_test_folder(standins/programs LIBS koru_library koru_host_standin koru_frame koru_reports_common koru_station_link)
add_dependencies(test_standins_programs sheetmill-run finrep-table station-server host-standin Sheetmill)
# The workplace window program, started without a display and stopped by signals.
if(TARGET koru-workplace)
  add_dependencies(test_standins_programs koru-workplace Sheetdesk)
endif()
# sheetmill-run loads the database utility library at its start.
add_dependencies(test_standins_programs koru-mkdb Basekit)
