#pragma once

// A stand-in for the main window as the host of the editor pages: it gives
// them a memory API, a plug-in database and a window to sit in, binds their
// parameter proxies as the window does, answers what they ask and records
// some of what they ask for (Edit commands, messages, folders to remember),
// so that a page test needs neither the window's frame, menus and overlays
// nor its start-up.

#include "memory/MemController.h"
#include "pages/PageHost.h"
#include "plugindb/ZPXiInfo.h"

#include <QString>
#include <QStringList>

#include <memory>

class QStackedWidget;

namespace editortest {

// The program's memory areas and a fresh default template, as the window
// makes them at its start, for a page that sits on the stand-in host.
void makeProgramAreas(RemoteMemAPI& api);

class FakePageHost : public PageHost {
public:
    explicit FakePageHost(RemoteMemAPI* api);
    ~FakePageHost();
    FakePageHost(const FakePageHost&) = delete;
    FakePageHost& operator=(const FakePageHost&) = delete;

    // Puts a page into the host's window (which owns it from here on) and
    // binds its parameter proxies; the first page added is the one shown.
    void addPage(QWidget* page);
    // Shows `page` in the host's window.
    void showPage(QWidget* page);
    QWidget* shownPage() const;

    // What the pages asked for, in order.
    QStringList editCommands; // "copy", "paste", "initialize"
    QStringList messages; // the texts of the message boxes
    QStringList savedFolders; // the file paths handed to saveWorkingFolder

    // PageHost
    QWidget* hostWidget() override;
    RemoteMemAPI* memApi() const override { return m_api; }
    ZPXiInfo* zpxiInfo() override { return m_zpxi.get(); }
    QString dawName() const override { return m_daw; }
    QString workingFolder() const override { return m_workingFolder; }
    void saveWorkingFolder(const QString& filePath) override;
    // A modal message box without parent, as the window shows it.
    QMessageBox::StandardButton
    criticalMessage(const QString& text, const QString& title, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) override;
    // No overlays, no synchronisation, no menus here.
    int overlayCount() const override { return 0; }
    void showAutoSync(bool, bool) override {}
    void viewTemplate() override;
    void viewLibrary() override;
    void viewStore() override {}
    void updatesMenuEnabled() override {}
    // The Edit commands go to the page shown, as the window's Edit menu sends them.
    void editCopy() override;
    void editPaste() override;
    void editInitialize() override;

private:
    RemoteMemAPI* m_api;
    MemControllerFactory m_factory;
    std::unique_ptr<ZPXiInfo> m_zpxi;
    std::unique_ptr<QWidget> m_window;
    QStackedWidget* m_stack = nullptr;
    QString m_daw;
    QString m_workingFolder;
};

} // namespace editortest
