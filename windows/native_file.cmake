# The label imaging's file layer: the temporary file removed when closed, writes and reads at
# an offset, reads from several threads, under the Windows API.
add_executable(win_native_file_test ${CMAKE_CURRENT_SOURCE_DIR}/win_native_file_test.cpp)
target_link_libraries(win_native_file_test PRIVATE velmaris_native_file velmaris_config)
add_test(NAME win_native_file_test COMMAND win_native_file_test)
set_tests_properties(win_native_file_test PROPERTIES LABELS windows TIMEOUT 120)
