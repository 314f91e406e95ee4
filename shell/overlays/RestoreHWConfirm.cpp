/*
 * Supplies the shared reset question with its form, its buttons and the backup restore.
 */
#include "RestoreHWConfirm.h"

#include "shell/EditorMainWindow.h"

RestoreHWConfirm::RestoreHWConfirm(EditorMainWindow* window)
    : ResetQuestion(window, [window] { window->applyRestoreHWBackup(); })
{
    setupUi(this);
    connectAnswers(btnOK, btnCancel);
}
