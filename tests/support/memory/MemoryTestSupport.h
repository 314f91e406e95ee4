#pragma once

// Helpers shared by the memory tests.

#include "memory/MemAddress.h"
#include "memory/MemController.h"
#include "memory/RangedValue.h"
#include "memory/RemoteMemAPI.h"
#include "tests/support/memory/MemoryLines.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <ostream>

#include <gtest/gtest.h>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

inline void PrintTo(const MemAddress& address, std::ostream* os)
{
    *os << '(' << address.area() << ", " << address.templ() << ", " << address.item() << ", " << address.subField()
        << ')';
}

inline void PrintTo(const RangedValue& record, std::ostream* os)
{
    *os << "{value " << record.value() << ", max " << record.maximum() << ", min " << record.minimum() << ", initial "
        << record.initial() << '}';
}

inline bool sameRecord(const RangedValue& a, const RangedValue& b)
{
    return a.value() == b.value() && a.maximum() == b.maximum() && a.minimum() == b.minimum()
        && a.initial() == b.initial();
}

namespace memtest {

// A bound control in miniature: owns a controller, observes its address and
// counts (and logs) its notifications.
class ProbeObserver : public MemControllerHelper, public MemChangeObserver {
public:
    explicit ProbeObserver(QString name = QString(), QStringList* log = nullptr) : m_name(std::move(name)), m_log(log)
    {
    }
    void attachObserver() override
    {
        if (controller())
            controller()->attachObserver(this);
    }
    void memoryChanged() override
    {
        ++m_count;
        m_lastThread.store(QThread::currentThread());
        if (m_log)
            m_log->append(m_name);
    }
    // Binds to the address with the factory: controller, registry, address, registration.
    void bind(MemControllerFactory& factory, const MemAddress& address);
    // Unbinds: registrations removed, controller destroyed and forgotten.
    void unbind(MemControllerFactory& factory);
    // Destroys the controller and forgets it, leaving the registrations to
    // the controller.
    void dropController(MemControllerFactory& factory) { factory.destroyController(takeController()); }
    int count() const { return m_count.load(); }
    void resetCount() { m_count.store(0); }
    QThread* lastThread() const { return m_lastThread.load(); }

private:
    QString m_name;
    QStringList* m_log;
    std::atomic<int> m_count {0};
    std::atomic<QThread*> m_lastThread {nullptr};
};

// An observer registered directly on an address object of its own.
class AddressObserver : public MemChangeObserver {
public:
    AddressObserver(RemoteMemAPI& api, const MemAddress& address, QString name = QString(), QStringList* log = nullptr)
        : m_address(address)
        , m_name(std::move(name))
        , m_log(log)
    {
        setRegistry(&api);
        api.addObserver(&m_address, this);
    }
    void memoryChanged() override
    {
        ++m_count;
        if (m_log)
            m_log->append(m_name);
    }
    int count() const { return m_count.load(); }
    MemAddress& address() { return m_address; }

private:
    MemAddress m_address;
    QString m_name;
    QStringList* m_log;
    std::atomic<int> m_count {0};
};

} // namespace memtest
