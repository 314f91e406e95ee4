#pragma once
// The editor's single owner of open MIDI ports: opens and closes them on
// request, attaches a MessageProcessor to each input, serialises the output
// of each port under its own lock, and lists the ports with persistent
// identities.
//
// Lock order: a port lock before the port-map lock; the port-map lock is
// also taken alone and is never held while sending.

#include "device/MPEvent.h"

#include <QMap>
#include <QObject>
#include <QRecursiveMutex>
#include <QStringList>

class MessageProcessor;
class SysExAddressMap;
class TAppMIDIIn;
class TAppMIDIOut;
class TMIDIPortAccessor;

class ComuController : public QObject {
    Q_OBJECT
public:
    explicit ComuController(SysExAddressMap* addressMap = nullptr, QObject* parent = nullptr);
    ~ComuController() override;

    SysExAddressMap* addressMap() const { return m_addressMap; }
    // The lock of an output port (kept across close and reopen), or nullptr.
    QRecursiveMutex* outputPortLock(quint32 portId) const;

public slots:
    // Sends the event on its output port under the port's lock; 0 or E_FAIL.
    // With mode bit 0 clear nothing is sent and the result is 0.
    HRESULT midiOutDispatch(const MPEVENT& event, MPASYNC_MODE mode);
    // io 0 opens an input for the processor, anything else an output.
    bool requestPort(int io, quint32 portId, int filterType, MessageProcessor* processor);
    void releasePort(int io, quint32 portId);
    bool isPortActive(int io, quint32 portId);
    // The port is open and the device behind it went away (it left the
    // system, or the device of that name is another one now): the port
    // delivers and sends nothing any more. GUI thread.
    bool isPortGone(int io, quint32 portId);
    bool setMessageProcessorAndOpenPort(MessageProcessor* processor);
    QStringList getInputPortList();
    QStringList getOutputPortList();
    // Every input push thread has ended when this returns.
    void CloseAllOpendPortAndDeleteAllTransporters();

private:
    // Removes an output's transporter from the map under the port lock (when
    // the port has one) and then the port-map lock.
    TAppMIDIOut* takeTransporter(quint32 portId);
    static void closeTransporter(TAppMIDIOut* transporter);

    SysExAddressMap* m_addressMap;
    TMIDIPortAccessor* m_portAccessor = nullptr;
    QMap<quint32, TAppMIDIIn*> m_midiInReceivers;
    QMap<quint32, TAppMIDIOut*> m_midiOutTransporters;
    QMap<quint32, QRecursiveMutex*> m_midiOutMutexes;
    QRecursiveMutex* m_portMapLock = nullptr;
};
