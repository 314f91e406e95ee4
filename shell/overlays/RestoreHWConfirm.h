#pragma once

#include "ResetQuestion.h"

#include "ui_RestoreHWConfirm.h"

// "Restore hardware backup data?" Overwrites all templates.
class RestoreHWConfirm : public ResetQuestion, public Ui::RestoreHWConfirm {
    Q_OBJECT

public:
    explicit RestoreHWConfirm(EditorMainWindow* mainWindow);
};
