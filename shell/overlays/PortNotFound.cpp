/*
 * Shows a fixed message whose only answer is OK, so Escape, Return and Enter all animate a click
 * on that one button.
 */
#include "PortNotFound.h"

namespace {

const QString NotFoundText = QStringLiteral(" MIDI port is not found.");

} // namespace

PortNotFound::PortNotFound(EditorMainWindow* window) : EditorOverlap(window)
{
    setupUi(this);
    adoptForm();
    txtMessage->setText(NotFoundText);
    addShortcut(QStringLiteral("Escape"), &PortNotFound::emulateOKPressing);
    addShortcut(QStringLiteral("Return"), &PortNotFound::emulateOKPressing);
    addShortcut(QStringLiteral("Enter"), &PortNotFound::emulateOKPressing);
}

void PortNotFound::emulateOKPressing()
{
    animateButtonClick(btnOK);
}
