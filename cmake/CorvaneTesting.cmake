# Helpers shared by every test folder.
find_package(GTest REQUIRED)
include(GoogleTest)

# Each build tree talks to a JACK server of its own name, so that test runs
# of two trees on one machine never share (or stop) each other's server.
string(MD5 _tree_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_tree_hash}" 0 10 _tree_hash)
set(CORVANE_JACK_SERVER_NAME "corvane-${_tree_hash}")

# Environment every test process gets: offscreen Qt, our leak suppressions,
# settings and data written below the build tree instead of the user's home.
set(CORVANE_TEST_ENV
    "QT_QPA_PLATFORM=offscreen"
    "LSAN_OPTIONS=suppressions=${CORVANE_LSAN_SUPPRESSIONS}:print_suppressions=0"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_init_order=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/test-runtime"
    "CORVANE_MIDI_API=none"
    "JACK_DEFAULT_SERVER=${CORVANE_JACK_SERVER_NAME}"
    "JACK_NO_AUDIO_RESERVATION=1")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-runtime)

# corvane_add_gtest(<target> SOURCES ... [LIBS ...] [GUI] [PROPERTIES ...])
#   One test executable; each test case becomes a CTest test of its own.
#   GUI selects the QApplication main instead of the QCoreApplication one.
function(corvane_add_gtest target)
    cmake_parse_arguments(ARG "GUI" "TIMEOUT" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    if(ARG_GUI)
        target_link_libraries(${target} PRIVATE corvane_test_main_gui)
    else()
        target_link_libraries(${target} PRIVATE corvane_test_main)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    # The environment goes in front of the command through env(1): a list
    # given as the ENVIRONMENT property would be flattened by the discovery
    # script, and only its first entry would reach the test.
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR /usr/bin/env ${CORVANE_TEST_ENV})
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES})
endfunction()
