# Each factory preset rendered by the render tool must not be silent.
if(TARGET make-factory-presets AND TARGET vantoria-render)
    file(GLOB _factory CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/resources/presets/*.vtpreset")
    foreach(_preset IN LISTS _factory)
        get_filename_component(_stem "${_preset}" NAME_WE)
        string(MAKE_C_IDENTIFIER "${_stem}" _id)
        add_test(NAME state_render_factory_${_id}
            COMMAND ${CMAKE_COMMAND} -DMAKER=$<TARGET_FILE:make-factory-presets> -DRENDER=$<TARGET_FILE:vantoria-render>
                    -DPRESET=${_preset} -DWORK=${CMAKE_BINARY_DIR}/factory-renders
                    -P ${CMAKE_CURRENT_LIST_DIR}/RenderFactoryPreset.cmake)
        set_tests_properties(state_render_factory_${_id} PROPERTIES TIMEOUT 300)
    endforeach()
endif()
