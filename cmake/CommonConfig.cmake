# Settings every target of the project shares: the language level and the warnings.
add_library(velmaris_config INTERFACE)
target_compile_features(velmaris_config INTERFACE cxx_std_20)
if(MSVC)
    target_compile_options(velmaris_config INTERFACE /W4)
else()
    target_compile_options(velmaris_config INTERFACE -Wall -Wextra)
endif()
# Text reaches QString only with its encoding said (QStringLiteral, fromUtf8, ...).
target_compile_definitions(velmaris_config INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII)
