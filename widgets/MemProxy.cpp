/*
 * Ties a control to one memory parameter and keeps it current. The address parts are stored at any
 * time but reach the controller only once bindController has created it; m_active then opens
 * reads, writes and notifications. A change enters through memoryChanged, which refreshes at once
 * on the GUI thread and otherwise goes through the event object's queued signal. Registrations
 * with the memory API must be removed before the controller or the event object they lead to is
 * deleted.
 */
#include "widgets/MemProxy.h"

#include "memory/RemoteMemAPI.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

namespace {
// What an unbound proxy reads as text: the No Assign remote parameter id.
const char* const NoAssignId = "204143dff";
} // namespace

MemProxyEventObject::MemProxyEventObject(MemProxy* proxy) : m_proxy(proxy)
{
    // Queued even within one thread: an emit from an input thread only posts an event, and the
    // slot runs in the thread this object lives in.
    connect(this, &MemProxyEventObject::paramUpdateSignal, this, &MemProxyEventObject::paramUpdateSlot,
            Qt::QueuedConnection);
}

MemProxyEventObject::~MemProxyEventObject() = default;

void MemProxyEventObject::detach()
{
    m_proxy.store(nullptr);
}

void MemProxyEventObject::paramUpdateSlot()
{
    if (MemProxy* proxy = m_proxy.load())
        proxy->memoryChanged();
}

MemProxy::MemProxy() : m_eventObject(new MemProxyEventObject(this)) {}

MemProxy::~MemProxy()
{
    // Cleared first, so that a notification arriving during teardown returns early from
    // memoryChanged.
    m_active.store(false);
    // Registrations go first, under the API lock: an input thread that is
    // notifying this proxy finishes before the event object goes away, and
    // none can start afterwards.
    if (RemoteMemAPI* api = registry()) {
        api->removeObserver(this);
        setRegistry(nullptr);
    }
    m_eventObject->detach();
    // Deleting it also drops any refresh still queued for this proxy.
    delete m_eventObject;
    // The controller goes with MemControllerHelper.
}

void MemProxy::setNamedAddress(const QString& name)
{
    m_hasName = !name.isEmpty();
    m_namedAddress = name;
    // While unbound the name is only stored, and bindController resolves it later. An empty name
    // on a bound proxy releases nothing here; the next bindController does that.
    if (!m_bound || !m_hasName)
        return;
    resolveName();
    attachObserver();
    m_active.store(true);
}

void MemProxy::setAddressIndex(int value, int dimension)
{
    switch (dimension) {
    case 0:
        m_areaIndex = value;
        break;
    case 1:
        m_templateIndex = value;
        break;
    case 2:
        m_itemIndex = value;
        break;
    default:
        return;
    }
    // The index is already stored, so an inactive proxy uses it when resolveName runs at binding.
    if (!m_active.load())
        return;
    if (value != -1) {
        if (dimension == 0)
            setAreaIndex(value);
        else if (dimension == 1)
            setTemplateIndex(value);
        else
            setItemIndex(value);
    }
    memoryChanged();
}

int MemProxy::addressIndex(int dimension) const
{
    switch (dimension) {
    case 0:
        return m_areaIndex;
    case 1:
        return m_templateIndex;
    case 2:
        return m_itemIndex;
    default:
        return -1;
    }
}

int MemProxy::value() const
{
    return m_active.load() ? intValue() : 0;
}

int MemProxy::minimumValue() const
{
    return m_active.load() ? minimum() : 0;
}

int MemProxy::maximumValue() const
{
    return m_active.load() ? maximum() : 0;
}

QString MemProxy::stringValue() const
{
    return m_active.load() ? string() : QString::fromLatin1(NoAssignId);
}

void MemProxy::setValue(int value)
{
    if (m_active.load())
        setInt(value);
}

void MemProxy::setStringValue(const QString& text)
{
    if (m_active.load())
        setString(text);
}

void MemProxy::resolveName()
{
    const QByteArray name = m_namedAddress.toLatin1();
    // A name with a slash is a path and is resolved without m_itemIndex; a plain name needs all
    // three indexes.
    if (name.contains('/'))
        setAddressByPath(m_areaIndex, m_templateIndex, name.constData());
    else
        setAddressByName(m_areaIndex, m_templateIndex, m_itemIndex, name.constData());
}

void MemProxy::unbind()
{
    // Registrations first: none may outlive the controller's address.
    if (RemoteMemAPI* api = registry())
        api->removeObserver(this);
    // Whoever made the controller destroys it: the factory if one is set, otherwise a plain
    // delete.
    MemController* released = takeController();
    if (m_factory)
        m_factory->destroyController(released);
    else
        delete released;
    m_bound = false;
}

void MemProxy::bindController()
{
    if (!m_hasName) {
        if (m_bound)
            unbind();
        m_active.store(false);
        return;
    }
    if (!m_bound) {
        if (!m_factory) {
            qWarning("MemProxy: binding '%s' without a controller factory", qPrintable(m_namedAddress));
            return;
        }
        m_factory->createController(this);
        setRegistry(memoryApi());
        m_bound = true;
        resolveName();
    }
    // Reached on a repeated bind too, which keeps the existing controller and address. On a first
    // bind m_active is set last, so nothing is read or refreshed before the address is resolved.
    attachObserver();
    m_active.store(true);
}

void MemProxy::bindAndRefresh()
{
    // The qualified call bypasses virtual dispatch, so an override of bindController can call this
    // method without recursing.
    MemProxy::bindController();
    refreshFromMemory();
}

void MemProxy::attachObserver()
{
    if (MemController* c = controller())
        c->attachObserver(this);
}

void MemProxy::memoryChanged()
{
    if (!m_active.load())
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        refreshFromMemory();
    else
        emit m_eventObject->paramUpdateSignal();
}
