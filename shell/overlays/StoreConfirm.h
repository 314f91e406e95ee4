#pragma once

#include "EditorOverlap.h"

#include "ui_StoreConfirm.h"

// "Are you sure?" before the edit buffer is stored into the keyboard.
class StoreConfirm : public EditorOverlap, public Ui::StoreConfirm {
    Q_OBJECT

public:
    explicit StoreConfirm(EditorMainWindow* mainWindow);

public slots:
    void selectOk();
    void emulateYesPressing();
    void emulateNoPressing();
    void emulateClosePressing();
};
