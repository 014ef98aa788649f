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
  target_link_libraries(${_name} PRIVATE koru_test_start koru_test_support GTest::gtest_main GTest::gtest)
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
# the family's own library and the families' registration (koru_reports:
# the builders the records own are registered from the records, whichever
# family defines them; families stay out of koru_everything), able to load
# libSheetmill.so by name as a host does.
function(koru_report_family_test family)
  set(_dir ReportsSRC/Sheetmill/reports/${family})
  koru_test_folder(${_dir} LIBS koru_reports_${family} koru_reports ${CMAKE_DL_LIBS})
  string(REPLACE "/" "_" _name "test_${_dir}")
  add_dependencies(${_name} Sheetmill)
endfunction()

# Batched compilation: the .cpp files of a target compiled a few at a time in
# one compiler run (a generated file that includes them), so that the heavy
# common headers (Qt, the network library, GoogleTest, the standard library)
# are read and their inline code emitted once per batch instead of once per
# file. The generated files include the sources by their path below the
# project root (which every target has on its include path), so that clones
# of the tree at other paths share the compiler cache's entries.
#   KORU_UNITY=OFF compiles every file on its own.
#   KORU_UNITY_BATCH: files per batch, on average.
#   KORU_UNITY_ONE=ON puts all of a target's files into one batch.
# Every batched target also gets koru_unity_all/<target>.cpp, all its batched
# files in one, which the batch check (scripts/unity-check.sh) compiles with
# the target's flags, so that a clash of two files shows whichever batches
# they fall into.
# Any files of a target may share a batch: a file's file-local names
# (anonymous namespace, static) are its own, and what two files share is one
# helper in a header. The batches are cut by the files' paths, not by their
# places in the list: in path order, a file whose path's hash is a multiple
# of KORU_UNITY_BATCH opens a new batch, so that a new file changes only the
# batch it falls into. Files with compile settings of their own (the source
# property SKIP_UNITY_BUILD_INCLUSION, koru_skip_unity), generated files and
# the files of a target with the property KORU_NO_UNITY are compiled alone.
option(KORU_UNITY "Compile each target's sources in batches" ON)
set(KORU_UNITY_BATCH 16 CACHE STRING "Source files per batch of a batched target, on average")
option(KORU_UNITY_ONE "Compile each target's batched sources in one batch (the clash check)" OFF)

# koru_skip_unity(file...): the files (relative to the current folder) are
# compiled on their own.
function(koru_skip_unity)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

function(koru__targets_below dir out)
  get_property(_t DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_s ${_subs})
    koru__targets_below(${_s} _st)
    list(APPEND _t ${_st})
  endforeach()
  set(${out} ${_t} PARENT_SCOPE)
endfunction()

# Called once at the end of the top-level CMakeLists.txt: puts every compiled
# target of the project into batches.
function(koru_unity_build)
  if(NOT KORU_UNITY)
    return()
  endif()
  if(NOT KORU_UNITY_BATCH GREATER 0)
    message(FATAL_ERROR "KORU_UNITY_BATCH must be a whole number above 0, not '${KORU_UNITY_BATCH}'")
  endif()
  koru__targets_below(${PROJECT_SOURCE_DIR} _targets)
  foreach(_t ${_targets})
    get_target_property(_type ${_t} TYPE)
    if(NOT _type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(_off ${_t} KORU_NO_UNITY)
    if(_off)
      continue()
    endif()
    get_target_property(_srcs ${_t} SOURCES)
    get_target_property(_dir ${_t} SOURCE_DIR)
    get_target_property(_bin ${_t} BINARY_DIR)
    set(_alone)
    set(_batched)
    foreach(_s ${_srcs})
      if(_s MATCHES "^\\$<")
        list(APPEND _alone "${_s}")
        continue()
      endif()
      get_filename_component(_abs "${_s}" ABSOLUTE BASE_DIR ${_dir})
      file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_abs})
      set(_own OFF)
      foreach(_p SKIP_UNITY_BUILD_INCLUSION GENERATED COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES)
        get_property(_v SOURCE ${_abs} DIRECTORY ${_dir} PROPERTY ${_p})
        if(_v)
          set(_own ON)
        endif()
      endforeach()
      if(_own OR NOT _abs MATCHES "\\.cpp$" OR _rel MATCHES "^\\.\\./")
        list(APPEND _alone ${_abs})
      else()
        list(APPEND _batched ${_rel})
      endif()
    endforeach()
    list(LENGTH _batched _n)
    if(_n LESS 2)
      continue()
    endif()
    list(SORT _batched)
    set(_text "// Generated by the build (koru_unity_build): every batched file of ${_t}, for the batch check.\n")
    foreach(_rel ${_batched})
      string(APPEND _text "#include \"${_rel}\"\n")
    endforeach()
    file(CONFIGURE OUTPUT ${_bin}/koru_unity_all/${_t}.cpp CONTENT "${_text}" @ONLY)
    # In path order; a file opens a new batch when its path's hash says so,
    # so the cuts belong to the files, not to their count or places: a new
    # file joins the batch before it (or, when its hash says so, splits that
    # batch in two), and every other batch stays as it was. A batch is named
    # by its first file.
    set(_count 0)
    foreach(_rel ${_batched})
      string(MD5 _hash "${_rel}")
      string(SUBSTRING "${_hash}" 0 6 _head)
      math(EXPR _num "0x${_head}")
      math(EXPR _mod "${_num} % ${KORU_UNITY_BATCH}")
      set(_open OFF)
      if(_count EQUAL 0)
        set(_open ON)
      elseif(NOT KORU_UNITY_ONE AND _mod EQUAL 0)
        set(_open ON)
      endif()
      if(_open)
        set(_files_${_count})
        set(_name_${_count} ${_head})
        math(EXPR _count "${_count} + 1")
      endif()
      math(EXPR _last "${_count} - 1")
      list(APPEND _files_${_last} ${_rel})
    endforeach()
    set(_units)
    set(_k 0)
    while(_k LESS _count)
      list(LENGTH _files_${_k} _size)
      if(_size EQUAL 1)
        get_filename_component(_abs ${_files_${_k}} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
        list(APPEND _units ${_abs})
      else()
        set(_text "// Generated by the build (koru_unity_build): a batch of ${_t}.\n")
        foreach(_rel ${_files_${_k}})
          string(APPEND _text "#include \"${_rel}\"\n")
        endforeach()
        set(_unit ${_bin}/koru_unity/${_t}_${_name_${_k}}.cpp)
        file(CONFIGURE OUTPUT ${_unit} CONTENT "${_text}" @ONLY)
        # The compiler takes the batched files for headers and warns of each
        # class that uses a file-local type there; in a .cpp of its own such a
        # class is file-local as well.
        set_source_files_properties(${_unit} TARGET_DIRECTORY ${_t} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
        list(APPEND _units ${_unit})
      endif()
      set(_files_${_k})
      math(EXPR _k "${_k} + 1")
    endwhile()
    set_property(TARGET ${_t} PROPERTY SOURCES ${_alone} ${_units})
  endforeach()
endfunction()

