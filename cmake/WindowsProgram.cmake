# The Windows program: its icon in the executable, and its runnable folder
# (cmake --install <build> --prefix <folder>): velmaris.exe beside the DLLs and Qt plugins it
# loads, copied here the way windeployqt would.
enable_language(RC)
target_sources(velmaris PRIVATE ${PROJECT_SOURCE_DIR}/windows/velmaris.rc)
install(TARGETS velmaris RUNTIME DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets> DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION plugins/platforms)
# The application icon is an .ico file, read by Qt's ICO image plugin.
install(FILES $<TARGET_FILE:Qt6::QICOPlugin> DESTINATION plugins/imageformats)
# The runtime of the compiler that built Qt and the program.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
        OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll_path}")
        message(FATAL_ERROR "${dll} of ${CMAKE_CXX_COMPILER} not found")
    endif()
    install(FILES ${dll_path} DESTINATION .)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/windows/qt.conf ${PROJECT_SOURCE_DIR}/resources/app_icon.ico DESTINATION .)
# Qt's own texts (file dialogs, context menus) in Turkish: Debian's translation of the same Qt.
install(FILES /usr/share/qt6/translations/qtbase_tr.qm DESTINATION translations OPTIONAL)
# The test programs in the build tree load Qt from the prefix, which has no translations: a
# qt.conf beside them gives them Debian's, as the runnable folder has (wine's Z: is the root).
if(CMAKE_CROSSCOMPILING_EMULATOR AND EXISTS /usr/share/qt6/translations/qtbase_tr.qm)
    file(COPY /usr/share/qt6/translations/qtbase_tr.qm DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/translations)
    file(WRITE ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/qt.conf
        "[Paths]\nPrefix = Z:${VELMARIS_WIN_PREFIX}\nTranslations = Z:${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/translations\n")
endif()
