# The printer unit's Windows layer (spooler and GDI) with its portable list rules and job
# sequence, and two test programs run against a private CUPS daemon by printer-cups-test.sh.
foreach(program win_printer_list_test win_print_job_test)
    add_executable(${program} ${CMAKE_CURRENT_SOURCE_DIR}/${program}.cpp ${CMAKE_CURRENT_SOURCE_DIR}/win_printer_fixture.cpp)
    target_link_libraries(${program} PRIVATE velmaris_print_spooler velmaris_core_win32 winspool velmaris_config)
endforeach()
target_link_options(win_print_job_test PRIVATE -municode)  # wmain: UTF-16 arguments

# Not a test: prints velmaris-print-bench's rasters into CUPS queues of 203 and 300 dpi to
# measure what reaches the spooler and what scans (windows/printer-measure.sh).
add_executable(win_print_measure ${CMAKE_CURRENT_SOURCE_DIR}/win_print_measure.cpp)
target_link_libraries(win_print_measure PRIVATE velmaris_print_spooler velmaris_core_win32 winspool velmaris_config)
target_link_options(win_print_measure PRIVATE -municode)

# The driver script starts and stops its own CUPS daemon and Wine prefix; it reports 77 (skipped)
# when cupsd, Ghostscript or wine64 is missing.
add_test(NAME win_printer_list_test
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/printer-cups-test.sh list "${CMAKE_CROSSCOMPILING_EMULATOR}"
            $<TARGET_FILE:win_printer_list_test>)
add_test(NAME win_print_job_test
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/printer-cups-test.sh job "${CMAKE_CROSSCOMPILING_EMULATOR}"
            $<TARGET_FILE:win_print_job_test>)
set_tests_properties(win_printer_list_test win_print_job_test PROPERTIES
    LABELS "windows;printer" SKIP_RETURN_CODE 77 TIMEOUT 300)
