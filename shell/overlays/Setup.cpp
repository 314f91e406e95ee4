#include "Setup.h"

#include "shell/EditorMainWindow.h"

namespace {

// Where the two pull-downs open: just below each.
const QPoint PortPopupAnchor(89, 167);
const QPoint DAWPopupAnchor(89, 215);

} // namespace

Setup::Setup(EditorMainWindow* window) : EditorOverlap(window)
{
    setupUi(this);
    adoptForm();

    portIndex = readPortChoice(&portNames);
    txtMidiPort->setText(portNames.value(portIndex));

    dawList = mainWindow->dawNames();
    chosenDaw = mainWindow->dawName();
    txtDAWName->setText(chosenDaw);

    connect(btnMidiPort, &QAbstractButton::clicked, this, &Setup::popupMidiPort);
    connect(btnDAWName, &QAbstractButton::clicked, this, &Setup::popupDAWName);
    connect(btnOK, &QAbstractButton::clicked, this, &Setup::decideClose);

    addShortcut(QStringLiteral("Escape"), &Setup::emulateClosePressing);
    addShortcut(QStringLiteral("Return"), &Setup::emulateOKPressing);
    addShortcut(QStringLiteral("Enter"), &Setup::emulateOKPressing);
}

void Setup::decideClose()
{
    // Hidden now, destroyed later: what the choices ask for (a port error,
    // a scan) waits until this overlay is gone.
    close();
    mainWindow->selectPort(portIndex);
    mainWindow->applyDAWName(chosenDaw);
}

void Setup::popupMidiPort()
{
    const int chosen = choosePopup(portNames, PortPopupAnchor);
    if (chosen < 0)
        return;
    portIndex = chosen;
    txtMidiPort->setText(portNames.at(chosen));
}

void Setup::popupDAWName()
{
    const int chosen = choosePopup(dawList, DAWPopupAnchor);
    if (chosen < 0)
        return;
    chosenDaw = dawList.at(chosen);
    txtDAWName->setText(chosenDaw);
}

void Setup::emulateOKPressing()
{
    animateButtonClick(btnOK);
}

void Setup::emulateClosePressing()
{
    animateButtonClick(btnClose);
}
