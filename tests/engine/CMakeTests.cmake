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
    set_tests_properties(engine_standalone_start PROPERTIES LABELS integration TIMEOUT 120)
endif()
