# The jsongate program run as a process; the engine lock test also starts
# sheetmill-run and the fixture builder on its install roots; the root-ownership
# test also starts the station server and the workplace.
koru_test_folder(jsongate/program)
add_dependencies(test_jsongate_program jsongate jsongate-setup sheetmill-run Sheetmill koru-mkdb station-server koru-workplace)
# The screenshot program's help and wrong calls.
add_dependencies(test_jsongate_program jsongate_screenshots)
