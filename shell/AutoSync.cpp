/*
 * Runs one timed bulk transfer with the keyboard from an overlay on the main window. start()
 * either sends at once or receives first, depending on the availability values of memory areas 2
 * and 3; in send mode a finished receive leads straight into a send. Completion signals from the
 * memory API end each stage, and finishTransfer() then closes the overlay. A refused request or a
 * timeout goes to abortTransfer() instead, which leaves the overlay open for a retry. The non-zero
 * id in timeoutTimer marks a running transfer, while receiving and sending tell which completion
 * is awaited.
 */
#include "AutoSync.h"

#include "CSimpleNotifier.h"
#include "EditorMainWindow.h"
#include "InterfaceUtilities.h"
#include "MemAddress.h"
#include "RemoteMemAPI.h"

#include <QApplication>
#include <QTimerEvent>

namespace {

const QString ReceivingText = QStringLiteral("Receiving");
const QString SendingText = QStringLiteral("Sending");

// Where the port pull-down opens.
const QPoint PortPopupAnchor(89, 167);

} // namespace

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
    // value() gives an empty string for an index outside the list, so an empty port list does no
    // harm here.
    txtMidiPort->setText(portNames.value(portIndex));
    if (portIndex == 0)
        btnStart->hide();

    connect(btnMidiPort, SIGNAL(clicked()), this, SLOT(popupMidiPort()));
    connect(btnStart, SIGNAL(clicked()), this, SLOT(start()));
    connect(btnRetry, SIGNAL(clicked()), this, SLOT(start()));

    addShortcut(QStringLiteral("Return"), SLOT(emulateStartPressing()));
    addShortcut(QStringLiteral("Enter"), SLOT(emulateStartPressing()));
    addShortcut(QStringLiteral("Escape"), SLOT(emulateClosePressing()));
}

AutoSync::~AutoSync()
{
    // Deleted with the main window while a transfer still ran.
    if (timeoutTimer != 0)
        QApplication::restoreOverrideCursor();
}

// Takes effect with the next startTimer() call; a transfer already running keeps its old limit.
void AutoSync::setTimeOuts(int receiveMs, int sendMs)
{
    receiveTimeoutMs = receiveMs;
    sendTimeoutMs = sendMs;
}

void AutoSync::startUnlessFailed()
{
    // start() does not clear failed, so after an abort this call does nothing and a new attempt
    // has to come through the button or its key.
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

    // The busy state and the override cursor are taken once per run, even when a receive is
    // followed by a send. finishTransfer() or abortTransfer() gives both back.
    beginBusy();
    stripe.start(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // With both values 0 the run receives first. bulkReceived() sets them to 1, so if the
    // following send fails, a retry comes here with 1 and 1 and goes straight to sending.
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
    // Connected before the request so that an early completion is not missed, and disconnected at
    // the end of the stage, since a second connection would call the slot twice.
    connect(memApi, &RemoteMemAPI::completeBulkReceive, this, &AutoSync::bulkReceived);
    // The timer is not restarted on progress, so the limit covers the whole receive.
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
    // A completion that arrives after an abort finds the flag cleared and is ignored.
    if (!receiving)
        return;
    receiving = false;
    disconnect(memApi, &RemoteMemAPI::completeBulkReceive, this, &AutoSync::bulkReceived);
    killTimer(timeoutTimer);
    timeoutTimer = 0;
    // Closes the bracket of the receive before startSend() or the copy below opens its own.
    memApi->endBusy();

    // Areas 2 and 3 now hold what the keyboard had; every later start sends.
    memApi->bankAvailableRange(2).setValue(1);
    memApi->bankAvailableRange(3).setValue(1);

    if (sendMode) {
        startSend(editOnly);
        return;
    }

    memApi->beginBusy();
    const MemAddress currentTemplate(0, MemAddress::CurrentTemplateNumber);
    // This number lies in area 0, which copyArea(3, 0) overwrites. It is read before the copies
    // and written back after them, so the current template stays selected.
    const int current = memApi->valueRange(currentTemplate).value();
    memApi->copyArea(2, 1);
    memApi->copyArea(3, 0);
    memApi->setInt(currentTemplate, current);
    memApi->endBusy();
    memApi->setOnline(1);
    // A pending file open uses up its flag here and leaves the file edit flag alone; otherwise the
    // received data marks the file as edited.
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
    // bracketOpen had to be read first, because these branches clear the flags it depends on.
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
    // Index 0 shows neither button. With index 2, for example, Start appears before a failure and
    // Retry after one.
    btnStart->setVisible(portIndex > 0 && !failed);
    btnRetry->setVisible(portIndex > 0 && failed);
}

void AutoSync::popupMidiPort()
{
    // The result is an index into portNames, and a negative one keeps the present port. The choice
    // reaches the main window only when start() calls selectPort().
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
    return EditorOverlap::close();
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
    // The animation and the timeout share this handler and are told apart by timer id.
    if (event->timerId() == stripe.timerId())
        stripe.tick(lblAnimation);
    else if (timeoutTimer != 0 && event->timerId() == timeoutTimer)
        abortTransfer();
}
