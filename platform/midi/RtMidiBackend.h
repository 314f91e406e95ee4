#pragma once
// The system's MIDI through RtMidi: the ALSA sequencer first, JACK when ALSA
// is not there. The environment variable CORVANE_MIDI_API ("alsa" or "jack")
// forces one of them; "none" reaches no system at all (the tests use it so
// that nothing but their own virtual devices is ever opened). A system that cannot be reached lists no devices; no
// RtMidi error leaves this class.
//
// Ports are presented as "<client name>-<n>", n being the port's 1-based
// position among the listed ports of its client, so a keyboard with five
// port pairs shows up as "<name>-1" .. "<name>-5". The editor's own clients
// (named "Corvane MIDI ...") are left out of the lists.
//
// An open device counts as gone once its port is no longer listed, and on
// JACK also once none of our own ports is connected to it any more (a peer
// that restarted has new ports of the same names, which nobody connected).

#include "platform/midi/MidiDevice.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class RtMidiIn;
class RtMidiOut;

namespace pmidi {

class JackConnections;

class RtMidiBackend : public Backend {
public:
    enum class Api { None, Alsa, Jack };

    // Chooses the API from CORVANE_MIDI_API, else ALSA then JACK.
    RtMidiBackend();
    // forcedApi: "alsa", "jack" or empty for the automatic choice.
    explicit RtMidiBackend(const std::string& forcedApi);
    ~RtMidiBackend() override;

    Api api() const { return m_api; }
    static const char* apiName(Api api);

    std::vector<std::string> inputNames() override;
    std::vector<std::string> outputNames() override;
    Result openInput(unsigned index, InCallback callback, uintptr_t instance, InDevice** device) override;
    Result openOutput(unsigned index, OutCallback callback, uintptr_t instance, OutDevice** device) override;

    // The presented names of the system's raw port names, each with the raw
    // index it stands for (own clients left out).
    static std::vector<std::pair<unsigned, std::string>> presentNames(const std::vector<std::string>& rawNames);

private:
    void choose(const std::string& forcedApi);
    // ALSA once chosen; JACK while a server runs.
    bool systemReachable() const;

    Api m_api = Api::None;
    // On JACK: tells the devices whether they are still connected.
    std::shared_ptr<JackConnections> m_jackConnections;
    std::mutex m_mutex;
    std::unique_ptr<RtMidiIn> m_inLister;
    std::unique_ptr<RtMidiOut> m_outLister;
};

} // namespace pmidi
