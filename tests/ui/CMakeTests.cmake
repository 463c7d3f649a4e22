# The user-interface tests: one GoogleTest executable per file of tests/ui, headless (components
# painted offscreen, synthetic mouse events).
vantoria_test_folder(test_ui ui vantoria_ui vantoria_test_harness)
