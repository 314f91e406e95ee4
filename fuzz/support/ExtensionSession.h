#pragma once

// One host session of the extension for the extension targets: the host of
// the extension tests (its fakes of the host's interfaces) over the
// extension's static core, a project whose Synth channel holds an
// instrument with parameters, volume, pan and quick controls, the service
// started, one remote device attached and switched on, and a model of the
// keyboard on the device's MIDI that checks every message the extension
// sends it.
//
// Everything is made anew for each input and taken down at its end. The
// teardown fails the run when the extension kept a reference to a host
// object: the test host reports that as a test failure, which this session
// turns into a fuzz failure.

#include "tests/extension/testhost/KeyboardModel.h"
#include "tests/extension/testhost/Studio.h"
#include "tests/extension/testhost/TestHost.h"

#include <memory>
#include <string>

namespace fuzz {

class ExtensionSession {
public:
    struct Options {
        // The instrument's type as its rack entry names it.
        std::u16string instrumentName = u"Stratus";
        // A host of the older generation, which finds instruments
        // differently (by the routing text and the slot).
        bool olderHost = false;
    };

    explicit ExtensionSession(const Options& options);
    ~ExtensionSession();
    ExtensionSession(const ExtensionSession&) = delete;
    ExtensionSession& operator=(const ExtensionSession&) = delete;

    testhost::TestHost& host() { return *m_host; }
    testhost::Studio& studio() { return *m_studio; }
    testhost::KeyboardModel& keyboard() { return *m_keyboard; }

    // Makes the project current: the selection goes to the Synth channel.
    void activateProject();
    // One idle call of the host, its clock 10 ms on; then the keyboard reads
    // what reached it.
    void idle();
    // Idle calls until the receiving queue is empty and the keyboard got
    // nothing new for a few calls in a row, at most maxCalls.
    void settle(int maxCalls = 300);
    // Fails the run when a message to the keyboard broke the format.
    void checkKeyboardMessages() const;

private:
    std::unique_ptr<testhost::TestHost> m_host;
    std::unique_ptr<testhost::Studio> m_studio;
    std::unique_ptr<testhost::KeyboardModel> m_keyboard;
};

} // namespace fuzz
