# The frame's own reports, asked from libSheetmill.so loaded by name, as a
# host asks them.
koru_test_folder(ReportsSRC/Sheetmill/framereports LIBS koru_frame)
add_dependencies(test_ReportsSRC_Sheetmill_framereports Sheetmill)
target_link_libraries(test_ReportsSRC_Sheetmill_framereports PRIVATE ${CMAKE_DL_LIBS})
