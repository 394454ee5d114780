# The text conversion every Windows layer uses.
add_executable(win_text_test ${CMAKE_CURRENT_SOURCE_DIR}/win_text_test.cpp)
target_link_libraries(win_text_test PRIVATE velmaris_core_win32 velmaris_config)
add_test(NAME win_text_test COMMAND win_text_test)
set_tests_properties(win_text_test PROPERTIES LABELS windows TIMEOUT 120)
