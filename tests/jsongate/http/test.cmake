koru_test_folder(jsongate/http)
# Its station databases are opened through the database utility library,
# loaded at run time from beside the program.
add_dependencies(test_jsongate_http Basekit)

# Under ThreadSanitizer (scripts/tsan.sh) the connection limits' tests alone:
# the server's own threads under bursts of connections, without building the
# rest of the folder's cases.
if(KORU_TSAN)
  add_executable(test_jsongate_http_limits ${CMAKE_CURRENT_SOURCE_DIR}/jsongate/http/Robustness_test.cpp)
  target_include_directories(test_jsongate_http_limits PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_jsongate_http_limits PRIVATE koru_jsongate_http koru_test_support GTest::gtest_main
                                                          GTest::gtest)
endif()
# Eight and a half minutes on two cores of a loaded machine (the office
# batches' thousands of requests, the large answers, the connection
# bursts): the default ten minutes leave no room.
set_tests_properties(test_jsongate_http PROPERTIES TIMEOUT 1200)
