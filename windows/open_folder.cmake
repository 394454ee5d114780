# The open-folder layer of the log viewer: ShellExecute on a folder.
add_executable(win_open_folder_test ${CMAKE_CURRENT_SOURCE_DIR}/win_open_folder_test.cpp
    ${VELMARIS_SRC}/ui_dashboard/open_folder_win32.cpp)
target_include_directories(win_open_folder_test PRIVATE ${VELMARIS_SRC}/ui_dashboard)
target_link_libraries(win_open_folder_test PRIVATE velmaris_core_win32 shell32 ole32)
add_test(NAME win_open_folder_test COMMAND win_open_folder_test)
set_tests_properties(win_open_folder_test PROPERTIES LABELS windows TIMEOUT 120)
