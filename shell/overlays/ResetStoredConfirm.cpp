/*
 * Supplies the shared reset question with its form, its buttons and the stored-data reset.
 */
#include "ResetStoredConfirm.h"

#include "shell/EditorMainWindow.h"

ResetStoredConfirm::ResetStoredConfirm(EditorMainWindow* window)
    : ResetQuestion(window, [window] { window->applyResetStoredData(); })
{
    setupUi(this);
    connectAnswers(btnOK, btnCancel);
}
