/*
 * Lets the user pick a MIDI port and a DAW. The constructor copies the main window's lists and
 * current choices, the pull-downs change only these copies, and OK hands both to the main window.
 * Leaving by the close box therefore applies nothing.
 */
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

    m_portIndex = readPortChoice(&m_portNames);
    // value() yields an empty name when the list is empty, where at() would fail.
    showPortName(txtMidiPort, m_portNames.value(m_portIndex));

    m_dawList = m_mainWindow->dawNames();
    m_chosenDaw = m_mainWindow->dawName();
    txtDAWName->setText(m_chosenDaw);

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
    m_mainWindow->selectPort(m_portIndex);
    m_mainWindow->applyDAWName(m_chosenDaw);
}

void Setup::popupMidiPort()
{
    const int chosen = choosePortPopup(m_portNames, PortPopupAnchor);
    // A dismissed menu returns -1 and leaves the earlier choice and its display untouched.
    if (chosen < 0)
        return;
    m_portIndex = chosen;
    // The index is valid for at() because the menu was built from this same list.
    showPortName(txtMidiPort, m_portNames.at(chosen));
}

void Setup::popupDAWName()
{
    const int chosen = choosePopup(m_dawList, DAWPopupAnchor);
    if (chosen < 0)
        return;
    m_chosenDaw = m_dawList.at(chosen);
    txtDAWName->setText(m_chosenDaw);
}

void Setup::emulateOKPressing()
{
    animateButtonClick(btnOK);
}

void Setup::emulateClosePressing()
{
    animateButtonClick(btnClose);
}
