# A JACK server for tests that run over a real MIDI system.
#
#   include(CorvaneJack)
#   corvane_add_gtest(test_x SOURCES ... PROPERTIES ${CORVANE_JACK_TEST_PROPERTIES})
#       every test case of test_x runs with the server (the fixture is
#       registered by corvane_jack_fixture(), which the include calls)
#   corvane_jack_require(<test name> ...)
#       marks tests added with add_test() as needing the server
#
# The fixture "jack_server" starts jackd (under the build tree's own server
# name, JACK_DEFAULT_SERVER in the test environment) when none runs and stops only the
# server it started (scripts/jack-fixture.sh).

set(CORVANE_JACK_FIXTURE_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/jack-fixture.sh)
set(CORVANE_JACK_FIXTURE_STATE ${CMAKE_BINARY_DIR}/jack-fixture)
# The JACK tests play the same keyboard (one client name) on one server: they
# take turns. They also run alone: a client that misses a cycle while the
# other tests load every core loses that cycle's MIDI (an xrun), and a lost
# acknowledge stalls a whole transfer.
set(CORVANE_JACK_TEST_PROPERTIES FIXTURES_REQUIRED jack_server RESOURCE_LOCK jack_keyboard RUN_SERIAL TRUE)

function(corvane_jack_fixture)
    get_property(registered GLOBAL PROPERTY CORVANE_JACK_FIXTURE_REGISTERED)
    if(registered)
        return()
    endif()
    set_property(GLOBAL PROPERTY CORVANE_JACK_FIXTURE_REGISTERED TRUE)
    add_test(NAME jack_server_start
             COMMAND /usr/bin/env ${CORVANE_TEST_ENV} ${CORVANE_JACK_FIXTURE_SCRIPT} start ${CORVANE_JACK_FIXTURE_STATE})
    add_test(NAME jack_server_stop
             COMMAND /usr/bin/env ${CORVANE_TEST_ENV} ${CORVANE_JACK_FIXTURE_SCRIPT} stop ${CORVANE_JACK_FIXTURE_STATE})
    set_tests_properties(jack_server_start PROPERTIES FIXTURES_SETUP jack_server TIMEOUT 60)
    set_tests_properties(jack_server_stop PROPERTIES FIXTURES_CLEANUP jack_server TIMEOUT 60)
endfunction()

function(corvane_jack_require)
    corvane_jack_fixture()
    set_tests_properties(${ARGN} PROPERTIES ${CORVANE_JACK_TEST_PROPERTIES})
endfunction()

corvane_jack_fixture()
