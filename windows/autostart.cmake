# The autostart layer of the settings unit: the current user's Run key.
add_executable(win_autostart_test ${CMAKE_CURRENT_SOURCE_DIR}/win_autostart_test.cpp
    ${VELMARIS_SRC}/ui_settings/autostart_command.cpp ${VELMARIS_SRC}/ui_settings/autostart_win32.cpp)
target_include_directories(win_autostart_test PRIVATE ${VELMARIS_SRC}/ui_settings ${VELMARIS_SRC}/core_types)
target_link_libraries(win_autostart_test PRIVATE velmaris_core_win32 advapi32)
add_test(NAME win_autostart_test COMMAND win_autostart_test)
set_tests_properties(win_autostart_test PROPERTIES LABELS windows)
