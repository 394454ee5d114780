# The single-instance lock: LockFileEx on an open file, released by the system when the holder ends.
add_executable(win_instance_lock_test ${CMAKE_CURRENT_SOURCE_DIR}/win_instance_lock_test.cpp)
target_link_libraries(win_instance_lock_test PRIVATE velmaris_instance_lock velmaris_core_win32 velmaris_config)
target_link_options(win_instance_lock_test PRIVATE -municode)
add_test(NAME win_instance_lock_test COMMAND win_instance_lock_test)
set_tests_properties(win_instance_lock_test PROPERTIES LABELS windows TIMEOUT 120)
