#pragma once
// The library page on a real memory API with the keyboard link, as the main
// window sets it up: nine areas, the edit buffer, the stored templates, the
// received templates and the factory bank filled with distinct banks. The
// virtual MIDI system and the settings below a temporary folder come from
// the device tests' fixture.

#include "DeviceTestSupport.h"

#include "CListView.h"
#include "EditorLibrary.h"
#include "EditorMainWindow.h"
#include "memory/RemoteMemAPI.h"

#include <QMimeData>
#include <QPoint>
#include <QString>

#include <memory>
#include <string>

namespace librarytest {

// A template of the memory in a readable form, for comparisons.
std::string templateText(RemoteMemAPI& api, int area, int templ);
// Every template of the area, one line each.
QStringList areaText(RemoteMemAPI& api, int area);

// A template document as another program could put it on the clipboard.
QMimeData* foreignTemplateDocument(const QString& attributes);

// Saves the widget's picture as <artefacts>/<name>.png; false when it could
// not be written.
bool saveScreenshot(QWidget* widget, const QString& name);

// Closes every modal dialog that opens while it lives (polling every 10 ms)
// and keeps the texts of the message boxes among them.
class ModalCloser {
public:
    ModalCloser();
    ~ModalCloser();
    QStringList texts() const { return m_texts; }

private:
    QStringList m_texts;
    std::unique_ptr<QObject> m_timer;
};

class LibraryTest : public devicetest::VirtualMidiTest {
protected:
    LibraryTest();
    ~LibraryTest() override;

    // What the main window does when it shows the page: the edit buffer
    // becomes the working copy, bank row `templ` is selected and the bank
    // list gets the focus.
    void openLibrary(int templ);
    // The centre of a visible row in the list's coordinates.
    static QPoint rowCentre(CListView* list, int row);
    // A left click on a row (press and release), which selects the list.
    void clickRow(CListView* list, int row);
    // Imports the factory-like bank file (copied to a file with a non-ASCII
    // name) into the import list.
    void importFixtureBank();
    int libraryEditFlag() const;
    int fileEditFlag() const;
    int currentTemplate() const;

    std::unique_ptr<RemoteMemAPI> memory;
    RemoteMemAPI& api() const { return *memory; }
    std::unique_ptr<EditorMainWindow> window;
    EditorLibrary* page = nullptr;
    testsupport::TempFolder files;
};

} // namespace librarytest
