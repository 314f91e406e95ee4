#pragma once

#include "ResetQuestion.h"

#include "ui_FactorysetConfirm.h"

// "Reset to factory settings?" Overwrites all templates.
class FactorysetConfirm : public ResetQuestion, public Ui::FactorysetConfirm {
    Q_OBJECT

public:
    explicit FactorysetConfirm(EditorMainWindow* mainWindow);
};
