# One replay test per fuzz harness: fuzz/<Name>_fuzz.cpp with the runner of
# this folder, fed every file of fuzz/corpus/<Name>/. Built with the usual
# compiler and sanitizers, so the corpus runs on every test run.
file(GLOB _harnesses CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
foreach(_h ${_harnesses})
  get_filename_component(_name ${_h} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" _base ${_name})
  set(_t test_fuzz_${_base})
  add_executable(${_t} ${_h} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/CorpusReplay_test.cpp)
  target_include_directories(${_t} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${_t} PRIVATE koru_everything koru_test_support GTest::gtest_main GTest::gtest)
  target_compile_definitions(${_t} PRIVATE KORU_FUZZ_CORPUS="${PROJECT_SOURCE_DIR}/fuzz/corpus/${_base}")
  add_test(NAME ${_t} COMMAND ${_t})
  set_tests_properties(${_t} PROPERTIES TIMEOUT 300)
endforeach()
