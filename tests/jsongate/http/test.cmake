koru_test_folder(jsongate/http)

# Under ThreadSanitizer (scripts/tsan.sh) the connection limits' tests alone:
# the server's own threads under bursts of connections, without building the
# rest of the folder's cases.
if(KORU_TSAN)
  add_executable(test_jsongate_http_limits ${CMAKE_CURRENT_SOURCE_DIR}/jsongate/http/Robustness_test.cpp)
  target_include_directories(test_jsongate_http_limits PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_jsongate_http_limits PRIVATE koru_jsongate_http koru_test_support GTest::gtest_main
                                                          GTest::gtest)
endif()
