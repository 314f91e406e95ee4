#pragma once
// The editor's side of one open MIDI port: an input receiver that stamps
// events and hands them to its MessageProcessor, and an output transporter
// that turns MPEVENTs into MIDI bytes.

#include "device/MPEvent.h"
#include "device/TMIDITransport.h"

#include <QRecursiveMutex>

class MessageProcessor;
class TWinMIDI;

class TAppMIDIIn : public TMIDIReaderRefConInterface {
public:
    explicit TAppMIDIIn(MessageProcessor* processor);
    ~TAppMIDIIn() override;
    TAppMIDIIn(const TAppMIDIIn&) = delete;
    TAppMIDIIn& operator=(const TAppMIDIIn&) = delete;

    bool open(int portId, int filterType);
    // On the push thread, under the receiver lock: port id, the next
    // sequence number and the received flag, then the processor.
    void deliver(MPEVENT& event) override;

    int portId() const { return m_portId; }
    int filterType() const { return m_filterType; }
    // The device behind the open port went away.
    bool isDeviceGone() const;
    MessageProcessor* processor() const { return m_processor; }

private:
    int m_portId = 0;
    TWinMIDI* m_midi = nullptr;
    QRecursiveMutex m_lock;
    MessageProcessor* m_processor;
    int m_filterType = 0;
};

class TAppMIDIOut {
public:
    TAppMIDIOut();
    ~TAppMIDIOut();
    TAppMIDIOut(const TAppMIDIOut&) = delete;
    TAppMIDIOut& operator=(const TAppMIDIOut&) = delete;

    bool open(int portId);
    void close();
    // The device behind the open port went away.
    bool isDeviceGone() const;
    // 0 or E_FAIL: an unsupported kind, a note-on with a non-zero length, a
    // SysEx without its bytes, or a failed send.
    HRESULT send(const MPEVENT& event);

private:
    bool shortMessage(uint8_t status, uint8_t data1, uint8_t data2, int dataCount);

    TWinMIDI* m_midi = nullptr;
};
