# The include-layer check that CI runs before building, tested on planted trees and on this tree.
add_test(NAME tools_check_layers
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/check_layers_test.sh"
            "${CMAKE_SOURCE_DIR}/tools/check-layers/check-layers.sh" "${CMAKE_SOURCE_DIR}")
set_tests_properties(tools_check_layers PROPERTIES TIMEOUT 120)
