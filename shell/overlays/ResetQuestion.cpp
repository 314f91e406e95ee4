#include "ResetQuestion.h"

#include "shell/EditorMainWindow.h"

#include <QAbstractButton>

ResetQuestion::ResetQuestion(EditorMainWindow* window, Apply applyReset)
    : EditorOverlap(window), apply(std::move(applyReset))
{
}

void ResetQuestion::connectAnswers(QAbstractButton* ok, QAbstractButton* cancel)
{
    okButton = ok;
    cancelButton = cancel;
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
    apply();
    close();
}

void ResetQuestion::emulateOKPressing()
{
    animateButtonClick(okButton);
}

void ResetQuestion::emulateCancelPressing()
{
    animateButtonClick(cancelButton);
}
