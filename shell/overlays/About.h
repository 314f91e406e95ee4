#pragma once

#include "EditorOverlap.h"

#include "ui_About.h"

// The program's name and version with the maker's copyright over the
// keyboard's artwork; its close box is its only control.
class About : public EditorOverlap, public Ui::About {
    Q_OBJECT

public:
    explicit About(EditorMainWindow* mainWindow);

public slots:
    void emulateClosePressing();
};
