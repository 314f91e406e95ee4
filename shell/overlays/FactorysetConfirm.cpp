/*
 * Supplies the shared reset question with its form, its two buttons and the factory reset to run.
 */
#include "FactorysetConfirm.h"

#include "shell/EditorMainWindow.h"

FactorysetConfirm::FactorysetConfirm(EditorMainWindow* window)
    : ResetQuestion(window, [window] { window->applyResetFactorySet(); })
{
    setupUi(this);
    connectAnswers(btnOK, btnCancel);
}
