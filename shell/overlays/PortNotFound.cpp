#include "PortNotFound.h"

namespace {

const QString NotFoundText = QStringLiteral(" MIDI port is not found.");

} // namespace

PortNotFound::PortNotFound(EditorMainWindow* window) : EditorOverlap(window)
{
    setupUi(this);
    adoptForm();
    txtMessage->setText(NotFoundText);
    addShortcut(QStringLiteral("Escape"), SLOT(emulateOKPressing()));
    addShortcut(QStringLiteral("Return"), SLOT(emulateOKPressing()));
    addShortcut(QStringLiteral("Enter"), SLOT(emulateOKPressing()));
}

void PortNotFound::emulateOKPressing()
{
    animateButtonClick(btnOK);
}
