/*
 * Puts fixed texts into the form's labels and routes Escape through the close button.
 */
#include "About.h"

#include "shell/EditorMainWindow.h"

namespace {

const QString NameAndVersion = QStringLiteral("TK37/TK52 Corvane Ver.1.0.5");
const QString Copyright = QStringLiteral("Copyright (C) 2012-2026 Varelo Corporation.");
const QString Rights = QStringLiteral("All rights reserved.");

} // namespace

About::About(EditorMainWindow* window) : EditorOverlap(window)
{
    // Must come first: it creates the labels filled in below and btnClose.
    setupUi(this);
    adoptForm();
    txtEditorNameAndVersion->setText(NameAndVersion);
    txtCopyright->setText(Copyright);
    txtCopyright2->setText(Rights);
    addShortcut(QStringLiteral("Escape"), &About::emulateClosePressing);
}

void About::emulateClosePressing()
{
    // Acts through the button instead of calling close() directly.
    animateButtonClick(btnClose);
}
