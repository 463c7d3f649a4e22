# Warning flags for our own targets (JUCE's headers are included as system headers).
function(vantoria_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wnon-virtual-dtor -Wno-missing-field-initializers)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        target_compile_options(${target} PRIVATE -Wshadow-uncaptured-local)   # clang's spelling of gcc's -Wshadow=local
    else()
        target_compile_options(${target} PRIVATE -Wshadow=local)
    endif()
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
