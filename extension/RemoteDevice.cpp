/*
 * Connects the host's control and MIDI callbacks with the service's SysEx queues. Knob values and
 * filtered keyboard messages both end in the receiving queue, while other control values go to the
 * cursor knob or the base class. In the other direction the sending worker calls send, which
 * checks a message and puts it into m_outgoing, and onIdle or deactivate passes it to the
 * keyboard. That queue and the change to muted are guarded by m_lock, and a device starts muted,
 * so send refuses messages until activate has run. A SysEx buffer has one owner at a time: each
 * path either hands it on or frees it.
 */
#include "RemoteDevice.h"

#include "HostApplication.h"

#include <cstdio>
#include <cstring>

namespace Quendor {

using namespace Brannik;

namespace {

constexpr int32 KnobType = 35;
constexpr int32 DialType = 5;
constexpr int32 ButtonType = 1;
constexpr int32 CommandFlags = 513;
constexpr int32 PresetFlags = 769;
constexpr int32 MaxPerIdle = 4;

// Byte positions of a message (F0 is byte 0).
constexpr int32 HeaderLength = 6;
// The shortest message with an address: header, two address bytes, F7.
constexpr int32 MinAddressed = 9;

// Shared by all devices of the process. Detaching does not clear it, so it tells that a device has
// been attached, not that one still is.
std::atomic<bool> g_deviceAttached {false};

// Each knob has a MIDI channel of its own, because a pitch bend message carries no controller
// number that could tell the knobs apart.
constexpr RemoteControlEntry knob(const char* name, uint8 channel)
{
    return {name, 0xE0, channel, 0, KnobMaximum, KnobType, {0, 0, 0, 0}};
}

// The buttons share channel 0 and are told apart by their note number.
constexpr RemoteControlEntry note(const char* name, uint16 number, int32 type)
{
    return {name, 0x90, 0, number, 127, type, {0, 0, 0, 0}};
}

// The length is tested before any byte is read, since the last one compared is byte 5. The model
// byte tells the directions apart: the two callers pass 0x19 for messages from the keyboard and
// 0x17 for messages to it.
bool hasHeader(const uint8* message, int32 length, uint8 model)
{
    if (!message || length < HeaderLength)
        return false;
    return message[0] == 0xF0 && message[1] == 0x7D && (message[2] == 0x10 || message[2] == 0x30) && message[3] == 0x7F
        && message[4] == model && message[5] == 0x01;
}

// Reads bytes 6 and 7 without a length test, so callers must have checked the length.
bool addressIn(const uint8* message, const char (*pairs)[2], int count)
{
    for (int i = 0; i < count; ++i) {
        if (message[AddressHigh] == static_cast<uint8>(pairs[i][0])
            && message[AddressLow] == static_cast<uint8>(pairs[i][1]))
            return true;
    }
    return false;
}

} // namespace

// The row order is fixed by ControlIndex: row 12 is the dial, 13 Stop, 14 Play, 29 Jog and 30
// Lock. The names are also written out in setupMapping, so a renamed row has to be renamed there.
// The host is given the address of each row, which is why the table has static storage.
const RemoteControlEntry kControlTable[ControlCount] = {
    knob("AsgnKnob1", 0),
    knob("AsgnKnob2", 1),
    knob("AsgnKnob3", 2),
    knob("AsgnKnob4", 3),
    knob("AsgnKnob5", 4),
    knob("AsgnKnob6", 5),
    knob("AsgnKnob7", 6),
    knob("AsgnKnob8", 7),
    knob("AsgnKnob9", 8),
    knob("AsgnKnob10", 9),
    knob("AsgnKnob11", 10),
    knob("AsgnKnob12", 11),
    {"DataDial", 0xB0, 0, 60, 127, DialType, {0, 0, 0, 0}},
    note("Stop", 93, ButtonType),
    note("Play", 94, KnobType),
    note("Inc", 49, ButtonType),
    note("Dec", 48, ButtonType),
    note("F1", 54, ButtonType),
    note("F2", 55, ButtonType),
    note("F3", 56, ButtonType),
    note("F4", 57, ButtonType),
    note("F5", 58, ButtonType),
    note("F6", 59, ButtonType),
    note("SF1", 60, ButtonType),
    note("SF2", 61, ButtonType),
    note("SF3", 62, ButtonType),
    note("SF4", 63, ButtonType),
    note("SF5", 64, ButtonType),
    note("SF6", 65, ButtonType),
    note("Jog", 118, KnobType),
    note("Lock", 119, KnobType),
};

// These names must equal the names of the SF rows in kControlTable, because setupMapping uses the
// same text for the control and for the function bound to it.
const RemoteFunctionEntry FunctionTable[FunctionCount] = {
    {"SF1", "", ""}, {"SF2", "", ""}, {"SF3", "", ""}, {"SF4", "", ""}, {"SF5", "", ""}, {"SF6", "", ""},
};

bool hasHeaderFromKeyboard(const uint8* message, int32 length)
{
    return hasHeader(message, length, 0x19);
}

bool hasHeaderToKeyboard(const uint8* message, int32 length)
{
    return hasHeader(message, length, 0x17);
}

// Looks at the address only; the header has to be checked separately, as onMidiInput does.
bool acceptsIncoming(const uint8* message, int32 length)
{
    if (!message || length < MinAddressed)
        return false;
    if (isKnobAddress(message[AddressHigh]))
        return message[AddressLow] == 0x00;
    static const char Accepted[][2] = {{'P', 0}, {'Q', 0}, {'V', 0}, {'d', 0}};
    // The count is written by hand and must follow the number of pairs, or addressIn skips entries
    // or reads past the array.
    return addressIn(message, Accepted, 4);
}

// The addresses differ from the incoming ones even for the same letter: 'V' goes out with low byte
// 1 but is accepted from the keyboard with 0.
bool acceptsOutgoing(const uint8* message, int32 length)
{
    if (!message || length < MinAddressed)
        return false;
    if (isKnobAddress(message[AddressHigh]))
        return message[AddressLow] == 0x09 || message[AddressLow] == 0x21;
    static const char Accepted[][2] = {{'P', 0}, {'R', 0}, {'S', 0}, {'V', 1}, {'c', 0}};
    return addressIn(message, Accepted, 5);
}

// The length must be at least 10: six header bytes, two address bytes, one data byte and F7. The
// header itself is not tested here.
bool isHelloMessage(const uint8* message, int32 length)
{
    return message && length > FirstDataByte + 1 && message[AddressHigh] == 'V' && message[AddressLow] == 0x00
        && message[FirstDataByte] == 1;
}

bool isDeviceAttached()
{
    return g_deviceAttached.load();
}

// ---------------------------------------------------------------------------

TK_HWRemote::TK_HWRemote() : m_cursorKnob(hostApplication(), true) {}

// Takes no lock: lastReleased deletes the device only after its sending worker has ended, so no
// other thread adds buffers. What is still queued is freed unsent.
TK_HWRemote::~TK_HWRemote()
{
    for (uint8* buffer : m_outgoing)
        freeSysExBuffer(buffer);
}

void TK_HWRemote::lastReleased()
{
    // Has to come before the test below, because a stop that fails is what sets the flag. A failed
    // stop in an earlier detachHost counts as well, since the flag is never cleared.
    stopSendingThread();
    if (m_workerLeftRunning) {
        std::fprintf(stderr, "quendor: a remote device is kept: its SysEx worker may still deliver to it\n");
        return;
    }
    delete this;
}

bool TK_HWRemote::attachHost(IRemoteDeviceHost* host)
{
    if (!hostApplication())
        return false;
    HWRemoteBase::attachHost(host);

    setProperty(0x6D696469, 1); // 'midi'
    setProperty(0x66746368, 1); // 'ftch'
    setProperty(0x77726E67, 24); // 'wrng'
    setProperty(0x6D696578, 1); // 'miex'
    setProperty(0x3F686273, 0); // '?hbs'
    registerFunctions(FunctionTable, FunctionCount);
    for (const RemoteControlEntry& row : kControlTable)
        addControl(&row);

    // A host that returns no mapping does not make the attach fail; the device then runs without
    // command bindings and cursor-knob pages.
    if (IRemoteMapping* mapping = createMapping("Mixer"))
        setupMapping(mapping);

    // Attached again without a detach: the worker of the first attach goes
    // on serving this device. A second one would leave the first queue in
    // the list with this device as its sink, so that every message came
    // twice and, once the device was gone, went to freed memory.
    if (!m_sending.worker)
        startSendingThread();
    // Set last, so that whoever sees true can rely on the controls being registered and the worker
    // start having been tried.
    g_deviceAttached.store(true);
    return true;
}

// Controls are named by text here, and each text must match a row of kControlTable. The cursor
// knob gets both the names and the row indexes of its controls.
void TK_HWRemote::setupMapping(IRemoteMapping* mapping)
{
    mapping->addPage("Default");
    mapping->bindCommandValue("Default", "Play", "Transport", -1, "start", CommandFlags);
    mapping->bindCommandValue("Default", "Stop", "Transport", -1, "stop", CommandFlags);
    struct Binding {
        const char* control;
        const char* category;
        const char* action;
        int32 flags;
    };
    static const Binding Bindings[] = {
        {"F1", "AddTrack", "Instrument", CommandFlags},
        {"F2", "Edit", "Edit ZPX Instrument", CommandFlags},
        {"F3", "Edit", "Edit Channel Settings", CommandFlags},
        {"F4", "Automation", "Toggle Read Enable Selected Tracks", CommandFlags},
        {"F5", "Automation", "Toggle Write Enable Selected Tracks", CommandFlags},
        {"F6", "Edit", "Delete", CommandFlags},
        {"Inc", "Preset", "Next", PresetFlags},
        {"Dec", "Preset", "Previous", PresetFlags},
    };
    for (const Binding& binding : Bindings)
        mapping->bindCommand("Default", binding.control, binding.category, binding.action, binding.flags);

    // SF1 to SF6 are bound to functions instead of commands. onFunction takes such a function name
    // and offers it to the cursor knob as a mode.
    if (IRemoteFunctionGroup* group = mapping->createFunctionGroup("Function", "User Function", 0, -1, 0)) {
        for (const RemoteFunctionEntry& function : FunctionTable)
            group->bind("Default", function.name, function.name, 0);
    }

    ControlDescriptor descriptor;
    descriptor.dialName = kControlTable[DataDial].name;
    descriptor.jogName = kControlTable[JogButton].name;
    descriptor.lockName = kControlTable[LockButton].name;
    descriptor.dial = DataDial;
    descriptor.jog = JogButton;
    descriptor.lock = LockButton;
    descriptor.heldDuringJog1 = PlayButton;
    // Play is the only control named for this pair; -1 is no row of the table.
    descriptor.heldDuringJog2 = -1;
    descriptor.stop = StopButton;
    m_cursorKnob.setupPages(mapping, &descriptor);
    m_cursorKnob.setHold(false);
}

bool TK_HWRemote::detachHost()
{
    // The worker goes first, while the host is still attached. If it does not end,
    // m_workerLeftRunning is set and the detach goes on all the same.
    stopSendingThread();
    // The host's lifetime after detaching is its own: nothing is forwarded
    // to it any more.
    return HWRemoteBase::detachHost();
}

bool TK_HWRemote::activate()
{
    m_muted.store(false);
    return HWRemoteBase::activate();
}

bool TK_HWRemote::deactivate()
{
    FLockGuard guard(&m_lock);
    // The whole queue is sent, without the MaxPerIdle limit, so messages accepted before the mute
    // still go out. The lock is held until the device is muted, and send waits for it meanwhile.
    while (!m_outgoing.empty()) {
        uint8* buffer = m_outgoing.front();
        m_outgoing.pop_front();
        sendMidi(buffer);
        freeSysExBuffer(buffer);
    }
    m_muted.store(true);
    return HWRemoteBase::deactivate();
}

void TK_HWRemote::passThrough()
{
    HWRemoteBase::passThrough();
}

// Offers the value to three takers in a fixed order: the assignable knobs, the cursor knob, then
// the base class. The first one that takes it ends the call.
bool TK_HWRemote::onControlValue(int32 controlIndex, int32 value)
{
    if (postKnobValue(controlIndex, value))
        return true;
    if (m_cursorKnob.onControlValue(controlIndex, value, true))
        return true;
    return HWRemoteBase::onControlValue(controlIndex, value);
}

// True means the value is used up, false lets onControlValue try the next taker. A control outside
// the knobs or a value outside 0 to 16368 gives false.
bool TK_HWRemote::postKnobValue(int32 controlIndex, int32 value)
{
    if (controlIndex < FirstKnob || controlIndex > LastKnob || value < 0 || value > KnobMaximum)
        return false;
    uint8* buffer = allocateSysExBuffer(10);
    // The value is dropped when no buffer is available, but it still counts as taken, so it does
    // not reach the cursor knob or the host instead.
    if (!buffer)
        return true;
    // Knob 3 at 16368 gives address 0x33 and data 16368 / 128 = 127. The range test above keeps
    // the data at 127 or less, as a SysEx data byte requires; the lower seven bits are lost. The
    // low address 'A' marks the message as internal: acceptsIncoming takes knob addresses from the
    // keyboard only with 0x00 there.
    const uint8 bytes[10] = {0xF0,
                             0x7D,
                             0x10,
                             0x7F,
                             0x19,
                             0x01,
                             static_cast<uint8>(0x30 + controlIndex),
                             'A',
                             static_cast<uint8>(value / 128),
                             0xF7};
    std::memcpy(buffer, bytes, sizeof(bytes));
    postToReceivingQueue(buffer);
    return true;
}

void TK_HWRemote::onMidiInput(void* midiEvent)
{
    if (!midiEvent)
        return;
    const uint8* bytes = getMidiBytes(midiEvent);
    // Without a SysEx byte block the event is left to the base class.
    if (!bytes) {
        HWRemoteBase::onMidiInput(midiEvent);
        return;
    }
    // The host's block holds byteCount bytes: the copy reads no further,
    // and never more than the 512 positions a message may take.
    const int32 available = static_cast<const MidiEventRecord*>(midiEvent)->byteCount;
    const int32 limit = available < MaxIncomingSysEx ? available : MaxIncomingSysEx;
    if (limit <= 0)
        return;
    // Bytes before the first F0 are skipped, and the message ends at the first F7 after it. With
    // F0 at 1 and F7 at 10 the length is 10, both ends included. Anything behind that F7 is not
    // looked at.
    int32 start = 0;
    while (start < limit && bytes[start] != 0xF0)
        ++start;
    int32 length = 0;
    for (int32 i = start; i < limit; ++i) {
        if (bytes[i] == 0xF7) {
            length = i - start + 1;
            break;
        }
    }
    if (length == 0)
        return; // no F0 ... F7 within the block
    // The buffer has the full 512 bytes whatever the message needs; length cannot exceed limit, so
    // the copy fits.
    uint8* buffer = allocateSysExBuffer(MaxIncomingSysEx);
    if (!buffer)
        return;
    std::memcpy(buffer, bytes + start, static_cast<std::size_t>(length));

    if (hasHeaderFromKeyboard(buffer, length) && acceptsIncoming(buffer, length)) {
        // The buffer is read before it is posted, because afterwards it belongs to the queue. A
        // hello makes the device write its LEDs again, Play included.
        if (isHelloMessage(buffer, length))
            refreshLeds(false);
        postToReceivingQueue(buffer);
    } else {
        freeSysExBuffer(buffer);
    }
}

void TK_HWRemote::writeControl(void* controlRecord, int32 controlIndex, int32 value)
{
    if (!controlRecord)
        return;
    // The host's Play state is remembered here so that refreshLeds can write it again later
    // without asking the host.
    if (controlIndex == PlayButton)
        m_playState.store(value != 0);
    HWRemoteBase::writeControl(controlRecord, controlIndex, value);
}

void TK_HWRemote::onFunction(const char* functionName)
{
    // Only a name the cursor knob accepts as a mode leads to a refresh. Play is left out because a
    // change of mode does not affect it.
    if (functionName && m_cursorKnob.selectMode(functionName))
        refreshLeds(true);
}

void TK_HWRemote::refreshLeds(bool skipPlay)
{
    if (!skipPlay)
        writeLed(PlayButton, m_playState.load() ? 127 : 0);
    int32 jog = 0;
    // A lock value that is still negative after ledStates means the Lock LED is not to be written.
    int32 lock = -1;
    if (m_cursorKnob.ledStates(&jog, &lock)) {
        writeLed(JogButton, jog);
        if (lock >= 0)
            writeLed(LockButton, lock);
    }
}

void TK_HWRemote::writeLed(int32 controlIndex, int32 value)
{
    if (controlIndex < 0 || controlIndex >= ControlCount)
        return;
    // Calls the base class directly, so a refresh does not pass through the override that records
    // the Play state. The cast only satisfies the void pointer parameter; the row is constant and
    // must not be written through it.
    HWRemoteBase::writeControl(const_cast<RemoteControlEntry*>(&kControlTable[controlIndex]), controlIndex, value);
}

// Sends two messages that differ in the model byte. The one with 0x17 goes straight to the
// keyboard, past m_outgoing; the one with 0x19 goes into the receiving queue in the form of a
// keyboard message. Its address 'V' 0x01 is refused by acceptsIncoming, so it can only come from
// inside.
void TK_HWRemote::sendHello()
{
    if (m_muted.load())
        return;
    const uint8 hello[9] = {0xF0, 0x7D, 0x10, 0x7F, 0x17, 0x01, 'V', 0x01, 0xF7};
    if (acceptsOutgoing(hello, sizeof(hello)))
        sendMidi(hello);
    uint8* ready = allocateSysExBuffer(9);
    if (!ready)
        return;
    const uint8 readyBytes[9] = {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, 'V', 0x01, 0xF7};
    std::memcpy(ready, readyBytes, sizeof(readyBytes));
    postToReceivingQueue(ready);
}

// Owns the buffer on every path: it is either queued or freed here, and the caller must not touch
// it afterwards. The filters run before the lock is taken because they read nothing but the
// buffer.
void TK_HWRemote::send(uint8* buffer)
{
    if (!buffer)
        return;
    const int32 length = sysExLength(buffer);
    if (!hasHeaderToKeyboard(buffer, length) || !acceptsOutgoing(buffer, length)) {
        freeSysExBuffer(buffer);
        return;
    }
    // Muted is read under the lock that deactivate holds while it flushes and
    // mutes: a buffer is either flushed by it or refused after it, never
    // left behind for a deactivated device to send.
    {
        FLockGuard guard(&m_lock);
        if (!m_muted.load()) {
            m_outgoing.push_back(buffer);
            return;
        }
    }
    freeSysExBuffer(buffer);
}

int32 TK_HWRemote::pendingOutgoing()
{
    // The sending worker may be adding to the queue at the same time, so even its size is read
    // under the lock.
    FLockGuard guard(&m_lock);
    return static_cast<int32>(m_outgoing.size());
}

void TK_HWRemote::onIdle()
{
    if (m_helloPending.exchange(false))
        sendHello();
    {
        // The block ends the lock before the cursor knob and the host are called. With ten
        // messages waiting, three idle calls send four, four and two.
        FLockGuard guard(&m_lock);
        for (int32 sent = 0; sent < MaxPerIdle && !m_outgoing.empty(); ++sent) {
            uint8* buffer = m_outgoing.front();
            m_outgoing.pop_front();
            sendMidi(buffer);
            freeSysExBuffer(buffer);
        }
    }
    m_cursorKnob.onIdle();
    KnobEvent event;
    // At most one event is handled per idle call; further ones wait in the cursor knob. A negative
    // control stands for a change of mode, with the mode's number in value.
    if (!m_cursorKnob.hasNoEvents() && m_cursorKnob.takeEvent(&event)) {
        if (event.control < 0) {
            const std::string name = m_cursorKnob.modeName(event.value);
            activateByName(name.c_str());
        } else {
            // Goes to the base class and not to the override, which would offer the value to the
            // cursor knob again.
            HWRemoteBase::onControlValue(event.control, event.value);
        }
    }
    HWRemoteBase::onIdle();
}

void TK_HWRemote::startSendingThread()
{
    // The qualification is needed: the member function of the same name hides the free one.
    Quendor::startSendingThread(m_sending, static_cast<ISender*>(this));
}

void TK_HWRemote::stopSendingThread()
{
    // The flag is only ever set, so one failed stop is enough to keep the device from being
    // deleted.
    if (!Quendor::stopSendingThread(m_sending))
        m_workerLeftRunning = true;
}

} // namespace Quendor
