#pragma once

// The keyboard detector: finds the keyboard's second port pair among the
// host's MIDI ports by name and asks the host's remote-device manager to
// create one remote device per pair, with both ports assigned.

#include "extension/base/ComponentModel.h"

#include <vector>

namespace Quendor {

using Brannik::int32;
using Brannik::tresult;
using Brannik::uint32;
using Brannik::uint8;

// A port name to look for: the name and the port number it carries.
struct PortNameEntry {
    const char* name;
    uint8 portNumber;
};

// The detector's list: "Varelo TK Series" and "Varelo TK37/TK52", port 2.
extern const PortNameEntry KeyboardPortNames[2];
// The name of the keyboard's device in the host.
extern const char KeyboardDeviceName[];

// An input port and the output port of the same name (the host's objects,
// held without a reference).
struct PortPair {
    Brannik::IMidiPort* input;
    Brannik::IMidiPort* output;
};

// Whether an 8-bit port name contains "<name>-<port number>" of an entry of
// the list, ignoring the case of A to Z.
bool portNameMatches(const char* portName, const PortNameEntry* list, int32 count);

// Scans and creates for one detection.
class DeviceSetupManager {
public:
    explicit DeviceSetupManager(Brannik::IHostApplication* host) : m_host(host) {}
    virtual ~DeviceSetupManager() = default;

    // Builds the pairs from the host's MIDI ports; true when there is one.
    bool scanMidiPorts(const PortNameEntry* list, int32 count);
    // Whether the host already has a device of that name.
    bool isDeviceRegistered(const char* name);
    // Asks the host for one device of the class per pair and assigns it the
    // pair's ports: ResultOk when at least one device got its ports,
    // ResultFalse when none did, InvalidArgument without host or class id,
    // NoInterface without the host's remote-device manager.
    tresult createRemoteDevices(const uint8* classId);

    const std::vector<PortPair>& pairs() const { return m_pairs; }

private:
    Brannik::IHostApplication* m_host;
    std::vector<PortPair> m_pairs;
};

// Set when a detection has found or created the keyboard's devices; never
// cleared while the module is loaded.
bool deviceCreated();

class TK_Detect : public Brannik::IPluginBase, public Brannik::IDetector {
public:
    TK_Detect() = default;

    // Answers FUnknown and IPluginBase with the IPluginBase view, IDetector
    // with the IDetector view.
    tresult queryInterface(const Brannik::TUID iid, void** obj) override;
    BRANNIK_REFCOUNT_OPERATIONS(m_refCount)

    // ResultFalse while no service has initialised, and after a successful
    // detection; else ResultOk.
    tresult initialize(Brannik::FUnknown* context) override;
    tresult terminate() override;

    tresult detect() override;
    tresult getDetectorInfo(Brannik::DetectorInfo* record) override;

private:
    virtual ~TK_Detect() = default;

    Brannik::FRefCount m_refCount;
};

} // namespace Quendor
