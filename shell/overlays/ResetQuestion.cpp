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
    connect(ok, SIGNAL(clicked()), this, SLOT(selectOk()));
    connect(cancel, SIGNAL(clicked()), this, SLOT(close()));
    addShortcut(QStringLiteral("Enter"), SLOT(emulateOKPressing()));
    addShortcut(QStringLiteral("Return"), SLOT(emulateOKPressing()));
    addShortcut(QStringLiteral("Escape"), SLOT(emulateCancelPressing()));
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
