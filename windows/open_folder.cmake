# The open-folder layer of the log viewer: ShellExecute on a folder.
add_executable(win_open_folder_test ${CMAKE_CURRENT_SOURCE_DIR}/win_open_folder_test.cpp)
target_link_libraries(win_open_folder_test PRIVATE velmaris_open_folder velmaris_core_win32 velmaris_config)
add_test(NAME win_open_folder_test COMMAND win_open_folder_test)
set_tests_properties(win_open_folder_test PROPERTIES LABELS windows TIMEOUT 120)
