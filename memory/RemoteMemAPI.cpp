/*
 * Puts locking, notification and sending around a MemStore. A write takes the API lock, changes
 * the store, calls the observers whose watched address matches, may mark the file as edited and
 * may then hand the change to the device link. The API lock has to be recursive, because these
 * operations call one another and observers run while it is held. The busy count and the sent
 * template numbers have locks of their own, taken alone or inside the API lock, and that order
 * must be kept. Raising the busy count keeps internal copies from marking the file as edited.
 */
#include "memory/RemoteMemAPI.h"

#include "memory/MemController.h"

#include <QMutexLocker>

#include <algorithm>

namespace {
const MemAddress& fileEditFlagAddress()
{
    // Built once, on first use, so it does not depend on the order in which globals of other files
    // are initialised.
    static const MemAddress address(MemAddress::FileEditFlag);
    return address;
}

const MemAddress& libraryEditFlagAddress()
{
    static const MemAddress address(MemAddress::LibraryEditFlag);
    return address;
}
} // namespace

// The null link stands in until a real one is set, so m_link can be called without a null test.
RemoteMemAPI::RemoteMemAPI() : m_store(std::make_unique<MemStore>()), m_link(std::make_unique<NullDeviceLink>()) {}

RemoteMemAPI::~RemoteMemAPI()
{
    // The ports close first so that the input threads have ended before the store and the observer
    // list they may use are destroyed.
    closePorts();
    m_link.reset();
    m_store.reset();
    m_observers.clear();
}

void RemoteMemAPI::setDeviceLink(std::unique_ptr<DeviceLink> link)
{
    closePorts();
    if (!link)
        link = std::make_unique<NullDeviceLink>();
    // The old link goes outside the API lock: its ports are closed, so no
    // input thread of it can be waiting for the lock, but its destructor may
    // still join threads.
    std::unique_ptr<DeviceLink> old;
    {
        QMutexLocker locker(&m_apiLock);
        old = std::move(m_link);
        m_link = std::move(link);
    }
}

// --- Observers -----------------------------------------------------------

void RemoteMemAPI::addObserver(MemAddress* address, MemChangeObserver* observer)
{
    // Duplicates are not filtered: the same observer may watch several addresses, and each entry
    // brings its own call. The address object must live until its entry is removed.
    QMutexLocker locker(&m_apiLock);
    m_observers.push_back(std::make_unique<PairAdrObs>(address, observer));
}

void RemoteMemAPI::removeObserver(MemChangeObserver* observer)
{
    // Notifications hold this lock throughout, so once this returns no other thread is still
    // inside the observer's memoryChanged on behalf of this API.
    QMutexLocker locker(&m_apiLock);
    m_observers.erase(
        std::remove_if(m_observers.begin(), m_observers.end(),
                       [observer](const std::unique_ptr<PairAdrObs>& pair) { return pair->observer() == observer; }),
        m_observers.end());
}

void RemoteMemAPI::removeObserversOf(const MemAddress* address)
{
    // Entries are matched by the address object, not by its components, so another controller
    // bound to the same parameter keeps its registration.
    QMutexLocker locker(&m_apiLock);
    m_observers.erase(
        std::remove_if(m_observers.begin(), m_observers.end(),
                       [address](const std::unique_ptr<PairAdrObs>& pair) { return pair->watched() == address; }),
        m_observers.end());
}

template <typename Match> void RemoteMemAPI::notifyMatching(Match match)
{
    QMutexLocker locker(&m_apiLock);
    // Walked by index and re-measured each step, so that an observer which
    // breaks the rule and changes the list cannot make the walk read freed
    // entries.
    for (size_t index = 0; index < m_observers.size(); ++index) {
        const PairAdrObs& pair = *m_observers[index];
        // Reads the watched object as it is now, so an address edited after registration is
        // matched at its new place.
        if (match(*pair.watched()))
            pair.observer()->memoryChanged();
    }
}

void RemoteMemAPI::notifyArea(int area)
{
    notifyMatching([area](const MemAddress& watched) { return watched.area() == area; });
}

void RemoteMemAPI::notifyTemplate(int area, int templ)
{
    // notifyTemplate(0, 7) reaches the observers of any parameter of template 7 but not one of the
    // current template number, whose template component is 52.
    notifyMatching(
        [area, templ](const MemAddress& watched) { return watched.area() == area && watched.templ() == templ; });
}

void RemoteMemAPI::notifyItem(int area, int templ, int item)
{
    // The sub-field is left open, so one notice reaches the observers of all fields of a knob.
    notifyMatching([area, templ, item](const MemAddress& watched) {
        return watched.area() == area && watched.templ() == templ && watched.item() == item;
    });
}

void RemoteMemAPI::notifyAddress(const MemAddress& address)
{
    notifyMatching([&address](const MemAddress& watched) { return watched == address; });
}

// --- Reads ---------------------------------------------------------------

RangedValue RemoteMemAPI::valueRange(const MemAddress& address) const
{
    // The record is returned by copy, so its value and bounds belong together even after the lock
    // is released.
    QMutexLocker locker(&m_apiLock);
    return m_store->valueRange(address);
}

QString RemoteMemAPI::string(const MemAddress& address) const
{
    QMutexLocker locker(&m_apiLock);
    return m_store->string(address);
}

int RemoteMemAPI::areaCount() const
{
    QMutexLocker locker(&m_apiLock);
    return m_store->areaCount();
}

RangedValue& RemoteMemAPI::bankAvailableRange(int area)
{
    QMutexLocker locker(&m_apiLock);
    if (MemArea* target = m_store->area(area))
        return target->bankAvailableRange();
    // Reset on each miss, because an earlier caller got a non-const reference to this record and
    // may have changed it.
    m_missingArea = RangedValue();
    return m_missingArea;
}

bool RemoteMemAPI::isOnline() const
{
    QMutexLocker locker(&m_apiLock);
    return m_store->isOnline();
}

bool RemoteMemAPI::isTransmitEnabled() const
{
    QMutexLocker locker(&m_apiLock);
    return m_store->isTransmitEnabled();
}

bool RemoteMemAPI::isIdle() const
{
    QMutexLocker locker(&m_busyLock);
    return m_busyCount == 0;
}

// --- Writes --------------------------------------------------------------

bool RemoteMemAPI::sendsEdit(const MemAddress& address) const
{
    // Takes no lock itself; the callers hold the API lock. Writes to the stored templates fail the
    // edit-area test and therefore stay local.
    return m_store->isOnline() && m_store->isTransmitEnabled() && address.isEditArea() && m_link->hasOutput();
}

void RemoteMemAPI::setFileEdited()
{
    // Goes through setInt, so observers of the flag hear of it only when it changes from 0 to 1;
    // repeated calls cost nothing further.
    setInt(fileEditFlagAddress(), 1);
}

void RemoteMemAPI::setLibraryEdited()
{
    setInt(libraryEditFlagAddress(), 1);
}

void RemoteMemAPI::afterIntWrite(const MemAddress& address, int value)
{
    notifyAddress(address);
    // These two flags are bookkeeping: they neither count as an edit of the file nor go to the
    // keyboard. setFileEdited itself comes back to this point through setInt.
    if (address.isFileEditFlag() || address.isBankAvailableFlag())
        return;
    if (address.isEditOrStoredArea() && isIdle())
        setFileEdited();
    if (sendsEdit(address)) {
        if (address.isCurrentTemplateNumber()) {
            // The number is noted before the send, so that an echo arriving at once on an input
            // thread already finds it in the list.
            QMutexLocker sentLocker(&m_sentLock);
            m_sentTemplateNumbers.append(value);
        }
        // Live edits are fire-and-forget: the result of the send is not looked at.
        m_link->sendValue(address, value);
    }
}

bool RemoteMemAPI::setInt(const MemAddress& address, int value)
{
    // Held over the store and all that follows, so observers and the link see writes in the order
    // in which they were stored.
    QMutexLocker locker(&m_apiLock);
    // An equal value stops here, which also ends the circle when an observer writes back the value
    // it has just read.
    if (!m_store->setInt(address, value))
        return false;
    afterIntWrite(address, value);
    return true;
}

bool RemoteMemAPI::setIntForced(const MemAddress& address, int value)
{
    QMutexLocker locker(&m_apiLock);
    // The forced steps run only for a value the parameter can hold, so an
    // out-of-range value never reaches the observers or the keyboard.
    const RangedValue* record = m_store->findRange(address);
    if (!record || !record->inRange(value))
        return false;
    // The result is ignored on purpose of the forced write: an equal value is still notified and,
    // where the conditions hold, sent.
    m_store->setInt(address, value);
    afterIntWrite(address, value);
    return true;
}

bool RemoteMemAPI::setString(const MemAddress& address, const QString& text)
{
    QMutexLocker locker(&m_apiLock);
    if (!m_store->setString(address, text))
        return false;
    notifyAddress(address);
    // The file name is written through this method as well; the memory-area test keeps a new name
    // from marking the file as edited.
    if (address.isMemoryArea() && address.isEditOrStoredArea() && isIdle())
        setFileEdited();
    // A local parameter is still notified and still marks the file; only the send is left out.
    if (sendsEdit(address) && !address.isLocalParameter())
        m_link->sendText(address, text);
    return true;
}

bool RemoteMemAPI::setOnline(int value)
{
    QMutexLocker locker(&m_apiLock);
    // The flag's range is 0..1, so setOnline(2) is refused just like the state already held.
    if (!m_store->setOnline(value))
        return false;
    notifyAddress(MemAddress(MemAddress::OnlineFlag));
    return true;
}

void RemoteMemAPI::setBankAvailable(int flag, int area)
{
    QMutexLocker locker(&m_apiLock);
    // Unlike setInt at the flag's address, this notifies no observer.
    if (MemArea* target = m_store->area(area))
        target->setBankAvailable(flag);
}

void RemoteMemAPI::setTransmitEnabled(bool enabled)
{
    QMutexLocker locker(&m_apiLock);
    m_store->setTransmitEnabled(enabled);
}

int RemoteMemAPI::appendArea()
{
    QMutexLocker locker(&m_apiLock);
    return m_store->appendArea();
}

void RemoteMemAPI::refreshDefaultTemplate()
{
    QMutexLocker locker(&m_apiLock);
    m_store->refreshDefaultTemplate();
}

void RemoteMemAPI::beginBusy()
{
    QMutexLocker locker(&m_busyLock);
    // A count rather than a flag, so that busy sections can nest: an inner one goes from 1 to 2
    // and back to 1, and the outer one is still busy.
    ++m_busyCount;
}

void RemoteMemAPI::endBusy()
{
    QMutexLocker locker(&m_busyLock);
    // An unmatched call leaves 0; a negative count would make isIdle false with no work going on.
    if (m_busyCount > 0)
        --m_busyCount;
}

// --- Copies and exchanges ------------------------------------------------

void RemoteMemAPI::copyArea(int from, int to)
{
    QMutexLocker locker(&m_apiLock);
    m_store->copyArea(from, to);
    // The store does not report whether the copy changed anything, so observers re-read and the
    // edited flags are set in either case.
    notifyArea(to);
    if (MemAddress::isEditOrStoredArea(to) && isIdle())
        setFileEdited();
    if (to == MemAddress::LibraryArea)
        setLibraryEdited();
}

bool RemoteMemAPI::copyTemplate(int fromArea, int fromIndex, int toArea, int toIndex)
{
    QMutexLocker locker(&m_apiLock);
    const bool changed = m_store->copyTemplate(fromArea, fromIndex, toArea, toIndex);
    // Only the notification depends on a change; copying an equal template still marks the file or
    // the library as edited.
    if (changed)
        notifyTemplate(toArea, toIndex);
    if (MemAddress::isEditOrStoredArea(toArea) && isIdle())
        setFileEdited();
    if (toArea == MemAddress::LibraryArea)
        setLibraryEdited();
    return changed;
}

bool RemoteMemAPI::exchangeTemplates(int areaA, int indexA, int areaB, int indexB)
{
    QMutexLocker locker(&m_apiLock);
    const bool changed = m_store->exchangeTemplates(areaA, indexA, areaB, indexB);
    if (changed) {
        notifyTemplate(areaB, indexB);
        notifyTemplate(areaA, indexA);
    }
    // Both sides must belong to the file: an exchange between areas 0 and 5 sets the library flag
    // alone.
    if (MemAddress::isEditOrStoredArea(areaA) && MemAddress::isEditOrStoredArea(areaB) && isIdle())
        setFileEdited();
    if (areaA == MemAddress::LibraryArea || areaB == MemAddress::LibraryArea)
        setLibraryEdited();
    // Does not go through sendsEdit, so transmitEnabled has no say here, and the templates are
    // sent even when they were equal. When both lie in the edit buffer, both are sent.
    if (m_store->isOnline() && m_link->hasOutput()) {
        if (areaB == MemAddress::EditArea)
            m_link->sendTemplate(MemAddress::EditArea, indexB);
        if (areaA == MemAddress::EditArea)
            m_link->sendTemplate(MemAddress::EditArea, indexA);
    }
    return changed;
}

bool RemoteMemAPI::exchangeKnobs(int areaA, int templateA, int knobA, int areaB, int templateB, int knobB)
{
    QMutexLocker locker(&m_apiLock);
    const bool changed = m_store->swapKnobs(areaA, templateA, knobA, areaB, templateB, knobB);
    if (changed) {
        notifyItem(areaB, templateB, knobB);
        notifyItem(areaA, templateA, knobA);
    }
    if (MemAddress::isEditOrStoredArea(areaA) && MemAddress::isEditOrStoredArea(areaB) && isIdle())
        setFileEdited();
    // Only a knob in the edit buffer is sent: exchanging a knob of area 0 with one of area 1 sends
    // one knob, and two knobs of area 0 send two.
    if (m_store->isOnline() && m_link->hasOutput()) {
        if (areaA == MemAddress::EditArea)
            m_link->sendKnob(MemAddress::EditArea, templateA, knobA);
        if (areaB == MemAddress::EditArea)
            m_link->sendKnob(MemAddress::EditArea, templateB, knobB);
    }
    return changed;
}

bool RemoteMemAPI::initializeTemplate(int area, int index)
{
    QMutexLocker locker(&m_apiLock);
    const bool changed = m_store->initializeTemplate(area, index);
    // Observers re-read even when the template was already the default. The edited flag and the
    // keyboard are not touched here.
    notifyTemplate(area, index);
    return changed;
}

void RemoteMemAPI::copyEditToLibrary()
{
    QMutexLocker locker(&m_apiLock);
    // Calls the store directly, because this class's copyArea would mark the library as edited
    // when it is the target.
    m_store->copyArea(MemAddress::EditArea, MemAddress::LibraryArea);
    notifyArea(MemAddress::LibraryArea);
}

void RemoteMemAPI::restoreEditFromLibrary()
{
    QMutexLocker locker(&m_apiLock);
    // The busy count keeps copyArea from marking the file as edited when it writes the edit
    // buffer.
    beginBusy();
    copyArea(MemAddress::LibraryArea, MemAddress::EditArea);
    endBusy();
}

void RemoteMemAPI::backupForLoad(int target)
{
    // Keeps other writers out between the two copies, so both backups show the same moment. The
    // backup areas must have been appended before, since a copy into an area that does not exist
    // does nothing.
    QMutexLocker locker(&m_apiLock);
    copyArea(target, MemAddress::LoadTargetBackupArea);
    copyArea(MemAddress::EditArea, MemAddress::EditBufferBackupArea);
}

void RemoteMemAPI::restoreAfterFailedLoad(int target)
{
    QMutexLocker locker(&m_apiLock);
    // copyArea marks the file as edited when it writes the edit buffer, unless the caller has
    // raised the busy count around this call.
    copyArea(MemAddress::LoadTargetBackupArea, target);
    copyArea(MemAddress::EditBufferBackupArea, MemAddress::EditArea);
}

// --- Sent current template numbers ---------------------------------------

bool RemoteMemAPI::consumeSentTemplateNumber(int number)
{
    QMutexLocker locker(&m_sentLock);
    // Only the oldest number is compared. With 3 and 7 sent, a report of 3 is consumed and leaves
    // 7; a report of 5 then returns false and 7 stays.
    if (m_sentTemplateNumbers.isEmpty() || m_sentTemplateNumbers.first() != number)
        return false;
    m_sentTemplateNumbers.removeFirst();
    return true;
}

void RemoteMemAPI::clearSentTemplateNumbers()
{
    QMutexLocker locker(&m_sentLock);
    m_sentTemplateNumbers.clear();
    // -1 means that the keyboard's template is unknown, which makes sendCurrentTemplateIfUnknown
    // send again.
    m_keyboardTemplate.store(-1);
}

// --- Transfer state --------------------------------------------------------

bool RemoteMemAPI::flushSendQueue(bool* queueWasEmpty)
{
    QMutexLocker locker(&m_apiLock);
    // Without an output queueWasEmpty is not written, so the caller has to give it a starting
    // value.
    return m_link->hasOutput() ? m_link->flush(queueWasEmpty) : false;
}

AwaitedAnswer RemoteMemAPI::awaitedAnswer() const
{
    QMutexLocker locker(&m_apiLock);
    return m_link->hasOutput() ? m_link->awaitedAnswer() : AwaitedAnswer();
}

bool RemoteMemAPI::takeAnswer(const AwaitedAnswer& answer, bool* queueWasEmpty, bool* flushed)
{
    QMutexLocker locker(&m_apiLock);
    return m_link->hasOutput() && m_link->takeAnswer(answer, queueWasEmpty, flushed);
}

bool RemoteMemAPI::store(bool send)
{
    QMutexLocker locker(&m_apiLock);
    // Keeps the copy from marking the file; the loop below decides that by the content instead.
    beginBusy();
    copyArea(MemAddress::EditArea, MemAddress::StoredArea);
    endBusy();

    // Built afresh, so it follows the factory bank as it is now and not as it was at the last
    // refresh.
    const TemplateRecord defaults = m_store->buildDefaultTemplate();
    const MemArea* editBuffer = m_store->area(MemAddress::EditArea);
    for (int index = 0; index < MemAddress::TemplateCount; ++index) {
        // Neither pointer can be null: the constructor makes area 0, and index stays within 0..49.
        // A single template that differs from the default is enough, so a bank of defaults leaves
        // the flag alone.
        if (*editBuffer->templateFor(MemAddress(MemAddress::EditArea, index)) != defaults) {
            setFileEdited();
            break;
        }
    }
    if (!send)
        return true;
    // False here concerns the command only; the copy in memory has already been made.
    return m_link->hasOutput() ? m_link->sendStoreCommand() : false;
}

void RemoteMemAPI::storeReported()
{
    QMutexLocker locker(&m_apiLock);
    if (isBulkTransmitting() && m_link->hasOutput()) {
        store(false);
        // Set before the command is queued: clearSendQueue runs without the API lock and turns
        // this mark into a pending store if it drops the queue.
        m_storeQueued = true;
        m_link->sendStoreCommand();
    } else if (m_store->isOnline()) {
        store(false);
    } else {
        // While offline the report is only noted and nothing is copied; requestAll clears the note
        // when a new receive starts.
        m_storeReportedDuringReceive = true;
    }
}

void RemoteMemAPI::editReported(int templ, bool changed)
{
    QMutexLocker locker(&m_apiLock);
    if (changed)
        setFileEdited();
    if (m_link->hasOutput())
        m_link->resendTemplateIfQueued(MemAddress::EditArea, templ);
}

void RemoteMemAPI::clearTransferActive()
{
    // The flag is atomic and can be read without a lock; taking the lock makes the change wait for
    // whoever holds it.
    QMutexLocker locker(&m_transferLock);
    m_transferActive.store(false);
}

// The counters live with the decoder: nothing happens while the inputs are
// closed.
void RemoteMemAPI::notePendingAcknowledge()
{
    if (m_link->hasInputs())
        m_link->notePendingAcknowledge();
}

void RemoteMemAPI::noteExpectedBulk()
{
    if (m_link->hasInputs())
        m_link->noteExpectedBulk();
}

void RemoteMemAPI::resetPendingAcknowledges()
{
    if (m_link->hasInputs())
        m_link->resetPendingAcknowledges();
}

void RemoteMemAPI::resetExpectedBulks()
{
    if (m_link->hasInputs())
        m_link->resetExpectedBulks();
}

void RemoteMemAPI::forgetAwaitedAnswers(int acknowledges, int bulks)
{
    if (m_link->hasInputs())
        m_link->forgetAwaitedAnswers(acknowledges, bulks);
}

// --- Ports -----------------------------------------------------------------
// Input ports are opened and closed without the API lock: closing waits for
// the input push threads to end, and such a thread may itself be waiting for
// the lock. The link sets and clears its endpoints under the lock; the output
// port, which has no push thread, it opens under the lock as a whole.

bool RemoteMemAPI::openPorts(int watcherPort, int decoderPort, int outputPort)
{
    closePorts();
    // The output is tried only after the inputs have opened. If it then fails, the result is false
    // and the inputs stay open until closePorts.
    const bool opened = openInputPorts(watcherPort, decoderPort) && openOutputPort(outputPort);
    clearSentTemplateNumbers();
    return opened;
}

bool RemoteMemAPI::openInputPorts(int watcherPort, int decoderPort)
{
    {
        QMutexLocker locker(&m_apiLock);
        if (m_link->hasInputs())
            return false;
    }
    return m_link->openInputPorts(watcherPort, decoderPort);
}

bool RemoteMemAPI::openOutputPort(int outputPort)
{
    {
        QMutexLocker locker(&m_apiLock);
        if (m_link->hasOutput())
            return false;
    }
    return m_link->openOutputPort(outputPort);
}

void RemoteMemAPI::closePorts()
{
    m_link->closePorts();
    // Cleared after the ports have closed, when no input thread is left that could note a keyboard
    // template again.
    clearSentTemplateNumbers();
}

QStringList RemoteMemAPI::inputPortNames() const
{
    return m_link->inputPortNames();
}

QStringList RemoteMemAPI::outputPortNames() const
{
    return m_link->outputPortNames();
}

// --- Transfers ---------------------------------------------------------------
// Each holds the API lock throughout and is refused at once, without any
// other effect, while no output is open.

bool RemoteMemAPI::requestAll(bool withEditBuffer)
{
    QMutexLocker locker(&m_apiLock);
    if (!m_link->hasOutput())
        return false;
    // Both marks are set before the request goes out, so a report that arrives right after it is
    // not wiped. m_transferActive then stays true until clearTransferActive, even if the request
    // fails.
    m_storeReportedDuringReceive = false;
    m_transferActive.store(true);
    return m_link->requestAll(withEditBuffer);
}

bool RemoteMemAPI::sendCurrentTemplateIfUnknown()
{
    QMutexLocker locker(&m_apiLock);
    if (!m_link->hasOutput())
        return false;
    // The keyboard's template is already known, so there is nothing to send and this counts as
    // success.
    if (keyboardTemplate() >= 0)
        return true;
    // Not kept as a sent number: its echo, taken as a report, changes
    // nothing and tells the decoder the keyboard's current template.
    const MemAddress current(MemAddress::EditArea, MemAddress::CurrentTemplateNumber);
    return m_link->sendValue(current, m_store->valueRange(current).value());
}

// A pending step that did not run stays pending for the next send-all.
bool RemoteMemAPI::sendAll(bool editOnly)
{
    QMutexLocker locker(&m_apiLock);
    if (!m_link->hasOutput())
        return false;
    bool result = m_link->sendAll(editOnly);
    // A store is pending when clearSendQueue dropped it earlier. Once tried it is no longer
    // pending, whatever its result.
    if (result && m_storePending) {
        m_storeQueued = true;
        result = store(true);
        m_storePending = false;
    }
    // result now includes the store step: if that failed, the empty bulk is not tried and stays
    // pending.
    if (result && m_emptyBulkPending) {
        m_emptyBulkQueued = true;
        result = sendEmptyBulk();
        m_emptyBulkPending = false;
    }
    return result;
}

void RemoteMemAPI::noteSendCompleted()
{
    // What was queued has gone out, so a later clearSendQueue must not make it pending again.
    m_storeQueued = false;
    m_emptyBulkQueued = false;
}

bool RemoteMemAPI::sendEmptyBulk()
{
    QMutexLocker locker(&m_apiLock);
    if (!m_link->hasOutput())
        return false;
    return m_link->sendEmptyBulk();
}

bool RemoteMemAPI::sendTemplateItems(int area, int templ)
{
    QMutexLocker locker(&m_apiLock);
    if (!m_link->hasOutput())
        return false;
    return m_link->sendTemplateItems(area, templ);
}

// Without the API lock: the link's own lock guards its queue. A store or
// empty bulk dropped with it never reached the keyboard: it is pending again.
void RemoteMemAPI::clearSendQueue()
{
    m_link->clearQueue();
    // exchange reads and clears the mark in one atomic step, so two threads cannot both act on it.
    // A dropped store thus goes from queued to pending and is repeated by the next successful
    // sendAll.
    if (m_storeQueued.exchange(false))
        m_storePending = true;
    if (m_emptyBulkQueued.exchange(false))
        m_emptyBulkPending = true;
}
