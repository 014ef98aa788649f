# The stand-in host program run as a user runs it: the test starts
# build/bin/sheetmill-run, which loads libSheetmill.so from build/lib.
koru_test_folder(standins/programs LIBS koru_library)
add_dependencies(test_standins_programs sheetmill-run Sheetmill)
