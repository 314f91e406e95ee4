#pragma once

// The controller side of binding a control to one parameter of the memory.
//
// A bound control (a MemProxy) derives from MemControllerHelper, which owns
// its one MemController, and from MemChangeObserver, through which
// RemoteMemAPI tells it of changes. The controller holds the parameter's
// address and forwards every read and write to RemoteMemAPI. A registration
// (PairAdrObs) watches the controller's own MemAddress object through a
// pointer, so editing the address in place moves the watch at once; the
// controller then asks the API to notify the new address, and every
// observer of it re-reads.
//
// Rule for owners: an observer's registrations are removed before its
// controller (and so the watched address) is deleted.

#include "memory/MemAddress.h"
#include "memory/RangedValue.h"

#include <QString>

class AddressTransTable;
class MemChangeObserver;
class MemController;
class MemControllerHelper;
class RemoteMemAPI;

// Makes the controllers of bound controls. Owns the name table with which
// its controllers' addresses are resolved (a table of its own, separate
// from the one inside RemoteMemAPI); it must outlive every name resolution
// of its controllers.
class MemControllerFactory {
public:
    explicit MemControllerFactory(RemoteMemAPI* api);
    virtual ~MemControllerFactory();
    MemControllerFactory(const MemControllerFactory&) = delete;
    MemControllerFactory& operator=(const MemControllerFactory&) = delete;

    // Makes a controller on the API and the table, with an unset address.
    // When the owner already holds a controller, the new one starts at that
    // controller's four components. The owner's setController then takes it
    // (deleting the old controller once, whose registration goes with it:
    // the owner attaches its observer to the new one). Returns the new
    // controller.
    MemController* createController(MemControllerHelper* owner);
    // Deletes the controller; null is ignored. The caller clears its pointer.
    void destroyController(MemController* controller);

    RemoteMemAPI* api() const { return m_api; }
    AddressTransTable* table() const { return m_table; }

private:
    RemoteMemAPI* m_api;
    AddressTransTable* m_table;
};

// Holds one parameter address (owned, created on first need, never replaced)
// and forwards reads and writes to RemoteMemAPI with a copy of it.
class MemController {
public:
    MemController(RemoteMemAPI* api, AddressTransTable* table);
    virtual ~MemController();
    MemController(const MemController&) = delete;
    MemController& operator=(const MemController&) = delete;

    // Creates the address if missing, then sets its table.
    void setTable(AddressTransTable* table);

    // Address edits: each creates the address if missing, changes it in
    // place (under the API lock) and, once an observer is registered,
    // notifies the new address.
    void setAddress(const MemAddress& address);
    // A component given as -1 keeps its value.
    void setAddressFields(int area, int templ, int item, int subField);
    void setAddressByName(int area, int templ, int item, const char* name);
    void setAddressByPath(int area, int templ, const char* path);

    // Registers the observer for this controller's address, once.
    void attachObserver(MemChangeObserver* observer);
    bool isRegistered() const { return m_registered; }

    // Forwards at a copy of the address.
    bool setInt(int value);
    RangedValue valueRange() const;
    bool setString(const QString& text);
    QString string() const;

    // The address object itself (null until the first address edit).
    MemAddress* address() const { return m_address; }
    RemoteMemAPI* api() const { return m_api; }
    AddressTransTable* table() const { return m_table; }

private:
    MemAddress* ensureAddress();
    MemAddress currentAddress() const;
    template <typename Edit> void editAddress(Edit edit);

    RemoteMemAPI* m_api;
    MemAddress* m_address = nullptr;
    AddressTransTable* m_table;
    bool m_registered = false;
};

// The first base of every bound control: owns its controller.
class MemControllerHelper {
public:
    MemControllerHelper() = default;
    virtual ~MemControllerHelper();
    MemControllerHelper(const MemControllerHelper&) = delete;
    MemControllerHelper& operator=(const MemControllerHelper&) = delete;

    // Registers the control's observer part through its controller.
    virtual void attachObserver() = 0;

    // Null is ignored; otherwise deletes the held controller and keeps this one.
    void setController(MemController* controller);
    MemController* controller() const { return m_controller; }

    // Value forwarders; they need a controller.
    bool setInt(int value);
    bool setString(const QString& text);
    int intValue() const;
    int maximum() const;
    int minimum() const;
    QString string() const;

    // Address forwarders; each does nothing without a controller.
    void setAddress(int area, int templ, int item, int subField);
    void setAddressByName(int area, int templ, int item, const char* name);
    void setAddressByPath(int area, int templ, const char* path);
    // Component 0, 1 or 2 only (memory area, template, item).
    void setAreaIndex(int area);
    void setTemplateIndex(int templ);
    void setItemIndex(int item);

    // The controller's address and API; null without a controller.
    MemAddress* controllerAddress() const;
    RemoteMemAPI* memoryApi() const;

protected:
    // Gives up the controller without deleting it, for unbinding: remove the
    // observer's registrations, then hand the result to the factory's
    // destroyController.
    MemController* takeController();

private:
    MemController* m_controller = nullptr;
};

// The second base of every bound control: hears of changes.
class MemChangeObserver {
public:
    MemChangeObserver() = default;
    // Removes every registration of this observer from its registry.
    virtual ~MemChangeObserver();
    MemChangeObserver(const MemChangeObserver&) = delete;
    MemChangeObserver& operator=(const MemChangeObserver&) = delete;

    // Called by RemoteMemAPI, on the writing thread with the API lock held,
    // when a change matches a watched address. It must not register or
    // unregister observers, nor wait on a thread that may want the API lock.
    virtual void memoryChanged() = 0;

    // The API with which the observer is (or will be) registered.
    void setRegistry(RemoteMemAPI* registry) { m_registry = registry; }
    RemoteMemAPI* registry() const { return m_registry; }

private:
    RemoteMemAPI* m_registry = nullptr;
};

// One registration in RemoteMemAPI's observer list: the watched address
// (a controller's address object, not owned) and its observer (not owned).
class PairAdrObs {
public:
    PairAdrObs(MemAddress* watched, MemChangeObserver* observer) : m_watched(watched), m_observer(observer) {}
    virtual ~PairAdrObs();

    MemChangeObserver* observer() const { return m_observer; }
    // A copy of the watched address's current components and table.
    MemAddress address() const { return *m_watched; }
    // The watched object itself.
    const MemAddress* watched() const { return m_watched; }

private:
    MemAddress* m_watched;
    MemChangeObserver* m_observer;
};
