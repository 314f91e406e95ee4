/*
 * The push thread marks each arriving event in an atomic flag, and a timer on the GUI thread reads
 * and clears it to decide whether the keyboard is still there.
 */
#include "device/ConnectionWatcher.h"

#include "memory/RemoteMemAPI.h"

#include <QTimerEvent>

ConnectionWatcher::ConnectionWatcher(int portId, RemoteMemAPI* memoryApi, int filterType, int periodMs)
    : MessageProcessor(portId, memoryApi, filterType)
    , m_periodMs(periodMs)
{
    m_timerId = startTimer(periodMs);
}

ConnectionWatcher::~ConnectionWatcher()
{
    if (m_timerId)
        killTimer(m_timerId);
}

bool ConnectionWatcher::process(MPEVENT& event)
{
    m_activity = true;
    if (m_memoryApi && !m_memoryApi->isOnline() && m_memoryApi->activationWatch()
        && event.type == MPEVENT_ACTIVE_SENSING && event.data2 == 0xFE)
        emit m_memoryApi->portActivated();
    return true;
}

void ConnectionWatcher::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timerId)
        checkActivity();
}

void ConnectionWatcher::checkActivity()
{
    // The exchange comes first so that each tick clears the flag, even while offline. With a 5000
    // ms period, input just after a tick keeps the keyboard online for almost 10 seconds.
    if (!m_activity.exchange(false) && m_memoryApi && m_memoryApi->isOnline())
        m_memoryApi->setOnline(0);
}
