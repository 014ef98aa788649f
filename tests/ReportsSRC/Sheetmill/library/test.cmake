# The library tests load libSheetmill.so by name, as a host does.
koru_test_folder(ReportsSRC/Sheetmill/library LIBS koru_frame)
add_dependencies(test_ReportsSRC_Sheetmill_library Sheetmill)
target_link_libraries(test_ReportsSRC_Sheetmill_library PRIVATE ${CMAKE_DL_LIBS})
