# The stored-file writer's Windows layer: temporary file, flush, close and replacing move.
add_executable(win_stored_write_test ${CMAKE_CURRENT_SOURCE_DIR}/win_stored_write_test.cpp)
target_link_libraries(win_stored_write_test PRIVATE velmaris_replace_file velmaris_config)
add_test(NAME win_stored_write_test COMMAND win_stored_write_test)
set_tests_properties(win_stored_write_test PROPERTIES LABELS windows TIMEOUT 120)
