# The full browser's tests: only when the browser engine is built in, run on
# a virtual X server of their own, under the label "webengine" that
# scripts/test.sh runs once the engine is seen to start on the machine. The
# engine's sandbox needs user namespaces that a root test run does not get,
# so it is turned off here, for these tests only.
get_property(_webengine GLOBAL PROPERTY KORU_HAVE_WEBENGINE)
find_program(KORU_XVFB_RUN xvfb-run)
if(_webengine AND KORU_XVFB_RUN)
  find_package(Qt6 REQUIRED COMPONENTS Test WebEngineWidgets Network)
  set(_dir ReportsSRC/Reports/client/qt/webengine)
  koru_test_folder(${_dir} LIBS koru_client_qt koru_everything Qt6::Test Qt6::WebEngineWidgets Qt6::Network)
  string(REPLACE "/" "_" _name "test_${_dir}")
  set_target_properties(${_name} PROPERTIES CROSSCOMPILING_EMULATOR "${KORU_XVFB_RUN};-a;-s;-screen 0 1280x1024x24")
  # Page loads are slow on a loaded machine: a longer limit than the others.
  # The X keyboard library reads a string with strndup past its end, which
  # the strict string checks take for an overflow, and the engine deletes
  # some of its objects through a base of another size; both are inside those
  # libraries, so only these two checks are off and the rest stay.
  set_tests_properties(${_name} PROPERTIES LABELS webengine TIMEOUT 1200 ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=0:new_delete_type_mismatch=0:intercept_tls_get_addr=0;QT_QPA_PLATFORM=xcb;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu --disable-background-networking")
  # The same binary once more without the sandbox switches: a report window
  # of a program run as root must turn the sandbox off itself.
  add_test(NAME ${_name}_as_root COMMAND ${KORU_XVFB_RUN} -a -s "-screen 0 1280x1024x24"
           $<TARGET_FILE:${_name}> --gtest_filter=*AsRootRunsWithoutItsSandboxAndSaysSo*)
  set_tests_properties(${_name}_as_root PROPERTIES LABELS webengine TIMEOUT 600 ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=0:new_delete_type_mismatch=0:intercept_tls_get_addr=0;QT_QPA_PLATFORM=xcb;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --disable-background-networking")
endif()
