# One factory preset played for a bar and a half through the render tool: its state blob is made
# with the preset applied to deck A, rendered with the transport running, and its level checked.
#   cmake -DMAKER=... -DRENDER=... -DPRESET=... -DWORK=... -P RenderFactoryPreset.cmake
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(_stem "${PRESET}" NAME_WE)
string(MAKE_C_IDENTIFIER "${_stem}" _id)
set(_blob "${WORK}/${_id}.state")
set(_wav "${WORK}/${_id}.wav")

execute_process(COMMAND "${MAKER}" --state "${PRESET}" "${_blob}" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "could not make the state of ${PRESET}")
endif()

execute_process(COMMAND "${RENDER}" --seconds 3 --rate 44100 --block 512 --out "${_wav}"
                        --state "${_blob}" --set run=1 RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "vantoria-render failed on ${PRESET}")
endif()

execute_process(COMMAND "${MAKER}" --level "${_wav}" 0.01 RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${PRESET} renders silent or broken")
endif()
