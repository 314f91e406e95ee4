#pragma once
// Watches the keyboard's presence on its first input port: the keyboard
// goes offline at the first tick of the timer that finds no input since the
// previous tick, and Active Sensing arriving while offline (with activation
// watching on) reports the port as active again.

#include "device/MessageProcessor.h"

#include <QObject>

#include <atomic>

class ConnectionWatcher : public QObject, public MessageProcessor {
    Q_OBJECT
public:
    static constexpr int PeriodMs = 5000;

    // Starts the timer on the constructing thread (the GUI thread).
    // periodMs other than the default serves tests.
    ConnectionWatcher(int portId, RemoteMemAPI* memoryApi, int filterType = 0, int periodMs = PeriodMs);
    ~ConnectionWatcher() override;

    // On the port's push thread.
    bool process(MPEVENT& event) override;

    // One tick of the watch (GUI thread): the keyboard goes offline when no
    // input came since the previous tick. The timer calls it every period.
    void checkActivity();
    int periodMs() const { return m_periodMs; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    int m_timerId = 0;
    int m_periodMs;
    // Written on the push thread, read and cleared on the GUI thread.
    std::atomic<bool> m_activity {false};
};
