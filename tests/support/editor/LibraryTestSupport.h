#pragma once
// The library page on a real memory API with the keyboard link, as the main
// window sets it up: nine areas, the edit buffer, the stored templates, the
// received templates and the factory bank filled with distinct banks; alone
// on a stand-in host (LibraryTest) or on the real main window
// (LibraryOnWindowTest). The virtual MIDI system and the settings below a
// temporary folder come from the device tests' fixture.

#include "FakePageHost.h"
#include "tests/support/device/DeviceTestSupport.h"

#include "memory/RemoteMemAPI.h"
#include "pages/EditorLibrary.h"
#include "shell/EditorMainWindow.h"
#include "widgets/CListView.h"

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

// What the library-page tests share, wherever the page sits.
class LibraryFixture : public devicetest::VirtualMidiTest {
protected:
    LibraryFixture();
    ~LibraryFixture() override;

    // The areas filled with distinct banks, template 6 current, no edit flags.
    void fillAreas();
    // What the main window does when it shows the page: the edit buffer
    // becomes the working copy, bank row `templ` is selected and the bank
    // list gets the focus.
    virtual void openLibrary(int templ) = 0;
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
    EditorLibrary* page = nullptr;
    testsupport::TempFolder files;
};

// The page alone on a stand-in host: the tests of what the page does by
// itself (lists, import, preview, drag and drop, the clipboard).
class LibraryTest : public LibraryFixture {
protected:
    LibraryTest();
    ~LibraryTest() override;
    void openLibrary(int templ) override;

    std::unique_ptr<editortest::FakePageHost> host;
};

// The page on the real main window: the tests of what goes through the
// window (the decisions and resets that hand the bank to its
// synchronisation with the keyboard).
class LibraryOnWindowTest : public LibraryFixture {
protected:
    LibraryOnWindowTest();
    ~LibraryOnWindowTest() override;
    void openLibrary(int templ) override;

    std::unique_ptr<EditorMainWindow> window;
};

} // namespace librarytest
