#include "AutoSync.h"

#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"
#include "shell/EditorMainWindow.h"
#include "ui/InterfaceUtilities.h"
#include "widgets/CSimpleNotifier.h"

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
        QMutexLocker locker(&mutex);
        if (taken)
            return;
        const QVector<MemAddress>& addresses = editBufferParameters();
        picture.reserve(addresses.size());
        for (const MemAddress& address : addresses)
            picture.append(readParameter(api, address));
        taken = true;
    }

    struct Change {
        MemAddress address;
        ParameterValue value;
    };
    // GUI thread, once the receive is complete and before area 3 is copied.
    QVector<Change> keyboardChanges(const RemoteMemAPI& api)
    {
        QMutexLocker locker(&mutex);
        QVector<Change> changes;
        if (!taken)
            return changes;
        const QVector<MemAddress>& addresses = editBufferParameters();
        for (int i = 0; i < addresses.size(); ++i) {
            const ParameterValue now = readParameter(api, addresses.at(i));
            if (now != picture.at(i))
                changes.append({addresses.at(i), now});
        }
        return changes;
    }

private:
    QMutex mutex;
    bool taken = false;
    QVector<ParameterValue> picture;
};

AutoSync::AutoSync(EditorMainWindow* window, bool send, bool edit)
    : EditorOverlap(window), sendMode(send), editOnly(edit)
{
    setupUi(this);
    adoptForm();

    fileEditNotifier = new CSimpleNotifier(QStringLiteral("fileEditFlag"), this);
    bindMemProxies(mainWindow->memControllerFactory(), this);

    lblAnimation->hide();
    txtMessage->hide();
    lblError->hide();
    btnRetry->hide();

    portIndex = readPortChoice(&portNames);
    txtMidiPort->setText(portNames.value(portIndex));
    if (portIndex == 0)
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
    if (timeoutTimer != 0)
        QApplication::restoreOverrideCursor();
}

void AutoSync::stopEditWatch()
{
    if (editWatchConnection)
        disconnect(editWatchConnection);
    editWatchConnection = QMetaObject::Connection();
}

void AutoSync::setTimeOuts(int receiveMs, int sendMs)
{
    receiveTimeoutMs = receiveMs;
    sendTimeoutMs = sendMs;
}

void AutoSync::startUnlessFailed()
{
    if (!failed)
        start();
}

void AutoSync::start()
{
    // A closed overlay waits only for its deletion: a late click of its
    // animated button or a late sign of the keyboard starts nothing.
    if (timeoutTimer != 0 || isHidden())
        return;

    mainWindow->selectPort(portIndex);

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
    stripe.start(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);

    if (memApi->bankAvailableRange(2).value() != 0 || memApi->bankAvailableRange(3).value() != 0)
        startSend(editOnly);
    else
        startReceive();
}

void AutoSync::startReceive()
{
    memApi->beginBusy();
    receiving = true;
    memApi->setBulkReceiving(true);
    txtMessage->setText(ReceivingText);
    if (!sendMode) {
        // The edit templates are received too: watch what the keyboard
        // changes meanwhile. The report comes on the input thread and is
        // taken there, before the next message is decoded.
        stopEditWatch();
        editWatch = std::make_shared<KeyboardEditWatch>();
        const std::shared_ptr<KeyboardEditWatch> watch = editWatch;
        RemoteMemAPI* api = memApi;
        editWatchConnection = connect(
            memApi, &RemoteMemAPI::notifiedCurrentTemplateNumber, memApi,
            [watch, api] { watch->takePictureOnce(*api); }, Qt::DirectConnection);
    }
    connect(memApi, &RemoteMemAPI::completeBulkReceive, this, &AutoSync::bulkReceived);
    timeoutTimer = startTimer(receiveTimeoutMs);
    if (!memApi->requestAll(!sendMode))
        abortTransfer();
}

void AutoSync::startSend(bool editOnlySend)
{
    memApi->beginBusy();
    sending = true;
    memApi->setBulkTransmitting(true);
    txtMessage->setText(SendingText);
    connect(memApi, &RemoteMemAPI::completeBulkTransmit, this, &AutoSync::bulkSended);
    timeoutTimer = startTimer(sendTimeoutMs);
    if (!memApi->sendAll(editOnlySend))
        abortTransfer();
}

void AutoSync::bulkReceived()
{
    if (!receiving)
        return;
    receiving = false;
    disconnect(memApi, &RemoteMemAPI::completeBulkReceive, this, &AutoSync::bulkReceived);
    killTimer(timeoutTimer);
    timeoutTimer = 0;
    memApi->endBusy();

    // Area 2 now holds the keyboard's stored templates, and area 3 its edit
    // templates when they were asked for too (not before a send, which
    // fetches the stored ones only); every later start sends. Only what was
    // received is marked: a restore of the start-up data takes area 3.
    memApi->bankAvailableRange(MemAddress::ReceivedStoredArea).setValue(1);
    if (!sendMode)
        memApi->bankAvailableRange(MemAddress::ReceivedEditArea).setValue(1);

    if (sendMode) {
        startSend(editOnly);
        return;
    }

    stopEditWatch();
    memApi->beginBusy();
    const MemAddress currentTemplate(MemAddress::EditArea, MemAddress::CurrentTemplateNumber);
    const int current = memApi->valueRange(currentTemplate).value();
    const auto keyboardChanges = editWatch ? editWatch->keyboardChanges(*memApi) : QVector<KeyboardEditWatch::Change>();
    editWatch.reset();
    memApi->copyArea(MemAddress::ReceivedStoredArea, MemAddress::StoredArea);
    memApi->copyArea(MemAddress::ReceivedEditArea, MemAddress::EditArea);
    memApi->setInt(currentTemplate, current);
    // What the keyboard changed after it had dumped the template.
    for (const KeyboardEditWatch::Change& change : keyboardChanges) {
        if (change.address.isTextParameter())
            memApi->setString(change.address, change.value.text);
        else
            memApi->setInt(change.address, change.value.number);
    }
    memApi->endBusy();
    mainWindow->storedTemplatesReceived();
    memApi->setOnline(1);
    if (memApi->isFileOpenPending())
        memApi->setFileOpenPending(false);
    else
        fileEditNotifier->setValue(1);
    finishTransfer();
}

void AutoSync::bulkSended()
{
    if (!sending)
        return;
    memApi->endBusy();
    sending = false;
    disconnect(memApi, &RemoteMemAPI::completeBulkTransmit, this, &AutoSync::bulkSended);
    memApi->setOnline(1);
    killTimer(timeoutTimer);
    timeoutTimer = 0;
    finishTransfer();
}

void AutoSync::finishTransfer()
{
    QApplication::restoreOverrideCursor();
    endBusy();
    memApi->setAutoSyncActive(false);
    close();
}

void AutoSync::abortTransfer()
{
    if (timeoutTimer != 0)
        killTimer(timeoutTimer);
    timeoutTimer = 0;
    stripe.stop();
    failed = true;

    // The busy bracket of the memory API is open only while a transfer is
    // marked: a send that completed inside sendAll has closed it already.
    const bool bracketOpen = receiving || sending;
    stopEditWatch();
    editWatch.reset();
    if (receiving) {
        receiving = false;
        memApi->clearTransferActive();
        disconnect(memApi, &RemoteMemAPI::completeBulkReceive, this, &AutoSync::bulkReceived);
        memApi->resetExpectedBulks();
    }
    if (sending) {
        sending = false;
        disconnect(memApi, &RemoteMemAPI::completeBulkTransmit, this, &AutoSync::bulkSended);
        memApi->resetPendingAcknowledges();
    }
    memApi->clearSendQueue();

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
        memApi->endBusy();
}

void AutoSync::showStartButtons()
{
    btnStart->setVisible(portIndex > 0 && !failed);
    btnRetry->setVisible(portIndex > 0 && failed);
}

void AutoSync::popupMidiPort()
{
    const int chosen = choosePopup(portNames, PortPopupAnchor);
    if (chosen < 0)
        return;
    txtMidiPort->setText(portNames.at(chosen));
    portIndex = chosen;
    showStartButtons();
}

bool AutoSync::close()
{
    memApi->setAutoSyncActive(false);
    const bool closed = EditorOverlap::close();
    // What was to follow this synchronisation's send (the store of a new
    // bank, the empty bulk of an opened one) goes with it: left pending, it
    // would follow a later send of other templates. A completed send has
    // done it already.
    if (closed) {
        memApi->setStorePending(false);
        memApi->setEmptyBulkPending(false);
    }
    return closed;
}

void AutoSync::emulateStartPressing()
{
    animateButtonClick(failed ? btnRetry : btnStart);
}

void AutoSync::emulateClosePressing()
{
    animateButtonClick(btnClose);
}

void AutoSync::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == stripe.timerId())
        stripe.tick(lblAnimation);
    else if (timeoutTimer != 0 && event->timerId() == timeoutTimer)
        abortTransfer();
}
