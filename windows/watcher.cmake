# The folder watcher's Windows layer: ReadDirectoryChangesW, the sharing-violation probe and
# the PDF handler on top of them, run for real under the Windows API.
add_executable(win_watcher_test ${CMAKE_CURRENT_SOURCE_DIR}/win_watcher_test.cpp
    ${VELMARIS_SRC}/core_watchdog/pdf_folder_handler.cpp
    ${VELMARIS_SRC}/core_watchdog/directory_watcher.cpp
    ${VELMARIS_SRC}/core_watchdog/directory_watcher_win32.cpp
    ${VELMARIS_SRC}/core_watchdog/file_probe_win32.cpp)
target_include_directories(win_watcher_test PRIVATE ${VELMARIS_SRC}/core_watchdog ${VELMARIS_SRC}/core_types)
target_link_libraries(win_watcher_test PRIVATE velmaris_core_win32)
add_test(NAME win_watcher_test COMMAND win_watcher_test)
set_tests_properties(win_watcher_test PROPERTIES LABELS "windows;watcher" TIMEOUT 120)
