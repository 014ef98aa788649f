koru_test_folder(ReportsSRC/Reports/client/qt LIBS koru_client_qt koru_everything)
# Seven minutes on two cores of a loaded machine (the windows' programs
# started and ended under the sanitizers): the default ten minutes leave
# too little room.
set_tests_properties(test_ReportsSRC_Reports_client_qt PROPERTIES TIMEOUT 1200)
