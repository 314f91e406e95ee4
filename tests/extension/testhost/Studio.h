#pragma once

// A host project for the knob and track-name tests: a Synth channel whose
// "Slot" holds an instrument, the instrument registered as a project
// instrument (its rack entry's "effectType" names it) and connected to the
// channel, instrument parameters by id, the channel's volume, a panner with
// "panX", and eight quick controls with their destinations.

#include "HostFakes.h"
#include "TestHost.h"

#include <string>

namespace testhost {

struct Studio {
    // Builds the objects in the host's tree (the channel is appended to the
    // host's mixer).
    Studio(TestHost& host, const std::u16string& instrumentName = u"Stratus");

    FakeHostObject* object(const std::string& className, FakeHostObject* parent = nullptr);
    FakeParameter* parameter(const std::string& name, FakeHostObject* owner, int32 id = 0);

    TestHost& host;
    FakeHostObject* channel;
    FakeHostObject* slot;
    FakeHostObject* instrument;
    FakeConnection* connection;
    FakeHostObject* zpxMixer;
    FakeHostObject* projectInstruments;
    FakeHostObject* rackEntry;
    FakeParameter* effectType;
    FakeParameter* cutoff; // id 100, continuous 0..1 at 0.5
    FakeParameter* waveform; // id 101, three steps at step 1
    FakeParameter* volume; // the channel's "volume"
    FakeParameter* pan; // the panner's "panX"
    FakeHostObject* quickControls;
    FakeParameter* quickControl[9]; // 1..8
    FakeParameter* destination[9]; // 1..8
};

} // namespace testhost
