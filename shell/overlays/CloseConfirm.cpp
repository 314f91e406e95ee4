/*
 * Asks whether to save the bank before it is left and then carries out the step chosen by the mode
 * given at construction. Yes saves first and, only when that succeeds, continues on the same path
 * as No; otherwise the question just closes and the bank stays. Each way out calls endBusy()
 * before close(), because a busy overlay ignores its close event.
 */
#include "CloseConfirm.h"

#include "shell/EditorMainWindow.h"
#include "ui/InterfaceUtilities.h"
#include "widgets/CSimpleNotifier.h"

namespace {

const QString SaveChangesText = QStringLiteral(" Save changes?");

} // namespace

CloseConfirm::CloseConfirm(EditorMainWindow* window, int closeMode) : EditorOverlap(window), m_mode(0)
{
    setupUi(this);
    adoptForm();
    txtMessage->setText(SaveChangesText);

    m_fileEditNotifier = new CSimpleNotifier(QStringLiteral("fileEditFlag"), this);
    bindMemProxies(m_mainWindow->memControllerFactory(), this);
    connect(btnClose, &QAbstractButton::clicked, this, &CloseConfirm::cancelClose);
    connect(btnYes, &QAbstractButton::clicked, this, &CloseConfirm::decideCloseWithSave);
    connect(btnNo, &QAbstractButton::clicked, this, &CloseConfirm::decideCloseWithoutSave);
    connect(btnCancel, &QAbstractButton::clicked, this, &CloseConfirm::cancelClose);

    addAnswerKeys(&CloseConfirm::emulateYesPressing, &CloseConfirm::emulateNoPressing,
                  &CloseConfirm::emulateClosePressing);

    m_mode = closeMode;
    beginBusy();
}

void CloseConfirm::decideCloseWithSave()
{
    if (m_mainWindow->fileSaveBank()) {
        decideCloseWithoutSave();
        return;
    }
    endBusy();
    close();
}

void CloseConfirm::decideCloseWithoutSave()
{
    switch (m_mode) {
    case Exit:
        endBusy();
        close();
        // The mark is already 0 and this question already closed when the main window receives its
        // close request.
        m_fileEditNotifier->setValue(0);
        m_mainWindow->close();
        break;
    case NewBank:
        // The new bank is made while the question is still busy, so the main window's close button
        // stays hidden until that is done.
        m_mainWindow->executefileNew();
        endBusy();
        close();
        break;
    case OpenBank:
        endBusy();
        close();
        // The main window drops the edits once the bank has really loaded
        // (the load may wait until this question is gone).
        m_mainWindow->openBankDiscardingEdits();
        break;
    // The mode arrives as a plain int; a value outside the three only dismisses the question.
    default:
        endBusy();
        close();
        break;
    }
}

void CloseConfirm::cancelClose()
{
    endBusy();
    close();
}

void CloseConfirm::emulateYesPressing()
{
    animateButtonClick(btnYes);
}

void CloseConfirm::emulateNoPressing()
{
    animateButtonClick(btnNo);
}

void CloseConfirm::emulateClosePressing()
{
    animateButtonClick(btnClose);
}
