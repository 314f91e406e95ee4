#pragma once

#include "memory/MemController.h"

#include <QObject>
#include <QString>

#include <atomic>

class MemProxy;

// Carries a change notification from an input thread to the GUI thread: its
// signal is connected to its own slot through a queued connection.
class MemProxyEventObject : public QObject {
    Q_OBJECT

public:
    explicit MemProxyEventObject(MemProxy* proxy);
    ~MemProxyEventObject() override;

    // Forgets the proxy; a refresh still queued then touches nothing.
    void detach();

signals:
    void paramUpdateSignal();

private slots:
    void paramUpdateSlot();

private:
    std::atomic<MemProxy*> m_proxy;
};

// The widget side of binding: every bound control inherits it beside its Qt
// class. A proxy is told its parameter by name (set by the forms) and by
// three address indexes (memory area, template, item) set by the pages; it
// reads and writes through its MemController and re-reads the parameter on
// every change, always on the GUI thread.
class MemProxy : public MemControllerHelper, public MemChangeObserver {
public:
    MemProxy();
    ~MemProxy() override;

    void setMemControllerFactory(MemControllerFactory* factory) { m_factory = factory; }
    MemControllerFactory* memControllerFactory() const { return m_factory; }

    QString namedAddress() const { return m_namedAddress; }
    void setNamedAddress(const QString& name);

    // Dimension 0 memory area, 1 template, 2 item; -1 keeps the controller's
    // component. An active proxy moves its address and re-reads.
    void setAddressIndex(int value, int dimension);
    int addressIndex(int dimension) const;

    // Reads: defaults (0, 0, 0 and the No Assign id) while inactive.
    int value() const;
    int minimumValue() const;
    int maximumValue() const;
    QString stringValue() const;
    // Writes; dropped while inactive.
    void setValue(int value);
    void setStringValue(const QString& text);

    bool isActive() const { return m_active.load(); }
    bool isBound() const { return m_bound; }

    // Binds (or, without a name, unbinds) the proxy.
    virtual void bindController();
    // Shows the parameter's current value in the control (GUI thread only).
    virtual void refreshFromMemory() = 0;

    void memoryChanged() override;
    void attachObserver() override;

    // The base binding followed by a refresh.
    void bindAndRefresh();

private:
    void resolveName();
    void unbind();

    // Read on input threads while the GUI thread changes it.
    std::atomic<bool> m_active {false};
    int m_areaIndex = 0;
    int m_templateIndex = 0;
    int m_itemIndex = 0;
    bool m_hasName = false;
    QString m_namedAddress;
    MemProxyEventObject* m_eventObject;
    MemControllerFactory* m_factory = nullptr;
    bool m_bound = false;
};
