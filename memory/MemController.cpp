/*
 * Binds a control to one parameter of the memory. The helper forwards each call to its controller,
 * which passes it to RemoteMemAPI with a copy of the address it holds. Address edits take another
 * path: editAddress changes the watched object in place and then has the API notify, so a
 * registered observer re-reads at the new place. The order of use is to create the controller,
 * hand it to the helper and then attach the observer, because a replaced controller takes its
 * registration with it.
 */
#include "memory/MemController.h"

#include "memory/AddressTransTable.h"
#include "memory/RemoteMemAPI.h"

#include <QMutexLocker>

// --- MemControllerFactory ------------------------------------------------

MemControllerFactory::MemControllerFactory(RemoteMemAPI* api) : m_api(api), m_table(new AddressTransTable) {}

MemControllerFactory::~MemControllerFactory()
{
    delete m_table;
}

MemController* MemControllerFactory::createController(MemControllerHelper* owner)
{
    auto* controller = new MemController(m_api, m_table);
    controller->setTable(m_table);
    // Without an owner nobody else holds the new controller, so the caller must keep the returned
    // pointer and destroy it.
    if (owner) {
        // The old address is read before setController, which deletes the old controller and the
        // address with it.
        if (const MemController* previous = owner->controller(); previous && previous->address())
            controller->setAddress(*previous->address());
        owner->setController(controller);
    }
    return controller;
}

void MemControllerFactory::destroyController(MemController* controller)
{
    delete controller;
}

// --- MemController ---------------------------------------------------------

MemController::MemController(RemoteMemAPI* api, AddressTransTable* table) : m_api(api), m_table(table) {}

MemController::~MemController()
{
    // The memory API keeps the address object by pointer: its registration
    // goes before the address does, or the next matching write would read
    // freed memory (a controller replaced by createController, or destroyed
    // while its observer still lives).
    if (m_registered && m_api)
        m_api->removeObserversOf(m_address);
    delete m_address;
}

MemAddress* MemController::ensureAddress()
{
    if (!m_address)
        m_address = new MemAddress();
    return m_address;
}

// Gives each API call an address of its own. Before the first edit this is a default address, not
// an error.
MemAddress MemController::currentAddress() const
{
    return m_address ? *m_address : MemAddress();
}

template <typename Edit> void MemController::editAddress(Edit edit)
{
    // A push thread may be reading this address through the registration;
    // the edit and its re-notification are one step under the API lock.
    if (!m_api) {
        edit(*ensureAddress());
        return;
    }
    // notifyAddress takes the same lock again on this thread, so the API lock has to be recursive.
    QMutexLocker locker(m_api->apiLock());
    edit(*ensureAddress());
    // The notice goes out even when the edit left the address as it was.
    if (m_registered)
        m_api->notifyAddress(*m_address);
}

void MemController::setTable(AddressTransTable* table)
{
    // Goes around editAddress and so notifies nobody; the factory calls it before any observer is
    // attached.
    ensureAddress()->setTable(table);
}

void MemController::setAddress(const MemAddress& address)
{
    editAddress([&address](MemAddress& target) {
        // The assignment brings the source's table along, which may belong to another factory, so
        // the target's own table is saved and put back.
        const AddressTransTable* table = target.table();
        target = address;
        target.setTable(table);
    });
}

void MemController::setAddressFields(int area, int templ, int item, int subField)
{
    editAddress([=](MemAddress& target) { target.set(area, templ, item, subField); });
}

void MemController::setAddressByName(int area, int templ, int item, const char* name)
{
    editAddress([=](MemAddress& target) { target.setByName(area, templ, item, name); });
}

void MemController::setAddressByPath(int area, int templ, const char* path)
{
    editAddress([=](MemAddress& target) { target.setByPath(area, templ, path, -1); });
}

void MemController::attachObserver(MemChangeObserver* observer)
{
    // A second call is ignored even when it names a different observer; changing the observer
    // takes a new controller.
    if (m_registered || !m_api)
        return;
    m_api->addObserver(ensureAddress(), observer);
    m_registered = true;
}

bool MemController::setInt(int value)
{
    // False means either that there is no API or that the store changed nothing, for example
    // because the value was equal.
    return m_api && m_api->setInt(currentAddress(), value);
}

RangedValue MemController::valueRange() const
{
    return m_api ? m_api->valueRange(currentAddress()) : RangedValue();
}

bool MemController::setString(const QString& text)
{
    return m_api && m_api->setString(currentAddress(), text);
}

QString MemController::string() const
{
    return m_api ? m_api->string(currentAddress()) : QString();
}

// --- MemControllerHelper ---------------------------------------------------

MemControllerHelper::~MemControllerHelper()
{
    delete m_controller;
}

void MemControllerHelper::setController(MemController* controller)
{
    // Passing the held controller again must stop here, or the delete below would free the object
    // that is then kept.
    if (!controller || controller == m_controller)
        return;
    delete m_controller;
    m_controller = controller;
}

bool MemControllerHelper::setInt(int value)
{
    return m_controller && m_controller->setInt(value);
}

bool MemControllerHelper::setString(const QString& text)
{
    return m_controller && m_controller->setString(text);
}

int MemControllerHelper::intValue() const
{
    // 0 is also the answer without a controller and for an address that names nothing, so it does
    // not prove that a parameter exists.
    return m_controller ? m_controller->valueRange().value() : 0;
}

int MemControllerHelper::maximum() const
{
    return m_controller ? m_controller->valueRange().maximum() : 0;
}

int MemControllerHelper::minimum() const
{
    return m_controller ? m_controller->valueRange().minimum() : 0;
}

QString MemControllerHelper::string() const
{
    return m_controller ? m_controller->string() : QString();
}

void MemControllerHelper::setAddress(int area, int templ, int item, int subField)
{
    if (m_controller)
        m_controller->setAddressFields(area, templ, item, subField);
}

void MemControllerHelper::setAddressByName(int area, int templ, int item, const char* name)
{
    if (m_controller)
        m_controller->setAddressByName(area, templ, item, name);
}

void MemControllerHelper::setAddressByPath(int area, int templ, const char* path)
{
    if (m_controller)
        m_controller->setAddressByPath(area, templ, path);
}

void MemControllerHelper::setAreaIndex(int area)
{
    // Only component 0 moves: from area 0, template 7, item 3, setAreaIndex(1) leads to area 1,
    // template 7, item 3.
    setAddressByPath(area, -1, nullptr);
}

void MemControllerHelper::setTemplateIndex(int templ)
{
    setAddressByPath(-1, templ, nullptr);
}

void MemControllerHelper::setItemIndex(int item)
{
    setAddressByName(-1, -1, item, nullptr);
}

MemAddress* MemControllerHelper::controllerAddress() const
{
    // This is the live watched object; a change made through the pointer skips the lock and the
    // notification of editAddress.
    return m_controller ? m_controller->address() : nullptr;
}

RemoteMemAPI* MemControllerHelper::memoryApi() const
{
    return m_controller ? m_controller->api() : nullptr;
}

MemController* MemControllerHelper::takeController()
{
    MemController* controller = m_controller;
    // Cleared so that the helper's destructor does not delete a controller that now belongs to the
    // caller.
    m_controller = nullptr;
    return controller;
}

// --- MemChangeObserver, PairAdrObs -----------------------------------------

MemChangeObserver::~MemChangeObserver()
{
    // Bases are destroyed in reverse order, so in a control that derives from MemControllerHelper
    // first, this runs before the controller and its watched address go.
    // MemController::attachObserver does not set the registry; the owner has to call setRegistry
    // for the removal to happen.
    if (m_registry)
        m_registry->removeObserver(this);
}

PairAdrObs::~PairAdrObs() = default;
