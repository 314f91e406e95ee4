#pragma once

#include "EditorOverlap.h"

#include "ui_ExitAnywayConfirm.h"

class CSimpleNotifier;

// "Unsaved changes. Exit anyway?", asked instead of the save question while
// the library page is shown. Yes drops both edit marks and closes the
// main window.
class ExitAnywayConfirm : public EditorOverlap, public Ui::ExitAnywayConfirm {
    Q_OBJECT

public:
    explicit ExitAnywayConfirm(EditorMainWindow* mainWindow);

public slots:
    void selectOk();
    void cancelClose();
    void emulateYesPressing();
    void emulateNoPressing();
    void emulateClosePressing();

private:
    CSimpleNotifier* m_libraryEditNotifier = nullptr;
    CSimpleNotifier* m_fileEditNotifier = nullptr;
};
