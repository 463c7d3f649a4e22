# The user-interface tests: one GoogleTest executable per file of tests/ui, headless (components
# painted offscreen, synthetic mouse events).
vantoria_test_folder(test_ui ui vantoria_ui vantoria_test_harness)

# The real programs: the standalone's window on a private X server, the VST3's editor opened,
# resized and closed five times while audio runs in a small host on one (its headless checks run
# in engine_vst3_host_check), and the gallery tool painting every control.
if(TARGET Vantoria_Standalone AND TARGET x11-close-window)
    add_test(NAME ui_standalone_window
        COMMAND "${CMAKE_CURRENT_LIST_DIR}/standalone_window.sh" "$<TARGET_FILE:Vantoria_Standalone>"
                "$<TARGET_FILE:x11-close-window>" "${CMAKE_BINARY_DIR}/standalone-window.png")
    set_tests_properties(ui_standalone_window PROPERTIES LABELS integration TIMEOUT 120 SKIP_RETURN_CODE 77 RESOURCE_LOCK jack)
endif()

find_program(VANTORIA_XDOTOOL xdotool)
if(TARGET Vantoria_Standalone AND TARGET x11-close-window AND TARGET state-dump AND VANTORIA_XDOTOOL)
    add_test(NAME ui_standalone_play_generate_undo
        COMMAND "${CMAKE_CURRENT_LIST_DIR}/standalone_play_generate.sh" "$<TARGET_FILE:Vantoria_Standalone>"
                "$<TARGET_FILE:x11-close-window>" "$<TARGET_FILE:state-dump>")
    set_tests_properties(ui_standalone_play_generate_undo PROPERTIES LABELS integration TIMEOUT 180 SKIP_RETURN_CODE 77 RESOURCE_LOCK jack)
    add_test(NAME ui_standalone_kick_page
        COMMAND "${CMAKE_CURRENT_LIST_DIR}/standalone_kick_page.sh" "$<TARGET_FILE:Vantoria_Standalone>"
                "$<TARGET_FILE:x11-close-window>" "$<TARGET_FILE:state-dump>")
    set_tests_properties(ui_standalone_kick_page PROPERTIES LABELS integration TIMEOUT 180 SKIP_RETURN_CODE 77 RESOURCE_LOCK jack)
endif()

# The Sample and Master pages, and the output routing of the settings panel, driven by real X
# input on a private X server and JACK server. A machine without Xvfb, JACK or xdotool skips them
# (the scripts say what is missing).
if(TARGET Vantoria_Standalone AND TARGET x11-close-window AND TARGET state-dump)
    add_test(NAME ui_standalone_sample_master
        COMMAND "${CMAKE_CURRENT_LIST_DIR}/standalone_sample_master.sh" "$<TARGET_FILE:Vantoria_Standalone>"
                "$<TARGET_FILE:x11-close-window>" "$<TARGET_FILE:state-dump>")
    set_tests_properties(ui_standalone_sample_master PROPERTIES LABELS integration TIMEOUT 240 SKIP_RETURN_CODE 77 RESOURCE_LOCK jack)
endif()
if(TARGET Vantoria_Standalone AND TARGET x11-close-window)
    add_test(NAME ui_standalone_output_routing
        COMMAND "${CMAKE_CURRENT_LIST_DIR}/standalone_output_routing.sh" "$<TARGET_FILE:Vantoria_Standalone>"
                "$<TARGET_FILE:x11-close-window>")
    set_tests_properties(ui_standalone_output_routing PROPERTIES LABELS integration TIMEOUT 240 SKIP_RETURN_CODE 77 RESOURCE_LOCK jack)
endif()

find_program(VANTORIA_XVFB_RUN xvfb-run)
if(TARGET vst3-host-check AND TARGET Vantoria_VST3 AND VANTORIA_XVFB_RUN)
    add_test(NAME ui_vst3_editor_on_screen
        COMMAND "${VANTORIA_XVFB_RUN}" -a -s "-screen 0 1400x1000x24 -nolisten tcp -noreset"
                "$<TARGET_FILE:vst3-host-check>"
                "$<GENEX_EVAL:$<TARGET_PROPERTY:Vantoria_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
    set_tests_properties(ui_vst3_editor_on_screen PROPERTIES LABELS integration TIMEOUT 180
        # The exit status counts, and so does any of these lines: the editor shown offscreen only, a
        # failed check, a sanitizer's report (leaks are reported at exit).
        FAIL_REGULAR_EXPRESSION "offscreen [(]no display[)]|FAILED: |ERROR: [A-Za-z]+Sanitizer|runtime error:")
endif()

# The same host check in the AddressSanitizer build, with leak detection on (the sanitizer pass
# runs without it): the editor opened, resized and closed five times while audio runs must leave
# no allocation behind, in the host or in the plug-in. Exit codes do not count once a pass
# expression is set, so the sanitizers' reports fail the test by their text.
if(TARGET vst3-host-check AND TARGET Vantoria_VST3 AND VANTORIA_XVFB_RUN AND VANTORIA_SANITIZE MATCHES "address")
    add_test(NAME ui_vst3_editor_reopen_leak_free
        COMMAND "${VANTORIA_XVFB_RUN}" -a -s "-screen 0 1400x1000x24 -nolisten tcp -noreset"
                "$<TARGET_FILE:vst3-host-check>"
                "$<GENEX_EVAL:$<TARGET_PROPERTY:Vantoria_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
    set_tests_properties(ui_vst3_editor_reopen_leak_free PROPERTIES LABELS leaks TIMEOUT 300
        ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1"
        PASS_REGULAR_EXPRESSION "editor: on screen(.|\n)*all checks passed"
        FAIL_REGULAR_EXPRESSION "LeakSanitizer;AddressSanitizer;runtime error;FAILED:")
endif()

if(TARGET ui-gallery)
    add_test(NAME ui_gallery COMMAND ui-gallery "${CMAKE_BINARY_DIR}/ui-gallery")
    set_tests_properties(ui_gallery PROPERTIES TIMEOUT 120)
endif()
