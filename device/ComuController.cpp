/*
 * Opens, finds and closes MIDI ports by id, with a receiver object for an open input and a
 * transporter for an open output. The output maps are guarded by m_portMapLock, held only briefly,
 * while a send runs under its port's own lock and so does not hold up other ports. Where both are
 * needed, the port's lock is taken first and the map's second. The map of inputs is used without a
 * lock, so calls for inputs must not overlap.
 */
#include "device/ComuController.h"

#include "device/MessageProcessor.h"
#include "device/TAppMIDI.h"
#include "device/TMIDIPortAccessor.h"

#include <QMutexLocker>

ComuController::ComuController(SysExAddressMap* addressMap, QObject* parent)
    : QObject(parent)
    , m_addressMap(addressMap)
    , m_portMapLock(new QRecursiveMutex)
{
    // The system's ports are read when the port lists are first asked for
    // (each request reads them afresh anyway): the editor asks once its
    // window has been painted, and reaching the system's MIDI takes time.
    m_portAccessor = TWinMIDIPortAccessor::createUnread();
}

ComuController::~ComuController()
{
    // Comes first, as closing the outputs still takes m_portMapLock.
    CloseAllOpendPortAndDeleteAllTransporters();
    delete m_portMapLock;
    delete m_portAccessor;
}

QRecursiveMutex* ComuController::outputPortLock(quint32 portId) const
{
    QMutexLocker mapLocker(m_portMapLock);
    return m_midiOutMutexes.value(portId, nullptr);
}

HRESULT ComuController::midiOutDispatch(const MPEVENT& event, MPASYNC_MODE mode)
{
    // An event without the send-now flag is dropped here, and the caller still gets S_OK.
    if (!(mode & MPASYNC_SEND_NOW))
        return S_OK;
    const quint32 portId = quint32(event.portId);

    m_portMapLock->lock();
    QRecursiveMutex* portLock = m_midiOutMutexes.value(portId, nullptr);
    // Released before waiting for the port's lock: takeTransporter takes the map's lock while
    // holding the port's, so waiting here with the map locked could deadlock the two.
    m_portMapLock->unlock();
    if (!portLock)
        return E_FAIL;

    QMutexLocker portLocker(portLock);
    m_portMapLock->lock();
    // Looked up under the port's lock, which takeTransporter also needs to remove the entry. A
    // transporter found here therefore lives until the send returns, and one removed during the
    // wait is null.
    TAppMIDIOut* transporter = m_midiOutTransporters.value(portId, nullptr);
    m_portMapLock->unlock();
    if (!transporter)
        return E_FAIL;
    return transporter->send(event) == S_OK ? S_OK : E_FAIL;
}

bool ComuController::requestPort(int io, quint32 portId, int filterType, MessageProcessor* processor)
{
    if (portId == 0)
        return false;

    if (io == 0) {
        if (m_midiInReceivers.contains(portId))
            return true; // the open port keeps its processor
        auto* receiver = new TAppMIDIIn(processor);
        if (!receiver->open(int(portId), filterType)) {
            delete receiver;
            return false;
        }
        m_midiInReceivers.insert(portId, receiver);
        return true;
    }

    {
        QMutexLocker mapLocker(m_portMapLock);
        if (m_midiOutTransporters.contains(portId))
            return true;
    }
    QRecursiveMutex* portLock = nullptr;
    {
        QMutexLocker mapLocker(m_portMapLock);
        portLock = m_midiOutMutexes.value(portId, nullptr);
    }
    // A port's lock outlives its transporter: releasePort leaves it in the map, so a port opened
    // again gets the same lock, and a thread waiting on it keeps a valid mutex.
    const bool newLock = portLock == nullptr;
    if (newLock)
        portLock = new QRecursiveMutex;

    auto* transporter = new TAppMIDIOut;
    // Opened with the map unlocked, so that sends on other ports go on meanwhile, and entered in
    // the map only once open.
    if (!transporter->open(int(portId))) {
        transporter->close();
        delete transporter;
        // Only a lock made in this call is deleted; an older one still belongs to the map.
        if (newLock)
            delete portLock;
        return false;
    }
    QMutexLocker mapLocker(m_portMapLock);
    m_midiOutTransporters.insert(portId, transporter);
    if (newLock)
        m_midiOutMutexes.insert(portId, portLock);
    return true;
}

void ComuController::releasePort(int io, quint32 portId)
{
    if (io == 0) {
        TAppMIDIIn* receiver = m_midiInReceivers.take(portId);
        delete receiver; // closes the device and ends its push thread
        return;
    }

    {
        QMutexLocker mapLocker(m_portMapLock);
        if (!m_midiOutTransporters.contains(portId) || !m_midiOutMutexes.contains(portId))
            return;
    }
    // The transporter leaves the map under the port's lock, then is closed with no lock held.
    closeTransporter(takeTransporter(portId));
}

bool ComuController::isPortActive(int io, quint32 portId)
{
    if (io == 0)
        return m_midiInReceivers.contains(portId);
    QMutexLocker mapLocker(m_portMapLock);
    return m_midiOutTransporters.contains(portId);
}

bool ComuController::isPortGone(int io, quint32 portId)
{
    if (io == 0) {
        const TAppMIDIIn* receiver = m_midiInReceivers.value(portId, nullptr);
        // A port that is not open is reported as not gone.
        return receiver && receiver->isDeviceGone();
    }
    // Under the port's lock, as a send: the transporter stays while it is asked.
    QRecursiveMutex* portLock = outputPortLock(portId);
    if (!portLock)
        return false;
    QMutexLocker portLocker(portLock);
    m_portMapLock->lock();
    const TAppMIDIOut* transporter = m_midiOutTransporters.value(portId, nullptr);
    m_portMapLock->unlock();
    return transporter && transporter->isDeviceGone();
}

bool ComuController::setMessageProcessorAndOpenPort(MessageProcessor* processor)
{
    if (!processor)
        return false;
    return requestPort(0, quint32(processor->portId()), processor->filterType(), processor);
}

QStringList ComuController::getInputPortList()
{
    auto* accessor = dynamic_cast<TUniMIDIPortAccessor*>(m_portAccessor);
    if (!accessor)
        return QStringList();
    accessor->refresh();
    return accessor->portEntries(TMIDIPortAccessor::Input);
}

QStringList ComuController::getOutputPortList()
{
    auto* accessor = dynamic_cast<TUniMIDIPortAccessor*>(m_portAccessor);
    if (!accessor)
        return QStringList();
    accessor->refresh();
    return accessor->portEntries(TMIDIPortAccessor::Output);
}

TAppMIDIOut* ComuController::takeTransporter(quint32 portId)
{
    // Waits for a send in progress on this port to end. Later sends find no transporter, so the
    // caller becomes its owner and has to close and delete it.
    QRecursiveMutex* portLock = outputPortLock(portId);
    if (portLock)
        portLock->lock();
    TAppMIDIOut* transporter = nullptr;
    {
        QMutexLocker mapLocker(m_portMapLock);
        transporter = m_midiOutTransporters.take(portId);
    }
    if (portLock)
        portLock->unlock();
    return transporter;
}

void ComuController::closeTransporter(TAppMIDIOut* transporter)
{
    if (!transporter)
        return;
    transporter->close();
    delete transporter;
}

void ComuController::CloseAllOpendPortAndDeleteAllTransporters()
{
    // keys() returns a list of its own, so releasePort can remove entries during the loop.
    for (quint32 portId : m_midiInReceivers.keys())
        releasePort(0, portId);

    QList<quint32> outputs;
    {
        QMutexLocker mapLocker(m_portMapLock);
        outputs = m_midiOutTransporters.keys();
    }
    // Runs with the map unlocked, keeping the order of port lock before map lock in
    // takeTransporter.
    for (quint32 portId : outputs)
        closeTransporter(takeTransporter(portId));

    QMutexLocker mapLocker(m_portMapLock);
    // The port locks go last, as takeTransporter has just used them. Sends must have ended by now,
    // since midiOutDispatch holds on to the lock's pointer after it leaves the map.
    qDeleteAll(m_midiOutMutexes);
    m_midiOutMutexes.clear();
}
