# Build helpers shared by every folder of the project.

# Adds each listed subfolder that has a CMakeLists.txt, so a module lands by
# adding its own folder without editing its parent.
macro(koru_add_subdirs)
  foreach(_d ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/CMakeLists.txt)
      add_subdirectory(${_d})
    endif()
  endforeach()
endmacro()

# koru_static_library(NAME DIRS dir... [LIBS lib...])
# A static library of every .cpp in the given folders (relative to the current
# one), with the project root as include root. It joins koru_everything.
function(koru_static_library name)
  cmake_parse_arguments(A "" "" "DIRS;LIBS" ${ARGN})
  set(_srcs)
  foreach(_d ${A_DIRS})
    file(GLOB _g CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/*.cpp)
    list(APPEND _srcs ${_g})
  endforeach()
  if(NOT _srcs)
    set(_empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    if(NOT EXISTS ${_empty})
      file(WRITE ${_empty} "// no sources yet\n")
    endif()
    set(_srcs ${_empty})
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} Threads::Threads)
  target_link_libraries(koru_everything INTERFACE ${name})
endfunction()

# koru_test_folder(DIR [LIBS lib...])
# One GoogleTest program of every *_test.cpp in DIR (relative to tests/),
# registered with ctest under the folder's name.
function(koru_test_folder dir)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
  if(NOT _srcs)
    return()
  endif()
  string(REPLACE "/" "_" _name "test_${dir}")
  add_executable(${_name} ${_srcs})
  target_include_directories(${_name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_LIBS)
    target_link_libraries(${_name} PRIVATE ${A_LIBS})
  else()
    target_link_libraries(${_name} PRIVATE koru_everything)
  endif()
  target_link_libraries(${_name} PRIVATE koru_test_support GTest::gtest_main GTest::gtest)
  target_compile_definitions(${_name} PRIVATE
    KORU_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KORU_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${_name} COMMAND ${_name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${_name} PROPERTIES TIMEOUT 600)
endfunction()

# koru_report_family_test(FAMILY)
# The test program of tests/ReportsSRC/Sheetmill/reports/<FAMILY>: linked with
# the family's own library (families stay out of koru_everything), able to
# load libSheetmill.so by name as a host does.
function(koru_report_family_test family)
  set(_dir ReportsSRC/Sheetmill/reports/${family})
  koru_test_folder(${_dir} LIBS koru_reports_${family} koru_everything ${CMAKE_DL_LIBS})
  string(REPLACE "/" "_" _name "test_${_dir}")
  add_dependencies(${_name} Sheetmill)
endfunction()
