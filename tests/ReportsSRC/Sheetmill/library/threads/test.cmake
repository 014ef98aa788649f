# Eight threads asking reports of the loaded library at once. A small program
# of its own (the library, the fixture builder and GoogleTest only), so that
# the ThreadSanitizer build (scripts/tsan.sh) compiles no more than it needs.
add_executable(test_ReportsSRC_Sheetmill_library_threads
  ${CMAKE_CURRENT_LIST_DIR}/ReportThreads_test.cpp)
target_include_directories(test_ReportsSRC_Sheetmill_library_threads PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(test_ReportsSRC_Sheetmill_library_threads PRIVATE
  koru_library koru_mkdb GTest::gtest_main GTest::gtest ${CMAKE_DL_LIBS} Threads::Threads)
target_compile_definitions(test_ReportsSRC_Sheetmill_library_threads PRIVATE
  KORU_BINARY_LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
add_dependencies(test_ReportsSRC_Sheetmill_library_threads Sheetmill Basekit)
add_test(NAME test_ReportsSRC_Sheetmill_library_threads COMMAND test_ReportsSRC_Sheetmill_library_threads
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(test_ReportsSRC_Sheetmill_library_threads PROPERTIES TIMEOUT 600)
