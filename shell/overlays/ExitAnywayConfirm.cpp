/*
 * Asks whether to exit although changes are unsaved. Yes clears both edit marks and closes the
 * main window, while No and the close box only dismiss the question. The keys animate a click on
 * the matching button and so end in the same slots as the mouse.
 */
#include "ExitAnywayConfirm.h"

#include "shell/EditorMainWindow.h"
#include "ui/InterfaceUtilities.h"
#include "widgets/CSimpleNotifier.h"

namespace {

const QString ExitAnywayText = QStringLiteral("Unsaved changes. Exit anyway?");

} // namespace

ExitAnywayConfirm::ExitAnywayConfirm(EditorMainWindow* window) : EditorOverlap(window)
{
    setupUi(this);
    adoptForm();
    txtMessage->setText(ExitAnywayText);

    connect(btnYes, &QAbstractButton::clicked, this, &ExitAnywayConfirm::selectOk);
    connect(btnNo, &QAbstractButton::clicked, this, &ExitAnywayConfirm::cancelClose);
    connect(btnClose, &QAbstractButton::clicked, this, &ExitAnywayConfirm::cancelClose);
    m_fileEditNotifier = new CSimpleNotifier(QStringLiteral("fileEditFlag"), this);
    m_libraryEditNotifier = new CSimpleNotifier(QStringLiteral("libraryEditFlag"), this);
    bindMemProxies(m_mainWindow->memControllerFactory(), this);

    addAnswerKeys(&ExitAnywayConfirm::emulateYesPressing, &ExitAnywayConfirm::emulateNoPressing,
                  &ExitAnywayConfirm::emulateClosePressing);
}

void ExitAnywayConfirm::selectOk()
{
    // Both marks are 0 and the question is closed before the main window receives its close
    // request. endBusy() does nothing unless a caller made this overlay busy, as the class never
    // does so itself.
    m_libraryEditNotifier->setValue(0);
    m_fileEditNotifier->setValue(0);
    endBusy();
    close();
    m_mainWindow->close();
}

void ExitAnywayConfirm::cancelClose()
{
    endBusy();
    close();
}

void ExitAnywayConfirm::emulateYesPressing()
{
    animateButtonClick(btnYes);
}

void ExitAnywayConfirm::emulateNoPressing()
{
    animateButtonClick(btnNo);
}

void ExitAnywayConfirm::emulateClosePressing()
{
    animateButtonClick(btnClose);
}
