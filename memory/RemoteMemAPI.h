#pragma once

#include "memory/AddressTransTable.h"
#include "memory/DeviceLink.h"
#include "memory/MemAddress.h"
#include "memory/MemStore.h"
#include "memory/RangedValue.h"
#include "memory/SysExAddressMap.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <vector>

class MemChangeObserver;
class PairAdrObs;

// The one object through which the editor reads and changes the parameter
// memory (see MemStore for the areas and flags, MemAddress for addresses).
//
// Every memory operation runs under one recursive API lock and may be called
// from any thread. A write returns true only when it changed the stored
// value; it then, synchronously and under the lock, tells every observer
// whose watched address matches (in registration order), sets the
// file-edited flag for edits of areas 0 and 1 unless the API is busy, and,
// while the keyboard is online, sends an edit of the edit buffer (area 0) to
// the keyboard at once. Reads of an address that names nothing give the null
// record or an empty string; writes to it return false and trigger nothing.
//
// The keyboard link (ports, the SysEx encoder and decoder, the connection
// watcher) is a DeviceLink installed with setDeviceLink and reached only
// through the port and transfer operations below. Until one is installed the
// API has a null link: no ports, nothing sent, every transfer false. While no
// port is open nothing is sent and the transfers return false.
class RemoteMemAPI : public QObject {
    Q_OBJECT

public:
    // Builds the locks, the SysEx address map, the name table and the store
    // with areas 0..5, with the null device link. No port is open, the
    // keyboard counts as offline and the activation watch is armed.
    RemoteMemAPI();
    // Closes the ports (their input threads end), then frees the link, the
    // store, the observer list and the tables. Observers are not told.
    ~RemoteMemAPI() override;

    // --- Device link ---------------------------------------------------------

    // Closes the ports of the current link, then installs the given one (a
    // null pointer installs the null link). GUI thread, before or between
    // connections.
    void setDeviceLink(std::unique_ptr<DeviceLink> link);
    DeviceLink& deviceLink() { return *m_link; }
    // The SysEx address table the link's encoder and decoder translate with.
    SysExAddressMap* sysExMap() { return &m_sysExMap; }

    // --- Observers -------------------------------------------------------

    // Registers the observer for the address object (kept by pointer, not
    // copied: when its owner edits it in place, the registration follows).
    void addObserver(MemAddress* address, MemChangeObserver* observer);
    // Removes every registration of the observer.
    void removeObserver(MemChangeObserver* observer);
    // Removes every registration that watches this address object (its owner
    // is about to free it).
    void removeObserversOf(const MemAddress* address);
    // Tell the observers whose watched address has that area / area and
    // template / area, template and item / all four components. -1 matches
    // only -1; an observer is called once per matching registration.
    void notifyArea(int area);
    void notifyTemplate(int area, int templ);
    void notifyItem(int area, int templ, int item);
    void notifyAddress(const MemAddress& address);

    // --- Reads -----------------------------------------------------------

    // A copy of the ranged record (value, maximum, minimum, initial).
    RangedValue valueRange(const MemAddress& address) const;
    QString string(const MemAddress& address) const;
    int areaCount() const;
    // The area's bankAvailableFlag record itself, for the GUI thread; setting
    // it through RangedValue::setValue notifies nobody. For a missing area a
    // null record that no setValue can change.
    RangedValue& bankAvailableRange(int area);
    bool isOnline() const;
    bool isTransmitEnabled() const;
    // The busy counter is 0.
    bool isIdle() const;
    bool activationWatch() const { return m_activationWatch.load(); }
    bool isAutoSyncActive() const { return m_autoSyncActive; }
    bool isFileOpenPending() const { return m_fileOpenPending; }
    // The API's own name table (handed to the SysEx encoder).
    AddressTransTable* addressTable() { return &m_addressTable; }
    // The recursive API lock, for a caller that must make several operations
    // one step (switch transmission off, write a received value, switch it
    // on). Hold it only for such a step, never across the event loop.
    QRecursiveMutex* apiLock() { return &m_apiLock; }

    // --- Writes ----------------------------------------------------------

    // Writes an int parameter. When it changed: notifies the address; unless
    // the address is fileEditFlag or a bankAvailableFlag, sets fileEditFlag
    // for areas 0 and 1 while idle, and, while online with transmission on,
    // sends an area-0 edit to the keyboard (remembering a sent current
    // template number until the keyboard echoes it).
    bool setInt(const MemAddress& address, int value);
    // As setInt, but notifies, flags and sends even when the value is
    // unchanged. A value outside the parameter's range, or an address that
    // names no int parameter, is refused (false) and triggers nothing.
    bool setIntForced(const MemAddress& address, int value);
    // Writes a text parameter by the rules of setInt (the file name always
    // counts as changed; it and the other editor-only parameters are never
    // sent).
    bool setString(const MemAddress& address, const QString& text);
    // The isOnline flag; notifies its observers when it changed.
    bool setOnline(int value);
    // Sets the area's bankAvailableFlag; no notification, no flags.
    void setBankAvailable(int flag, int area);
    // Switches sending of edits to the keyboard on or off (the bank file
    // reader and the decoder switch it off while they write).
    void setTransmitEnabled(bool enabled);
    // Appends a memory area with bankAvailableFlag 1; returns its number.
    int appendArea();
    // The default template of new and initialised templates becomes template
    // 49 of area 8 with empty names and controlType 0.
    void refreshDefaultTemplate();
    void setActivationWatch(bool on) { m_activationWatch.store(on); }
    void setAutoSyncActive(bool on) { m_autoSyncActive = on; }
    void setFileOpenPending(bool on) { m_fileOpenPending = on; }
    // Busy counter +1 / -1 (not below 0). While above 0, writes and copies
    // do not set fileEditFlag: callers bracket loads, synchronisations,
    // resets and restores with it.
    void beginBusy();
    void endBusy();

    // --- Copies and exchanges --------------------------------------------
    // Each notifies the destination, sets the edit flags as stated and sends
    // only where stated; the flags and sends do not depend on whether the
    // store step changed anything.

    // Area `to` becomes a copy of `from` with bankAvailableFlag 1; notifies
    // area `to`; fileEditFlag when idle and `to` is 0 or 1; libraryEditFlag
    // when `to` is 5.
    void copyArea(int from, int to);
    // Notifies the destination template when it changed; flags as copyArea.
    bool copyTemplate(int fromArea, int fromIndex, int toArea, int toIndex);
    // Notifies B then A when changed; fileEditFlag when idle and both areas
    // are 0 or 1; libraryEditFlag when either is 5; while online, sends the
    // area-0 templates (B first).
    bool exchangeTemplates(int areaA, int indexA, int areaB, int indexB);
    // Notifies knob B then knob A when changed; fileEditFlag when idle and
    // both areas are 0 or 1; while online, sends the area-0 knobs (A first).
    bool exchangeKnobs(int areaA, int templateA, int knobA, int areaB, int templateB, int knobB);
    // The template becomes the default template; notifies it always; no flags.
    bool initializeTemplate(int area, int index);
    // Area 0 onto the library's area 5; notifies area 5; no flags.
    void copyEditToLibrary();
    // Area 5 onto area 0 while busy (so fileEditFlag stays).
    void restoreEditFromLibrary();
    // Before a bank file load: target -> area 6, area 0 -> area 7.
    void backupForLoad(int target);
    // After a failed load: area 6 -> target, area 7 -> area 0.
    void restoreAfterFailedLoad(int target);

    // --- Current template numbers sent to the keyboard --------------------

    // True (and the entry removed) when the number equals the oldest number
    // sent and not yet echoed: the keyboard's report is that echo.
    bool consumeSentTemplateNumber(int number);

    // --- Transfer state shared with the SysEx encoder and decoder ---------

    // Sends queued packets until one awaits the keyboard's answer, and
    // nothing while a packet sent before still awaits its answer (at most
    // one is ever under way); reports in the out flag whether the queue was
    // empty. False without an open port.
    bool flushSendQueue(bool* queueWasEmpty = nullptr);
    // What the packet sent last still awaits; nothing without an open port.
    AwaitedAnswer awaitedAnswer() const;
    // An answer of the keyboard's (an acknowledge, or a complete dump). True
    // when it is the awaited one: the wait ends and the queue is flushed
    // (queueWasEmpty and flushed as the flush reports them). Any other
    // answer is nobody's: false, nothing happens.
    bool takeAnswer(const AwaitedAnswer& answer, bool* queueWasEmpty = nullptr, bool* flushed = nullptr);
    // Area 0 becomes the stored templates (area 1); fileEditFlag := 1 when any
    // edit template differs from the default template; with send, the store
    // command goes to the keyboard and its result is returned (false without
    // an open port); without send, true.
    bool store(bool send);
    // The keyboard reports that its Store button was pressed. Its stored
    // templates became its edit templates; the editor's stored templates
    // follow only where its edit templates are the keyboard's:
    // - online, no transfer: area 0 becomes area 1 as with store(false);
    // - during a send: the keyboard stored an edit buffer the send had not
    //   written yet, or only partly, and the rest of the send goes on over
    //   it; so area 0 becomes area 1 and the store command follows the rest
    //   of the send (pending again if the send is cut), and the keyboard
    //   ends by storing the editor's edit templates, as the editor did;
    // - offline otherwise (a receive under way, or the editor holding a bank
    //   the keyboard has not been sent): area 1 stays; the report is kept
    //   for the receive (takeStoreReportedDuringReceive), which asks for the
    //   stored templates anew, or stores after the send it precedes.
    void storeReported();
    // A Store reported offline outside a send since the last requestAll;
    // cleared by the call.
    bool takeStoreReportedDuringReceive() { return m_storeReportedDuringReceive.exchange(false); }
    // The keyboard reports a change of its edit template `templ` (written
    // into area 0; `changed`: the memory took a new value). A bulk of that
    // template still queued or on its way to the keyboard would overwrite
    // the change there: the template goes once more, behind what is
    // queued, so that both sides end with the change. A change marks the
    // bank edited also while the API is busy (a synchronisation runs): it
    // is the user's own edit.
    void editReported(int templ, bool changed = true);
    // The keyboard's current template, the one its edits change: the last
    // number it reported or echoed on this connection; -1 before any (the
    // ports opened since).
    int keyboardTemplate() const { return m_keyboardTemplate.load(); }
    void noteKeyboardTemplate(int templ) { m_keyboardTemplate.store(templ); }
    // Work that follows the next successful sendAll. A store or empty bulk
    // that a send-all queued is pending again when the queue is cleared
    // before the send completed, so that a Retry sends it. Safe from any
    // thread.
    void setStorePending(bool on) { m_storePending.store(on); }
    void setEmptyBulkPending(bool on) { m_emptyBulkPending.store(on); }
    // Both belong to the templates they were marked for: a synchronisation
    // closed before its send, or another bank taking their place, drops
    // them, so that they never follow a send of other templates.
    void dropPendingSendWork()
    {
        m_storePending.store(false);
        m_emptyBulkPending.store(false);
    }
    bool isStorePending() const { return m_storePending.load(); }
    bool isEmptyBulkPending() const { return m_emptyBulkPending.load(); }
    // The send queue ran empty with no answer awaited: what a send-all
    // queued has gone out (called by the link with the completion).
    void noteSendCompleted();
    // A send-all / receive-all of the synchronisation is running.
    void setBulkTransmitting(bool on) { m_bulkTransmitting.store(on); }
    bool isBulkTransmitting() const { return m_bulkTransmitting.load(); }
    void setBulkReceiving(bool on) { m_bulkReceiving.store(on); }
    bool isBulkReceiving() const { return m_bulkReceiving.load(); }
    // Received bulk dumps are accepted only while set; true at start and
    // after each requestAll.
    bool isTransferActive() const { return m_transferActive.load(); }
    void clearTransferActive();
    // The decoder's counters of packets awaiting an acknowledge and of
    // expected bulk dumps; nothing while the input ports are closed.
    void notePendingAcknowledge();
    void noteExpectedBulk();
    void resetPendingAcknowledges();
    void resetExpectedBulks();
    // Packets dropped from the send queue will never be answered: their
    // acknowledges and bulk dumps come off the decoder's counters.
    void forgetAwaitedAnswers(int acknowledges, int bulks);

    // --- Keyboard ports and transfers --------------------------------------

    // Closes all ports, then opens the watcher's and the decoder's input
    // ports and the output port; true when all opened.
    bool openPorts(int watcherPort, int decoderPort, int outputPort);
    bool openInputPorts(int watcherPort, int decoderPort);
    bool openOutputPort(int outputPort);
    // Closes every port and deletes the encoder, the decoder and the watcher.
    void closePorts();
    // "index;name" per system MIDI port, read afresh on each call.
    QStringList inputPortNames() const;
    QStringList outputPortNames() const;
    // Requests the keyboard's stored templates and bank-edited flag (with
    // the edit buffer: also its current template number and edit templates).
    bool requestAll(bool withEditBuffer);
    // Before the fetch that precedes a send of the editor's bank: while the
    // keyboard's current template is not known yet (nothing named it since
    // the ports opened), the editor's goes to the keyboard now rather than
    // after the edit templates, so that what the user changes on the
    // keyboard meanwhile lands in a template both sides know. Its queue
    // running empty ends a transmission: call it before the transfer
    // starts. False without an output.
    bool sendCurrentTemplateIfUnknown();
    // Sends area 0's templates and current template number (and, unless
    // editOnly, area 1's templates), then a pending store and empty bulk.
    bool sendAll(bool editOnly);
    bool sendEmptyBulk();
    // Sends the template's items one by one as parameter changes.
    bool sendTemplateItems(int area, int templ);
    // Drops every message queued for the keyboard.
    void clearSendQueue();

signals:
    // Every expected bulk dump of a receive-all has arrived (input thread).
    void completeBulkReceive();
    // The send queue ran empty with no answer awaited (GUI or input thread).
    void completeBulkTransmit();
    // A current template number came from the keyboard (input thread).
    void notifiedCurrentTemplateNumber();
    // Active Sensing arrived while offline with the watch armed (input thread).
    void portActivated();

private:
    template <typename Match> void notifyMatching(Match match);
    // Notification, flags and sending after an int write (setInt, setIntForced).
    void afterIntWrite(const MemAddress& address, int value);
    void setFileEdited();
    void setLibraryEdited();
    // An area-0 edit goes to the keyboard: online, transmission on, output open.
    bool sendsEdit(const MemAddress& address) const;
    // Forgets the sent current template numbers and the keyboard's current
    // template: called whenever the keyboard's ports are opened or closed,
    // since no echo can come for numbers sent over a connection that is
    // gone, and the keyboard now there may be another one.
    void clearSentTemplateNumbers();

    mutable QMutex m_sentLock;
    QList<int> m_sentTemplateNumbers;
    mutable QRecursiveMutex m_apiLock;
    SysExAddressMap m_sysExMap;
    AddressTransTable m_addressTable;
    std::vector<std::unique_ptr<PairAdrObs>> m_observers;
    std::unique_ptr<MemStore> m_store;
    RangedValue m_missingArea;

    std::unique_ptr<DeviceLink> m_link;

    std::atomic<bool> m_transferActive {true};
    QMutex m_transferLock;
    std::atomic<bool> m_activationWatch {true};
    bool m_autoSyncActive = false;
    bool m_fileOpenPending = false;
    std::atomic<bool> m_bulkTransmitting {false};
    std::atomic<bool> m_bulkReceiving {false};
    mutable QMutex m_busyLock;
    int m_busyCount = 0;
    // Written on the GUI thread and, when a send is cut, wherever the queue
    // is cleared; read where a send-all runs.
    std::atomic<bool> m_emptyBulkPending {false};
    std::atomic<bool> m_storePending {false};
    // Input thread: Store pressed on the keyboard offline outside a send.
    std::atomic<bool> m_storeReportedDuringReceive {false};
    std::atomic<int> m_keyboardTemplate {-1};
    // Queued by a send-all that has not completed yet.
    std::atomic<bool> m_emptyBulkQueued {false};
    std::atomic<bool> m_storeQueued {false};
};
