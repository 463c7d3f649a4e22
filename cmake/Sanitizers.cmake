# Sanitizers apply to every target, JUCE included, so that its containers and our code agree.
if(VANTORIA_SANITIZE)
    set(_san "-fsanitize=${VANTORIA_SANITIZE}")
    add_compile_options(${_san} -fno-omit-frame-pointer -g)
    add_link_options(${_san})
    if(VANTORIA_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
    add_compile_definitions(VANTORIA_SANITIZED=1)
endif()

# The fuzz build: every target reports coverage to libFuzzer, which only the fuzz targets link.
if(VANTORIA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VANTORIA_FUZZ needs clang (libFuzzer): configure with CC=clang CXX=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
