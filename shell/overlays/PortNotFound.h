#pragma once

#include "EditorOverlap.h"

#include "ui_PortNotFound.h"

// At start-up: the remembered keyboard is missing and no other is there.
class PortNotFound : public EditorOverlap, public Ui::PortNotFound {
    Q_OBJECT

public:
    explicit PortNotFound(EditorMainWindow* mainWindow);

public slots:
    void emulateOKPressing();
};
