/*
 * Holds a reset function handed over by the subclass and runs it when OK is clicked. The subclass
 * must build its form first and then call connectAnswers(), because until then the button pointers
 * are null and no answer or key is connected.
 */
#include "ResetQuestion.h"

#include "shell/EditorMainWindow.h"

#include <QAbstractButton>

ResetQuestion::ResetQuestion(EditorMainWindow* window, Apply applyReset)
    : EditorOverlap(window)
    , m_apply(std::move(applyReset))
{
}

void ResetQuestion::connectAnswers(QAbstractButton* ok, QAbstractButton* cancel)
{
    m_okButton = ok;
    m_cancelButton = cancel;
    adoptForm();
    // The form has closed the question on OK already: the reset runs once
    // it is hidden.
    connect(ok, &QAbstractButton::clicked, this, &ResetQuestion::selectOk);
    connect(cancel, &QAbstractButton::clicked, this, &ResetQuestion::close);
    addShortcut(QStringLiteral("Enter"), &ResetQuestion::emulateOKPressing);
    addShortcut(QStringLiteral("Return"), &ResetQuestion::emulateOKPressing);
    addShortcut(QStringLiteral("Escape"), &ResetQuestion::emulateCancelPressing);
}

void ResetQuestion::selectOk()
{
    // The function must not be empty: calling an empty std::function throws.
    m_apply();
    close();
}

void ResetQuestion::emulateOKPressing()
{
    animateButtonClick(m_okButton);
}

void ResetQuestion::emulateCancelPressing()
{
    animateButtonClick(m_cancelButton);
}
