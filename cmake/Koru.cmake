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

# The layers, bottom-up (docs/architecture.md; scripts/lint.py holds the finer
# include table): 0 platform/ (and the shared test helpers), 1 Library/,
# 2 ReportsSRC/Common, 3 the other subsystems (ReportsSRC/*, jsongate/*),
# 4 programs and stand-ins (jsongate/program, standins/). A test folder
# tests/<dir> stands in the layer of <dir>. Folders outside them (bench/,
# fuzz/) have no layer and are not checked.
function(koru_layer_of path out)
  string(REGEX REPLACE "^tests/" "" _p "${path}/")
  set(_l "")
  if(_p MATCHES "^(platform|support)/")
    set(_l 0)
  elseif(_p MATCHES "^Library/")
    set(_l 1)
  elseif(_p MATCHES "^ReportsSRC/Common/")
    set(_l 2)
  elseif(_p MATCHES "^(jsongate/program|standins)/")
    set(_l 4)
  elseif(_p MATCHES "^(ReportsSRC|jsongate)/")
    set(_l 3)
  endif()
  set(${out} "${_l}" PARENT_SCOPE)
endfunction()

# koru_register_target(NAME [DIRS dir...])
# Gives a target of the current folder its layer (checked by
# koru_check_layers), and makes it the library a test folder mirroring one of
# DIRS (relative to the current folder) links by default.
function(koru_register_target name)
  cmake_parse_arguments(A "" "" "DIRS" ${ARGN})
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  koru_layer_of("${_rel}" _layer)
  if(NOT _layer STREQUAL "")
    set_target_properties(${name} PROPERTIES KORU_LAYER ${_layer})
    set_property(GLOBAL APPEND PROPERTY KORU_LAYERED_TARGETS ${name})
  endif()
  foreach(_d ${A_DIRS})
    file(RELATIVE_PATH _dr ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${_d})
    set_property(GLOBAL APPEND PROPERTY "KORU_DIR_TARGETS_${_dr}" ${name})
  endforeach()
endfunction()

# The libraries a test folder (relative to tests/) links by default: those of
# the source folder it mirrors, or of the nearest folder above that has one.
function(koru_default_test_libs dir out)
  set(_d "${dir}")
  while(NOT _d STREQUAL "")
    get_property(_libs GLOBAL PROPERTY "KORU_DIR_TARGETS_${_d}")
    if(_libs)
      set(${out} ${_libs} PARENT_SCOPE)
      return()
    endif()
    get_filename_component(_d "${_d}" DIRECTORY)
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Fails the configure step when a target links one of a higher layer: every
# layered target's link libraries (direct ones and those it passes on).
function(koru_check_layers)
  get_property(_targets GLOBAL PROPERTY KORU_LAYERED_TARGETS)
  foreach(_t ${_targets})
    get_target_property(_layer ${_t} KORU_LAYER)
    get_target_property(_direct ${_t} LINK_LIBRARIES)
    get_target_property(_passed ${_t} INTERFACE_LINK_LIBRARIES)
    foreach(_lib ${_direct} ${_passed})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _lib "${_lib}")
      if(TARGET ${_lib})
        get_target_property(_libLayer ${_lib} KORU_LAYER)
        if(_libLayer AND _libLayer GREATER _layer)
          message(FATAL_ERROR "${_t} (layer ${_layer}) links ${_lib} of the higher layer ${_libLayer}")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# koru_static_library(NAME DIRS dir... [LIBS lib...])
# A static library of every .cpp in the given folders (relative to the current
# one), with the project root as include root. It joins koru_everything (which
# only the benchmarks link) and is the default library of the test folders
# mirroring its folders.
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
  koru_register_target(${name} DIRS ${A_DIRS})
endfunction()

# koru_test_folder(DIR [LIBS lib...])
# One GoogleTest program of every *_test.cpp in DIR (relative to tests/),
# registered with ctest under the folder's name. It links LIBS, or else the
# library of the source folder it mirrors (koru_default_test_libs), and the
# shared test helpers; nothing of a higher layer (koru_check_layers).
function(koru_test_folder dir)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
  if(NOT _srcs)
    return()
  endif()
  string(REPLACE "/" "_" _name "test_${dir}")
  add_executable(${_name} ${_srcs})
  target_include_directories(${_name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT A_LIBS)
    koru_default_test_libs("${dir}" A_LIBS)
    if(NOT A_LIBS)
      message(FATAL_ERROR "tests/${dir}: no library mirrors this folder; name LIBS in its test.cmake")
    endif()
  endif()
  target_link_libraries(${_name} PRIVATE ${A_LIBS})
  target_link_libraries(${_name} PRIVATE koru_test_support GTest::gtest_main GTest::gtest)
  target_compile_definitions(${_name} PRIVATE
    KORU_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KORU_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${_name} COMMAND ${_name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${_name} PROPERTIES TIMEOUT 600)
  koru_layer_of("${dir}" _layer)
  if(NOT _layer STREQUAL "")
    set_target_properties(${_name} PROPERTIES KORU_LAYER ${_layer})
    set_property(GLOBAL APPEND PROPERTY KORU_LAYERED_TARGETS ${_name})
  endif()
endfunction()

# koru_report_family_test(FAMILY)
# The test program of tests/ReportsSRC/Sheetmill/reports/<FAMILY>: linked with
# the family's own library and what it links (families stay out of
# koru_everything), able to load libSheetmill.so by name as a host does.
function(koru_report_family_test family)
  set(_dir ReportsSRC/Sheetmill/reports/${family})
  koru_test_folder(${_dir} LIBS koru_reports_${family} ${CMAKE_DL_LIBS})
  string(REPLACE "/" "_" _name "test_${_dir}")
  add_dependencies(${_name} Sheetmill)
endfunction()
