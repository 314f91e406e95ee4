#pragma once
// One MIDI device connection, input or output, and the byte parser that
// turns input runs into MPEVENTs.

#include "device/MPEvent.h"
#include "platform/midi/SysCalls.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <vector>

// Receives every parsed input event; it must copy what it keeps, as SysEx
// bytes are freed once deliver returns.
class TMIDIReaderRefConInterface {
public:
    virtual void deliver(MPEVENT& event) = 0;
    virtual ~TMIDIReaderRefConInterface();
};

class TMIDITransport;

// Drains one transport's input: blocks on the input event, then lets the
// transport process what arrived, until the transport says it is closing.
class TMIDIEventPushThread : public QThread {
    Q_OBJECT
public:
    explicit TMIDIEventPushThread(TMIDITransport* transport);
    // Makes run() return at its next wake-up even without a close record.
    void requestStop() { m_stop = true; }
    // Waits for run() to end; afterwards nothing of it touches the transport.
    void finish();

protected:
    void run() override;

private:
    TMIDITransport* m_transport;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_finished {false};
};

class TMIDITransport : public QObject {
    Q_OBJECT
public:
    // One SysEx message (F0 through F7) larger than this is dropped on input;
    // without a limit a sender that never ends its message grows the
    // assembly buffer without bound.
    static constexpr int MaxSysExBytes = 64 * 1024;
    // Parser state "idle" kept in the current event's type.
    static constexpr int ParserIdle = 1;

    explicit TMIDITransport(QObject* parent = nullptr);
    ~TMIDITransport() override;

    virtual bool openInput(int portId, TMIDIReaderRefConInterface* receiver, int filterType) = 0;
    virtual void closeInput() = 0;
    virtual bool openOutput(int portId) = 0;
    virtual void closeOutput() = 0;
    virtual bool send(int count, const uint8_t* bytes, uint8_t status) = 0;
    // Parses one run of input bytes and delivers the events; returns
    // non-zero only when the input is closing.
    virtual int processInput(int count, const uint8_t* bytes);

    psys::AutoResetEvent& inputEvent() { return m_inputEvent; }
    int filterType() const { return m_filterType; }
    // True while a SysEx message is being assembled (or dropped past the cap).
    bool insideSysEx() const { return m_event.type != ParserIdle || m_discarding; }

protected:
    void startPushThread();
    void stopPushThread();
    void resetParser();

    int m_filterType = 0;
    TMIDIReaderRefConInterface* m_receiver = nullptr;
    TMIDIEventPushThread* m_pushThread = nullptr;

private:
    int parseShort(const uint8_t* bytes, int count);
    void startSysEx(const uint8_t* bytes, int count);
    void appendSysEx(const uint8_t* bytes, int count);
    void endSysExAtStatus();
    void deliverSysEx(int kind, uint8_t* data, int length);
    void deliver();

    psys::AutoResetEvent m_inputEvent;
    MPEVENT m_event;
    std::vector<uint8_t> m_sysex;
    bool m_discarding = false;
};
