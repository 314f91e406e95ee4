/*
 * Builds a tree of fake host objects in a TestHost, wired so that one instrument can be reached
 * from its channel, from its project entry and through its connection. The constructor does all
 * the wiring; object() makes a node and hangs it under its parent, while parameter() makes a value
 * that the caller must still enter in its owner's lookup tables. The host's pool makes and
 * releases everything here, so the pointers are good only as long as the TestHost lives.
 */
#include "Studio.h"

namespace testhost {

Studio::Studio(TestHost& testHost, const std::u16string& instrumentName) : host(testHost)
{
    channel = host.addChannel("Synth");
    slot = object("Slot", channel);
    instrument = object("", slot);
    instrument->setName(u"Stratus Engine");
    connection = host.make<FakeConnection>(static_cast<IHostObject*>(channel));
    instrument->connection = connection;

    zpxMixer = object("ZPX Mixer");
    host.objectTree().add(u"ZPX Mixer", zpxMixer);
    object("ZPX Audio", zpxMixer);
    projectInstruments = object("ZPX Project Instruments", zpxMixer);
    object("Rack Entry", projectInstruments); // an empty entry
    rackEntry = object("Rack Entry", projectInstruments);
    // The instrument now has two parents, the channel's slot and this rack entry; both lists point
    // at the same object.
    rackEntry->children.push_back(instrument);
    effectType = parameter("effectType", rackEntry);
    effectType->text = instrumentName;
    rackEntry->parameters[u"effectType"] = effectType;

    FakeHostObject* section = object("Section", instrument);
    cutoff = parameter("cutoff", instrument, 100);
    cutoff->value = 0.5f;
    instrument->idParameters.push_back({100, cutoff});
    instrument->titles[100] = u"Cutoff";
    waveform = parameter("waveform", section, 101);
    waveform->stepped = true;
    waveform->minStep = 0;
    waveform->maxStep = 2;
    waveform->value = 1.0f;
    waveform->text = u"Saw";
    // Entered on the section, not on the instrument, so finding id 101 means descending into the
    // instrument's children.
    section->idParameters.push_back({101, waveform});
    section->titles[101] = u"Waveform";

    volume = parameter("volume", channel, 7);
    volume->value = 0.8f;
    channel->parameters[u"volume"] = volume;
    channel->titles[7] = u"Volume";
    FakeHostObject* panner = object("Panner", channel);
    pan = parameter("panX", panner, 8);
    pan->low = -1.0f;
    pan->high = 1.0f;
    pan->value = 0.0f;
    pan->reference = 0.0f;
    panner->parameters[u"panX"] = pan;
    panner->titles[8] = u"Pan";

    quickControls = object("Quick Controls", channel);
    quickControl[0] = destination[0] = nullptr;
    for (int q = 1; q <= 8; ++q) {
        const std::string control = "QuickControl" + std::to_string(q);
        const std::string target = "QDestination" + std::to_string(q);
        quickControl[q] = parameter(control, quickControls);
        destination[q] = parameter(target, quickControls);
        // One digit is enough for 1 to 8: q = 3 gives "Destination 3".
        destination[q]->text = u"Destination " + std::u16string(1, char16_t(u'0' + q));
        quickControls->parameters[std::u16string(control.begin(), control.end())] = quickControl[q];
        quickControls->parameters[std::u16string(target.begin(), target.end())] = destination[q];
    }
}

FakeHostObject* Studio::object(const std::string& className, FakeHostObject* parent)
{
    auto* made = host.named(host.make<FakeHostObject>(className), className);
    if (parent)
        parent->children.push_back(made);
    return made;
}

FakeParameter* Studio::parameter(const std::string& name, FakeHostObject* owner, int32 id)
{
    auto* made = host.make<FakeParameter>(name, &host.updateRegistry(), static_cast<IHostObject*>(owner));
    made->id = id;
    // named() keys its record on the FUnknown address reached from the type it gets, and the two
    // interface bases can have different addresses, so both are registered.
    host.named(static_cast<IHostValue*>(made), name);
    host.named(static_cast<IHostParameter*>(made), name);
    return made;
}

} // namespace testhost
