# The dialogs' decisions, with two scanner libraries for the binding: one
# that behaves like the scanner and one without its entry point.
add_library(koru_test_beamlet SHARED ${CMAKE_CURRENT_SOURCE_DIR}/ReportsSRC/Reports/forms/BeamletDouble.cpp)
target_include_directories(koru_test_beamlet PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(koru_test_beamlet PRIVATE Threads::Threads)
add_library(koru_test_beamlet_noentry SHARED ${CMAKE_CURRENT_SOURCE_DIR}/ReportsSRC/Reports/forms/BeamletNoEntry.cpp)
koru_test_folder(ReportsSRC/Reports/forms LIBS koru_forms)
# The doubles' paths below the build tree (test::BinaryDir()): the tree's own
# path on the command line would keep clones elsewhere from the cache.
target_compile_definitions(test_ReportsSRC_Reports_forms PRIVATE
  KORU_BEAMLET_DOUBLE="lib/$<TARGET_FILE_NAME:koru_test_beamlet>"
  KORU_BEAMLET_WITHOUT_ENTRY="lib/$<TARGET_FILE_NAME:koru_test_beamlet_noentry>")
add_dependencies(test_ReportsSRC_Reports_forms koru_test_beamlet koru_test_beamlet_noentry)
# A double of the goods and the waybill module (their entry points record
# their calls), and the scanner library without entry points stands for a
# module without any.
add_library(koru_test_module_double SHARED ${CMAKE_CURRENT_SOURCE_DIR}/ReportsSRC/Reports/forms/ModuleDoubles.cpp)
target_compile_definitions(test_ReportsSRC_Reports_forms PRIVATE
  KORU_MODULE_DOUBLE="lib/$<TARGET_FILE_NAME:koru_test_module_double>")
add_dependencies(test_ReportsSRC_Reports_forms koru_test_module_double)
# The station database's pool profile is registered with the database
# utility library, loaded by name from beside the program.
add_dependencies(test_ReportsSRC_Reports_forms Basekit)
