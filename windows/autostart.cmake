# The autostart layer of the settings unit: the current user's Run key.
add_executable(win_autostart_test ${CMAKE_CURRENT_SOURCE_DIR}/win_autostart_test.cpp)
target_link_libraries(win_autostart_test PRIVATE velmaris_autostart velmaris_core_win32 velmaris_config)
add_test(NAME win_autostart_test COMMAND win_autostart_test)
set_tests_properties(win_autostart_test PROPERTIES LABELS windows)
