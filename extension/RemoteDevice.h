#pragma once

// The keyboard's remote device: one per keyboard port pair, created by the
// host through the factory class "Remote Devices". It describes the
// keyboard's 31 controls to the host, binds transport, function and
// increment/decrement buttons to host commands, sets up the cursor-knob pages,
// turns the assignable knobs' values into internal knob messages for the
// service, filters the keyboard's SysEx into the receiving queue, and sends
// the service's SysEx (from its own sending queue) to the keyboard in the
// host's idle time, at most 4 messages per idle call.

#include "CursorKnobManager.h"
#include "SysExQueues.h"
#include "extension/base/HWRemoteBase.h"
#include "extension/base/Threads.h"

#include <atomic>
#include <deque>

namespace Quendor {

using Brannik::uint16;

// One control as the host reads it (24 bytes, handed over by address).
struct RemoteControlEntry {
    const char* name;
    uint8 status; // MIDI status without channel: 0xE0, 0xB0 or 0x90
    uint8 channel; // 0..15
    uint16 number; // controller or note number (0 for pitch bend)
    int32 maximum;
    int32 type;
    uint8 reserved[4];
};
static_assert(sizeof(RemoteControlEntry) == 24, "control row layout");
static_assert(offsetof(RemoteControlEntry, status) == 8, "control row layout");
static_assert(offsetof(RemoteControlEntry, number) == 10, "control row layout");
static_assert(offsetof(RemoteControlEntry, maximum) == 12, "control row layout");
static_assert(offsetof(RemoteControlEntry, type) == 16, "control row layout");

// One function handed to registerFunctions: its name and two empty texts.
struct RemoteFunctionEntry {
    const char* name;
    const char* text1;
    const char* text2;
};
static_assert(sizeof(RemoteFunctionEntry) == 24, "function row layout");

// Control indexes (rows of the control table).
enum ControlIndex : int32 {
    FirstKnob = 0,
    LastKnob = 11,
    DataDial = 12,
    StopButton = 13,
    PlayButton = 14,
    IncButton = 15,
    DecButton = 16,
    JogButton = 29,
    LockButton = 30,
    ControlCount = 31
};

constexpr int32 KnobMaximum = 16368;
constexpr int32 FunctionCount = 6;

extern const RemoteControlEntry kControlTable[ControlCount];
extern const RemoteFunctionEntry FunctionTable[FunctionCount];

// Byte positions of a message to or from the keyboard (F0 is byte 0).
constexpr int32 AddressHigh = 6;
constexpr int32 AddressLow = 7;
constexpr int32 FirstDataByte = 8;

// Whether the high address byte names one of the knobs ('0' to '<').
constexpr bool isKnobAddress(uint8 high)
{
    return high >= 0x30 && high <= 0x3C;
}

// The largest SysEx message the device takes from the keyboard.
constexpr int32 MaxIncomingSysEx = 512;

// SysEx filters. Each is given the message's length (F0 to F7 inclusive) and
// refuses a message too short for the fields it reads.
bool hasHeaderFromKeyboard(const uint8* message, int32 length);
bool hasHeaderToKeyboard(const uint8* message, int32 length);
bool acceptsIncoming(const uint8* message, int32 length);
bool acceptsOutgoing(const uint8* message, int32 length);
bool isHelloMessage(const uint8* message, int32 length);

// Set at the end of the first successful attachHost of any device in the
// process; read by the service's first idle step.
bool isDeviceAttached();

class TK_HWRemote : public Brannik::HWRemoteBase, public ISender {
public:
    TK_HWRemote();

    // IHWRemote
    bool attachHost(Brannik::IRemoteDeviceHost* host) override;
    // Stops the sending worker and forgets the host.
    bool detachHost() override;
    bool activate() override;
    bool deactivate() override;
    void passThrough() override;
    bool onControlValue(int32 controlIndex, int32 value) override;
    void onMidiInput(void* midiEvent) override;
    void writeControl(void* controlRecord, int32 controlIndex, int32 value) override;
    void notify14(void*) override {}
    void onFunction(const char* functionName) override;
    void onIdle() override;

    // ISender: takes ownership of the buffer (a message from F0 to F7).
    void send(uint8* buffer) override;

    bool postKnobValue(int32 controlIndex, int32 value);
    void refreshLeds(bool skipPlay);
    void writeLed(int32 controlIndex, int32 value);
    void sendHello();

    int32 deviceNumber() const { return m_sending.number; }
    // Messages waiting for the next idle calls.
    int32 pendingOutgoing();
    bool isMuted() const { return m_muted.load(); }

protected:
    ~TK_HWRemote() override;
    // Stops a sending worker the host left running (a device released
    // without detachHost) before the device goes. A worker that did not end
    // (now, or when the device was detached) may still hand it buffers: the
    // device is then kept, never freed, and reported.
    void lastReleased() override;

private:
    void startSendingThread();
    void stopSendingThread();
    void setupMapping(Brannik::IRemoteMapping* mapping);

    SendingWorker m_sending;
    // A stop of the sending worker gave up on it: it may still call send.
    bool m_workerLeftRunning = false;
    std::atomic<bool> m_helloPending {true};
    CCursorKnobManager m_cursorKnob;
    std::atomic<bool> m_playState {false};
    std::deque<uint8*> m_outgoing;
    Brannik::FLock m_lock {"TK_HWRemote"};
    std::atomic<bool> m_muted {true};
};

} // namespace Quendor
