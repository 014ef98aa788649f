# The dialogs' windows offscreen, with the scanner library of the plain tests.
find_package(Qt6 REQUIRED COMPONENTS Test)
koru_test_folder(ReportsSRC/Reports/forms/qt LIBS koru_forms_qt Qt6::Test)
target_compile_definitions(test_ReportsSRC_Reports_forms_qt PRIVATE
  KORU_BEAMLET_DOUBLE="lib/$<TARGET_FILE_NAME:koru_test_beamlet>")
add_dependencies(test_ReportsSRC_Reports_forms_qt koru_test_beamlet)
# The card shift chooser borrows station connections from the pool of the
# database utility library, which is loaded by name from beside the program.
add_dependencies(test_ReportsSRC_Reports_forms_qt Basekit)
