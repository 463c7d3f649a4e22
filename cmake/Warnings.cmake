# Warning flags for our own targets (JUCE's headers are included as system headers).
function(vantoria_warnings target)
    # clang spells gcc's -Wshadow=local differently.
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(_shadow -Wshadow-uncaptured-local)
    else()
        set(_shadow -Wshadow=local)
    endif()
    target_compile_options(${target} PRIVATE -Wall -Wextra ${_shadow} -Wnon-virtual-dtor
        -Wno-missing-field-initializers)
    if(VANTORIA_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# A static library from every .cpp in one folder (not recursive). Headers are reached as
# "folder/Name.h" from the repository root.
function(vantoria_library name folder)
    file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
    if(NOT _sources)
        set(_empty "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
        file(WRITE "${_empty}" "// no sources yet\n")
        set(_sources "${_empty}")
    endif()
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARGN})
    vantoria_warnings(${name})
endfunction()
