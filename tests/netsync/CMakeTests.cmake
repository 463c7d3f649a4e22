# The multi-process tempo-link test: three qsp-node processes in a network namespace that the
# test makes (and one of them in a time namespace). It lives outside the folder glob so that it is
# registered here, labelled "integration", and never run by the sanitizer trees.
add_executable(test_netsync_MultiNodeTest "${CMAKE_CURRENT_LIST_DIR}/integration/MultiNodeTest.cpp")
target_link_libraries(test_netsync_MultiNodeTest PRIVATE vantoria_netsync GTest::gtest GTest::gtest_main)
# The forger: a stranger on the group sending forged datagrams with the nodes' ids.
add_executable(qsp-forger "${CMAKE_CURRENT_LIST_DIR}/integration/Forger.cpp")
target_link_libraries(qsp-forger PRIVATE vantoria_netsync)
vantoria_warnings(qsp-forger)

target_compile_definitions(test_netsync_MultiNodeTest PRIVATE QSP_NODE_PATH="$<TARGET_FILE:qsp-node>"
                                                             QSP_FORGER_PATH="$<TARGET_FILE:qsp-forger>")
add_dependencies(test_netsync_MultiNodeTest qsp-node qsp-forger)
vantoria_warnings(test_netsync_MultiNodeTest)

# Two runs of the scenario: without namespaces both report as skipped, and a kernel without time
# namespaces skips only the shifted-clock check.
add_test(NAME netsync.MultiNode COMMAND test_netsync_MultiNodeTest --gtest_filter=-*ShiftedMonotonicClock*:ForgedPeers.*)
add_test(NAME netsync.MultiNodeShiftedClock COMMAND test_netsync_MultiNodeTest --gtest_filter=*ShiftedMonotonicClock*)
# Three nodes and a forger with their ids.
add_test(NAME netsync.MultiNodeForged COMMAND test_netsync_MultiNodeTest --gtest_filter=ForgedPeers.*)
set_tests_properties(netsync.MultiNode netsync.MultiNodeShiftedClock netsync.MultiNodeForged PROPERTIES
    LABELS integration
    TIMEOUT 180
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
