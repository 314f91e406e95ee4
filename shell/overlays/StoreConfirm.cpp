/*
 * Asks for confirmation before the main window stores to the device. No and the close box only
 * close the question, and the answer keys click the same buttons.
 */
#include "StoreConfirm.h"

#include "shell/EditorMainWindow.h"

namespace {

const QString AreYouSureText = QStringLiteral("Are you sure?");

} // namespace

StoreConfirm::StoreConfirm(EditorMainWindow* window) : EditorOverlap(window)
{
    setupUi(this);
    adoptForm();
    txtMessage->setText(AreYouSureText);

    connect(btnYes, &QAbstractButton::clicked, this, &StoreConfirm::selectOk);
    connect(btnNo, &QAbstractButton::clicked, this, &StoreConfirm::close);
    connect(btnClose, &QAbstractButton::clicked, this, &StoreConfirm::close);

    addAnswerKeys(&StoreConfirm::emulateYesPressing, &StoreConfirm::emulateNoPressing,
                  &StoreConfirm::emulateClosePressing);
}

void StoreConfirm::selectOk()
{
    // The question stays open while this call runs, so the main window still counts it as an open
    // overlay until the call returns.
    m_mainWindow->storeToDevice(true);
    close();
}

void StoreConfirm::emulateYesPressing()
{
    animateButtonClick(btnYes);
}

void StoreConfirm::emulateNoPressing()
{
    animateButtonClick(btnNo);
}

void StoreConfirm::emulateClosePressing()
{
    animateButtonClick(btnClose);
}
