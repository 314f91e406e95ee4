#pragma once

// What the editor pages need of the window that carries them. The main
// window implements it; the page tests put a small stand-in in its place.
// Everything here runs on the GUI thread.

#include <QMessageBox>
#include <QString>

class QWidget;
class RemoteMemAPI;
class ZPXiInfo;

class PageHost {
public:
    // The window the pages sit in: the pickers take its font, and it filters
    // the events of every widget of the pages.
    virtual QWidget* hostWidget() = 0;
    // The program's one memory API and its instrument plug-in database.
    virtual RemoteMemAPI* memApi() const = 0;
    virtual ZPXiInfo* zpxiInfo() = 0;

    // The chosen host DAW; "Other" means none.
    virtual QString dawName() const = 0;
    // The folder for file dialogs, and remembering the folder of a file just
    // saved or imported.
    virtual QString workingFolder() const = 0;
    virtual void saveWorkingFolder(const QString& filePath) = 0;
    // A modal message box without parent, as every message of the editor.
    virtual QMessageBox::StandardButton
    criticalMessage(const QString& text, const QString& title, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
        = 0;

    // Number of overlay dialogs over the pages; the pages stay quiet while
    // one is open.
    virtual int overlayCount() const = 0;
    // Starts the bulk synchronisation with the keyboard.
    virtual void showAutoSync(bool sendMode, bool editOnly) = 0;

    // The page switches: the template page, the library page, and the Store
    // question over the template page.
    virtual void viewTemplate() = 0;
    virtual void viewLibrary() = 0;
    virtual void viewStore() = 0;
    // The enabled state of the menu entries follows the pages' selection.
    virtual void updatesMenuEnabled() = 0;
    // The Edit menu's commands, which the pages' context menus offer too.
    virtual void editCopy() = 0;
    virtual void editPaste() = 0;
    virtual void editInitialize() = 0;

protected:
    ~PageHost() = default;
};
