# The window loads both report libraries at run time: they are built first.
koru_test_folder(standins/workplace LIBS koru_workplace koru_everything)
add_dependencies(test_standins_workplace Sheetdesk Sheetmill)
