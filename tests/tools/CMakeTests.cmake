# The include-layer check that CI runs before building, tested on planted trees and on this tree.
add_test(NAME tools_check_layers
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/check_layers_test.sh"
            "${CMAKE_SOURCE_DIR}/tools/check-layers/check-layers.sh" "${CMAKE_SOURCE_DIR}")
set_tests_properties(tools_check_layers PROPERTIES TIMEOUT 120)

# Each command-line tool run as a program: its main path and its refusals.
if(TARGET valve-render AND TARGET qsp-node AND TARGET make-factory-presets AND TARGET vantoria-render)
    add_executable(test_tools_ToolTests "${CMAKE_CURRENT_LIST_DIR}/ToolTests.cpp")
    target_link_libraries(test_tools_ToolTests PRIVATE vantoria_juce GTest::gtest GTest::gtest_main)
    target_compile_definitions(test_tools_ToolTests PRIVATE
        VALVE_RENDER="$<TARGET_FILE:valve-render>" QSP_NODE="$<TARGET_FILE:qsp-node>"
        MAKE_FACTORY_PRESETS="$<TARGET_FILE:make-factory-presets>" VANTORIA_RENDER="$<TARGET_FILE:vantoria-render>")
    add_dependencies(test_tools_ToolTests valve-render qsp-node make-factory-presets vantoria-render)
    vantoria_warnings(test_tools_ToolTests)
    gtest_discover_tests(test_tools_ToolTests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endif()
