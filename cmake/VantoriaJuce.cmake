# JUCE's modules compiled once into one static library that every target links. The library
# re-exports the definitions and include folders it was built with, so that every target sees the
# modules configured the same way; JUCE's own sources are compiled here and nowhere else.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VANTORIA_CODECS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg zlib libpng libjpeg)

add_library(vantoria_juce STATIC)

target_link_libraries(vantoria_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_recommended_config_flags
    PUBLIC
        PkgConfig::VANTORIA_CODECS)

target_compile_definitions(vantoria_juce
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_INCLUDE_OGGVORBIS_CODE=0
        JUCE_INCLUDE_PNGLIB_CODE=0
        JUCE_INCLUDE_JPEGLIB_CODE=0
        JUCE_INCLUDE_ZLIB_CODE=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_JACK=1
        JUCE_ALSA=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
        # JUCE names its JACK client after the plug-in it is compiled into, but this library is
        # compiled without one: without the name every port would read "JUCEJack:out_1".
        JUCE_JACK_CLIENT_NAME="${PROJECT_NAME}"
    INTERFACE
        $<TARGET_PROPERTY:vantoria_juce,COMPILE_DEFINITIONS>)

target_include_directories(vantoria_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:vantoria_juce,INCLUDE_DIRECTORIES>)

set_target_properties(vantoria_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

find_package(Threads REQUIRED)
target_link_libraries(vantoria_juce PUBLIC Threads::Threads ${CMAKE_DL_LIBS})

# Under the sanitizers JUCE's large single-file modules (juce_gui_basics above all) are the longest
# compiles of the whole build, at about 2 GB of memory each, and CI builds two such trees. -O1,
# the level the sanitizers recommend, takes about 40% less compile time than -O2 and keeps every
# check; a Debug tree stays at -O0.
if(VANTORIA_SANITIZE)
    target_compile_options(vantoria_juce PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
endif()
