# Settings every target of the project shares: the language level and the warnings.
add_library(velmaris_config INTERFACE)
target_compile_features(velmaris_config INTERFACE cxx_std_20)
if(MSVC)
    target_compile_options(velmaris_config INTERFACE /W4)
else()
    target_compile_options(velmaris_config INTERFACE -Wall -Wextra)
endif()
