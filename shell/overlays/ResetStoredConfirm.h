#pragma once

#include "ResetQuestion.h"

#include "ui_ResetStoredConfirm.h"

// "Reset to stored data?" Overwrites all templates.
class ResetStoredConfirm : public ResetQuestion, public Ui::ResetStoredConfirm {
    Q_OBJECT

public:
    explicit ResetStoredConfirm(EditorMainWindow* mainWindow);
};
