include(GoogleTest)
find_package(GTest REQUIRED)

# One GoogleTest executable per test file (test_<folder>_<File>): adding a test needs no CMake
# edit, and a file that does not compile yet stops only its own executable.
function(vantoria_test_folder prefix folder)
    file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
    foreach(_src IN LISTS _sources)
        get_filename_component(_stem "${_src}" NAME_WE)
        set(_name ${prefix}_${_stem})
        add_executable(${_name} "${_src}")
        target_link_libraries(${_name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
        target_compile_definitions(${_name} PRIVATE
            VANTORIA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
            VANTORIA_BINARY_DIR="${CMAKE_BINARY_DIR}")
        vantoria_warnings(${_name})
        gtest_discover_tests(${_name}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 120
            PROPERTIES TIMEOUT 900)
    endforeach()
endfunction()
