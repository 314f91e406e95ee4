#pragma once

#include "CFrame.h"

class EditorMainWindow;

// The library page as far as the main window needs it today: a page of the
// main window's stack with its background. Its lists, preview and template
// commands come with the library itself; until then the commands the main
// window forwards here change nothing, and the page offers none of them.
class EditorLibrary : public CFrame {
    Q_OBJECT

public:
    explicit EditorLibrary(EditorMainWindow* mainWindow);
    ~EditorLibrary() override;

    // Refreshes both lists and scrolls them to the top.
    void resetView();
    void selectTemplateRow(int row);
    void refreshLists();

    bool canImport() const;
    bool canCopy() const;
    bool canPaste() const;
    bool canInitialize() const;
    void copyToClipboard();
    void pasteFromClipboard();

    // Switches the page's Enter, Return and Escape keys on or off.
    void setShortcutsEnabled(bool on);

    // The widget that takes the keyboard focus when the page is shown.
    QWidget* listTemplate;

public slots:
    void importBank();
    void initializeTemplate();
    void resetStoredData(int templ);
    void restoreHWBackup(int templ);
    void resetFactorySet(int templ);
    void updateDAW();
};
