# The window loads both report libraries and the waybill module at run time:
# they are built first.
# The menu test also runs the station-server stand-in with the report data
# server's providers, in process, and the station-server program for the
# remote road.
find_package(Qt6 REQUIRED COMPONENTS Test)
koru_test_folder(standins/workplace LIBS koru_workplace koru_station_server koru_dataserver koru_everything Qt6::Test)
add_dependencies(test_standins_workplace Sheetdesk Sheetmill TTN station-server)
# The report library borrows the station's connections from the database
# utility library, loaded by name from beside the program.
add_dependencies(test_standins_workplace Basekit)
# The reports opened over the forms that stay open, once more on a virtual X
# server with the full browser, as the operator meets them (label
# "webengine", with the browser tests' settings).
if(_webengine AND KORU_XVFB_RUN)
  add_test(NAME test_standins_workplace_browser
           COMMAND ${KORU_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:test_standins_workplace>
                   --gtest_filter=ReportsOverForms.*)
  set_tests_properties(test_standins_workplace_browser PROPERTIES LABELS webengine TIMEOUT 1200 ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=0:new_delete_type_mismatch=0:intercept_tls_get_addr=0;QT_QPA_PLATFORM=xcb;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu --disable-background-networking")
endif()
