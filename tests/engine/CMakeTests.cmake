# The two programs, run as a user or a host would: the VST3 in a small host, the standalone
# application on a private X server. Both need the built plug-in targets.
if(TARGET vst3-host-check AND TARGET Vantoria_VST3)
    add_test(NAME engine_vst3_host_check
        COMMAND vst3-host-check "$<GENEX_EVAL:$<TARGET_PROPERTY:Vantoria_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
    set_tests_properties(engine_vst3_host_check PROPERTIES LABELS integration TIMEOUT 120)
endif()

if(TARGET Vantoria_Standalone AND TARGET x11-close-window)
    add_test(NAME engine_standalone_start
        COMMAND "${CMAKE_CURRENT_LIST_DIR}/standalone_start.sh" "$<TARGET_FILE:Vantoria_Standalone>"
                "$<TARGET_FILE:x11-close-window>" "${CMAKE_BINARY_DIR}/standalone.png")
    # Every test that runs a JACK server takes this lock: JACK servers share one registry in /dev/shm,
    # and several starting at once can fail a client's open.
    set_tests_properties(engine_standalone_start PROPERTIES LABELS integration TIMEOUT 120 SKIP_RETURN_CODE 77 RESOURCE_LOCK jack)
endif()

# The render tool run as a process (tests/engine/integration): argument errors, MIDI files, deck B,
# the cue file, and sixteen-bar renders of every default and generated pattern measured.
if(TARGET vantoria-render)
    add_executable(test_engine_RenderToolTests "${CMAKE_CURRENT_LIST_DIR}/integration/RenderToolTests.cpp")
    target_link_libraries(test_engine_RenderToolTests PRIVATE vantoria_test_harness GTest::gtest GTest::gtest_main)
    target_compile_definitions(test_engine_RenderToolTests PRIVATE VANTORIA_RENDER_TOOL="$<TARGET_FILE:vantoria-render>")
    add_dependencies(test_engine_RenderToolTests vantoria-render)
    vantoria_warnings(test_engine_RenderToolTests)
    gtest_discover_tests(test_engine_RenderToolTests
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES LABELS integration TIMEOUT 900)
endif()
