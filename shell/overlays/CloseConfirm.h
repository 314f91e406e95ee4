#pragma once

#include "EditorOverlap.h"

#include "ui_CloseConfirm.h"

class CSimpleNotifier;

// "Save changes?" before the bank is left: when the user exits (mode 0),
// asks for a new bank (1) or opens a bank (2). Busy until answered, so the
// main window cannot close meanwhile.
class CloseConfirm : public EditorOverlap, public Ui::CloseConfirm {
    Q_OBJECT

public:
    enum Mode { Exit = 0, NewBank = 1, OpenBank = 2 };

    CloseConfirm(EditorMainWindow* mainWindow, int mode);

    int closeMode() const { return m_mode; }

public slots:
    void decideCloseWithSave();
    void decideCloseWithoutSave();
    void cancelClose();
    void emulateYesPressing();
    void emulateNoPressing();
    void emulateClosePressing();

private:
    CSimpleNotifier* m_fileEditNotifier = nullptr;
    int m_mode;
};
