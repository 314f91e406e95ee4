#include "AutoSync.h"

#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"
#include "shell/EditorMainWindow.h"
#include "ui/InterfaceUtilities.h"
#include "widgets/CSimpleNotifier.h"
#include "widgets/IdleButtonFace.h"

#include <QApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QTimerEvent>
#include <QVector>

namespace {

const QString ReceivingText = QStringLiteral("Receiving");
const QString SendingText = QStringLiteral("Sending");

// Where the port pull-down opens.
const QPoint PortPopupAnchor(89, 167);

// Every parameter of the edit buffer's templates: name, control type and
// instrument, and the four fields of each knob.
const QVector<MemAddress>& editBufferParameters()
{
    static const QVector<MemAddress> addresses = [] {
        QVector<MemAddress> all;
        for (int t = 0; t < MemAddress::TemplateCount; ++t) {
            for (int item : {MemAddress::TemplateName, MemAddress::ControlType, MemAddress::ZpxiName})
                all.append(MemAddress(MemAddress::EditArea, t, item));
            for (int knob = 0; knob < MemAddress::KnobCount; ++knob)
                for (int field : {MemAddress::DisplayName, MemAddress::CcNumber, MemAddress::DisplayFormat,
                                  MemAddress::RemoteNumber})
                    all.append(MemAddress(MemAddress::EditArea, t, knob, field));
        }
        return all;
    }();
    return addresses;
}

struct ParameterValue {
    int number = 0;
    QString text;
    bool operator==(const ParameterValue& other) const { return number == other.number && text == other.text; }
    bool operator!=(const ParameterValue& other) const { return !(*this == other); }
};

ParameterValue readParameter(const RemoteMemAPI& api, const MemAddress& address)
{
    ParameterValue value;
    if (address.isTextParameter())
        value.text = api.string(address);
    else
        value.number = api.valueRange(address).value();
    return value;
}

} // namespace

// The keyboard reports its changes of the edit buffer while its templates
// are being received, and they are written into the editor's edit buffer
// (area 0) at once, while the received templates wait in area 3. A template
// dumped before such a change would undo it when area 3 is copied over
// area 0, so the changes are taken over again after that copy.
//
// The keyboard's changes land on the editor's current template, which is the
// keyboard's own only once the keyboard has reported its current template
// number; every edit template is dumped after that report, so changes made
// before it are in the dumps already. The watch therefore takes a picture
// of the edit buffer at the first report (on the input thread, before any
// later message is decoded) and, at the end, takes over what differs from
// that picture.
class AutoSync::KeyboardEditWatch {
public:
    // Input thread, at each current template number the keyboard reports.
    void takePictureOnce(const RemoteMemAPI& api)
    {
        QMutexLocker locker(&m_mutex);
        if (m_taken)
            return;
        const QVector<MemAddress>& addresses = editBufferParameters();
        m_picture.reserve(addresses.size());
        for (const MemAddress& address : addresses)
            m_picture.append(readParameter(api, address));
        m_taken = true;
    }

    struct Change {
        MemAddress address;
        ParameterValue value;
    };
    // GUI thread, once the receive is complete and before area 3 is copied.
    QVector<Change> keyboardChanges(const RemoteMemAPI& api)
    {
        QMutexLocker locker(&m_mutex);
        QVector<Change> changes;
        if (!m_taken)
            return changes;
        const QVector<MemAddress>& addresses = editBufferParameters();
        for (int i = 0; i < addresses.size(); ++i) {
            const ParameterValue now = readParameter(api, addresses.at(i));
            if (now != m_picture.at(i))
                changes.append({addresses.at(i), now});
        }
        return changes;
    }

private:
    QMutex m_mutex;
    bool m_taken = false;
    QVector<ParameterValue> m_picture;
};

AutoSync::AutoSync(EditorMainWindow* window, bool send, bool edit)
    : EditorOverlap(window)
    , m_sendMode(send)
    , m_editOnly(edit)
{
    setupUi(this);
    adoptForm();

    m_fileEditNotifier = new CSimpleNotifier(QStringLiteral("fileEditFlag"), this);
    bindMemProxies(m_mainWindow->memControllerFactory(), this);

    lblAnimation->hide();
    txtMessage->hide();
    lblError->hide();
    btnRetry->hide();
    // While a transfer runs, and Start without a port, the buttons are
    // hidden; their places show them greyed rather than empty.
    new IdleButtonFace({btnStart, btnRetry});
    new IdleButtonFace({btnCancel});
    new IdleButtonFace({btnClose});

    m_portIndex = readPortChoice(&m_portNames);
    showPortName(txtMidiPort, m_portNames.value(m_portIndex));
    if (m_portIndex == 0)
        btnStart->hide();

    connect(btnMidiPort, &QAbstractButton::clicked, this, &AutoSync::popupMidiPort);
    connect(btnStart, &QAbstractButton::clicked, this, &AutoSync::start);
    connect(btnRetry, &QAbstractButton::clicked, this, &AutoSync::start);

    addShortcut(QStringLiteral("Return"), &AutoSync::emulateStartPressing);
    addShortcut(QStringLiteral("Enter"), &AutoSync::emulateStartPressing);
    addShortcut(QStringLiteral("Escape"), &AutoSync::emulateClosePressing);
}

AutoSync::~AutoSync()
{
    stopEditWatch();
    // Deleted with the main window while a transfer still ran.
    if (m_timeoutTimer != 0)
        QApplication::restoreOverrideCursor();
}

void AutoSync::stopEditWatch()
{
    if (m_editWatchConnection)
        disconnect(m_editWatchConnection);
    m_editWatchConnection = QMetaObject::Connection();
}

void AutoSync::setTimeOuts(int receiveMs, int sendMs)
{
    m_receiveTimeoutMs = receiveMs;
    m_sendTimeoutMs = sendMs;
}

void AutoSync::startUnlessFailed()
{
    if (!m_failed)
        start();
}

void AutoSync::start()
{
    // A closed overlay waits only for its deletion: a late click of its
    // animated button or a late sign of the keyboard starts nothing.
    if (m_timeoutTimer != 0 || isHidden())
        return;

    m_mainWindow->selectPort(m_portIndex);
    const bool portsNotOpened = m_portIndex > 0 && !m_mainWindow->arePortsOpen();

    lblAnimation->setPixmap(QPixmap());
    lblAnimation->show();
    txtMessage->setText(QString());
    txtMessage->show();
    lblError->hide();
    btnClose->hide();
    btnMidiPort->hide();
    btnStart->hide();
    btnRetry->hide();
    btnCancel->hide();

    beginBusy();
    m_stripe.start(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);

    if (m_memApi->bankAvailableRange(2).value() != 0 || m_memApi->bankAvailableRange(3).value() != 0)
        startSend(m_editOnly);
    else
        startReceive();
    // Without ports the transfer has failed at once. The user learns why
    // now, not when this overlay goes: by then a later Retry may have
    // opened the keyboard, and the message would be untrue.
    if (portsNotOpened)
        reportPortsNotOpened();
}

void AutoSync::reportPortsNotOpened()
{
    EditorOverlap* error = m_mainWindow->showPortOpenErrorNow(m_portNames.value(m_portIndex));
    // Its Escape would clash with this overlay's keys: they wait until the
    // error is gone.
    disableShortcut();
    connect(error, &QObject::destroyed, this, &AutoSync::enableShortcut);
}

void AutoSync::startReceive()
{
    m_memApi->beginBusy();
    m_receiving = true;
    m_memApi->setBulkReceiving(true);
    txtMessage->setText(ReceivingText);
    if (!m_sendMode) {
        // The edit templates are received too: watch what the keyboard
        // changes meanwhile. The report comes on the input thread and is
        // taken there, before the next message is decoded.
        stopEditWatch();
        m_editWatch = std::make_shared<KeyboardEditWatch>();
        const std::shared_ptr<KeyboardEditWatch> watch = m_editWatch;
        RemoteMemAPI* api = m_memApi;
        m_editWatchConnection = connect(
            m_memApi, &RemoteMemAPI::notifiedCurrentTemplateNumber, m_memApi,
            [watch, api] { watch->takePictureOnce(*api); }, Qt::DirectConnection);
    }
    connect(m_memApi, &RemoteMemAPI::completeBulkReceive, this, &AutoSync::bulkReceived);
    m_timeoutTimer = startTimer(m_receiveTimeoutMs);
    // The fetch before a send leaves the edit templates alone: the
    // keyboard's current template must be known for what the user changes
    // on it until they are sent.
    if ((m_sendMode && !m_memApi->sendCurrentTemplateIfUnknown()) || !m_memApi->requestAll(!m_sendMode))
        abortTransfer();
}

void AutoSync::startSend(bool editOnlySend)
{
    m_memApi->beginBusy();
    m_sending = true;
    m_memApi->setBulkTransmitting(true);
    txtMessage->setText(SendingText);
    connect(m_memApi, &RemoteMemAPI::completeBulkTransmit, this, &AutoSync::bulkSended);
    m_timeoutTimer = startTimer(m_sendTimeoutMs);
    if (!m_memApi->sendAll(editOnlySend))
        abortTransfer();
}

void AutoSync::bulkReceived()
{
    if (!m_receiving)
        return;
    const bool storedOnKeyboard = m_memApi->takeStoreReportedDuringReceive();
    if (storedOnKeyboard && !m_sendMode) {
        // Store was pressed on the keyboard while its stored templates were
        // being dumped: those dumped before it are no longer what it keeps.
        // They are fetched once more, so that the editor ends with what the
        // user stored; the edit templates received stay as they are.
        m_memApi->setBulkReceiving(true);
        killTimer(m_timeoutTimer);
        m_timeoutTimer = startTimer(m_receiveTimeoutMs);
        if (!m_memApi->requestAll(false))
            abortTransfer();
        return;
    }
    m_receiving = false;
    disconnect(m_memApi, &RemoteMemAPI::completeBulkReceive, this, &AutoSync::bulkReceived);
    killTimer(m_timeoutTimer);
    m_timeoutTimer = 0;
    m_memApi->endBusy();

    // Area 2 now holds the keyboard's stored templates, and area 3 its edit
    // templates when they were asked for too (not before a send, which
    // fetches the stored ones only); every later start sends. Only what was
    // received is marked: a restore of the start-up data takes area 3.
    m_memApi->bankAvailableRange(MemAddress::ReceivedStoredArea).setValue(1);
    if (!m_sendMode)
        m_memApi->bankAvailableRange(MemAddress::ReceivedEditArea).setValue(1);

    if (m_sendMode) {
        // The keyboard stored its own edit templates while the editor
        // fetched; what it stored is overwritten as the send writes the
        // editor's edit templates over its edit buffer, so once they are
        // all there the keyboard stores them, and so does the editor.
        if (storedOnKeyboard)
            m_memApi->setStorePending(true);
        startSend(m_editOnly);
        return;
    }

    stopEditWatch();
    m_memApi->beginBusy();
    const MemAddress currentTemplate(MemAddress::EditArea, MemAddress::CurrentTemplateNumber);
    const int current = m_memApi->valueRange(currentTemplate).value();
    const auto keyboardChanges
        = m_editWatch ? m_editWatch->keyboardChanges(*m_memApi) : QVector<KeyboardEditWatch::Change>();
    m_editWatch.reset();
    m_memApi->copyArea(MemAddress::ReceivedStoredArea, MemAddress::StoredArea);
    m_memApi->copyArea(MemAddress::ReceivedEditArea, MemAddress::EditArea);
    m_memApi->setInt(currentTemplate, current);
    // What the keyboard changed after it had dumped the template.
    for (const KeyboardEditWatch::Change& change : keyboardChanges) {
        if (change.address.isTextParameter())
            m_memApi->setString(change.address, change.value.text);
        else
            m_memApi->setInt(change.address, change.value.number);
    }
    m_memApi->endBusy();
    m_mainWindow->storedTemplatesReceived();
    m_memApi->setOnline(1);
    if (m_memApi->isFileOpenPending())
        m_memApi->setFileOpenPending(false);
    else
        m_fileEditNotifier->setValue(1);
    finishTransfer();
}

void AutoSync::bulkSended()
{
    if (!m_sending)
        return;
    m_memApi->endBusy();
    m_sending = false;
    disconnect(m_memApi, &RemoteMemAPI::completeBulkTransmit, this, &AutoSync::bulkSended);
    m_memApi->setOnline(1);
    killTimer(m_timeoutTimer);
    m_timeoutTimer = 0;
    finishTransfer();
}

void AutoSync::finishTransfer()
{
    QApplication::restoreOverrideCursor();
    endBusy();
    m_memApi->setAutoSyncActive(false);
    close();
}

void AutoSync::abortTransfer()
{
    if (m_timeoutTimer != 0)
        killTimer(m_timeoutTimer);
    m_timeoutTimer = 0;
    m_stripe.stop();
    m_failed = true;

    // The busy bracket of the memory API is open only while a transfer is
    // marked: a send that completed inside sendAll has closed it already.
    const bool bracketOpen = m_receiving || m_sending;
    stopEditWatch();
    m_editWatch.reset();
    if (m_receiving) {
        m_receiving = false;
        m_memApi->setBulkReceiving(false);
        m_memApi->clearTransferActive();
        disconnect(m_memApi, &RemoteMemAPI::completeBulkReceive, this, &AutoSync::bulkReceived);
        m_memApi->resetExpectedBulks();
    }
    if (m_sending) {
        m_sending = false;
        // No send runs any more: a Store pressed on the keyboard now is not
        // one to carry out behind it.
        m_memApi->setBulkTransmitting(false);
        disconnect(m_memApi, &RemoteMemAPI::completeBulkTransmit, this, &AutoSync::bulkSended);
        m_memApi->resetPendingAcknowledges();
    }
    m_memApi->clearSendQueue();

    lblAnimation->hide();
    txtMessage->hide();
    btnStart->hide();
    lblError->show();
    btnClose->show();
    btnMidiPort->show();
    btnRetry->show();
    btnCancel->show();

    QApplication::restoreOverrideCursor();
    endBusy();
    if (bracketOpen)
        m_memApi->endBusy();
}

void AutoSync::sendEditTemplatesOnly()
{
    m_editOnly = true;
}

void AutoSync::showStartButtons()
{
    btnStart->setVisible(m_portIndex > 0 && !m_failed);
    btnRetry->setVisible(m_portIndex > 0 && m_failed);
}

void AutoSync::popupMidiPort()
{
    const int chosen = choosePortPopup(m_portNames, PortPopupAnchor);
    if (chosen < 0)
        return;
    showPortName(txtMidiPort, m_portNames.at(chosen));
    m_portIndex = chosen;
    showStartButtons();
}

bool AutoSync::close()
{
    // A busy overlay refuses, and a refused close changes nothing: the
    // transfer runs on, and an open waiting for it keeps waiting.
    if (!EditorOverlap::close())
        return false;
    m_memApi->setAutoSyncActive(false);
    // What was to follow this synchronisation's send (the store of a new
    // bank, the empty bulk of an opened one) goes with it: left pending, it
    // would follow a later send of other templates. A completed send has
    // done it already.
    m_memApi->dropPendingSendWork();
    return true;
}

void AutoSync::emulateStartPressing()
{
    animateButtonClick(m_failed ? btnRetry : btnStart);
}

void AutoSync::emulateClosePressing()
{
    animateButtonClick(btnClose);
}

void AutoSync::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_stripe.timerId())
        m_stripe.tick(lblAnimation);
    else if (m_timeoutTimer != 0 && event->timerId() == m_timeoutTimer)
        abortTransfer();
}
