#include "PortOpenError.h"

PortOpenError::PortOpenError(EditorMainWindow* window, const QString& portName) : EditorOverlap(window)
{
    setupUi(this);
    adoptForm();
    txtMessage->setText(portName);
    // Escape closes at once, without the animated click.
    addShortcut(QStringLiteral("Escape"), &PortOpenError::close);
}
