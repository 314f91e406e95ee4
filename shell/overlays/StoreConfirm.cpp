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

    connect(btnYes, SIGNAL(clicked()), this, SLOT(selectOk()));
    connect(btnNo, SIGNAL(clicked()), this, SLOT(close()));
    connect(btnClose, SIGNAL(clicked()), this, SLOT(close()));

    addAnswerKeys(SLOT(emulateYesPressing()), SLOT(emulateNoPressing()), SLOT(emulateClosePressing()));
}

void StoreConfirm::selectOk()
{
    mainWindow->storeToDevice(true);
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
