# The folder watcher's Windows layer: ReadDirectoryChangesW, the sharing-violation probe and
# the PDF handler on top of them, run for real under the Windows API.
add_executable(win_watcher_test ${CMAKE_CURRENT_SOURCE_DIR}/win_watcher_test.cpp)
target_link_libraries(win_watcher_test PRIVATE velmaris_folder_watcher velmaris_core_win32 velmaris_config)
add_test(NAME win_watcher_test COMMAND win_watcher_test)
set_tests_properties(win_watcher_test PROPERTIES LABELS "windows;watcher" TIMEOUT 120)
