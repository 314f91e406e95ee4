/*
 * Gives library-page tests a live memory object and a page on either a fake host or the real main
 * window, then drives that page with row selections, clicks and file imports. The base constructor
 * creates the memory and installs the device link. A derived constructor next builds the owner of
 * the page, fills the areas and shows the widget. The derived destructors drop the host or window
 * first, because it was handed a plain pointer to the memory that the base destructor frees
 * afterwards.
 */
#include "LibraryTestSupport.h"
#include "WindowStartUp.h"

#include "tests/support/TestSupport.h"
#include "tests/support/gui/WidgetTestSupport.h"
#include "tests/support/memory/BankFixture.h"
#include "tests/support/memory/MemoryTestSupport.h"
#include "tests/support/memory/TemplateHelpers.h"

#include "tests/support/gui/Screenshot.h"

#include "device/KeyboardLink.h"
#include "memory/MemController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace librarytest {

std::string templateText(RemoteMemAPI& api, int area, int templ)
{
    return prototest::describe(prototest::readTemplate(api, area, templ));
}

// The index in the list equals the template number, so when two such lists differ, the position of
// the difference tells which template changed.
QStringList areaText(RemoteMemAPI& api, int area)
{
    QStringList lines;
    for (int t = 0; t < MemAddress::TemplateCount; ++t)
        lines << QString::fromStdString(templateText(api, area, t));
    return lines;
}

// The attributes text goes into the start tag as it stands, so pass complete pairs: version="1"
// gives <template version="1">. The object has no parent; the caller owns it until it is handed
// on, for instance to the clipboard.
QMimeData* foreignTemplateDocument(const QString& attributes)
{
    auto* data = new QMimeData;
    data->setData(
        QStringLiteral("application/x-varelo-tk-remote-template"),
        QStringLiteral("<!DOCTYPE TK37_TK52_CorvaneTemplate>\n<template %1>\n <name>Foreign</name>\n</template>\n")
            .arg(attributes)
            .toUtf8());
    return data;
}

LibraryFixture::LibraryFixture()
{
    guitest::useProgramLook();
    memory = std::make_unique<RemoteMemAPI>();
    installDeviceLink(*memory);
}

LibraryFixture::~LibraryFixture()
{
    memory.reset();
}

void LibraryFixture::fillAreas()
{
    bankfixture::fillArea(*memory, 0, 2);
    bankfixture::fillArea(*memory, 1, 1);
    bankfixture::fillArea(*memory, 2, 3);
    bankfixture::fillArea(*memory, 3, 4);
    // Written after the fills, so a test starts with template 6 current and both flags at 0
    // whatever the fills did to them.
    memory->setInt(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber), 6);
    memory->setInt(MemAddress(MemAddress::FileEditFlag), 0);
    memory->setInt(MemAddress(MemAddress::LibraryEditFlag), 0);
}

LibraryTest::LibraryTest()
{
    // The areas as the window makes them, with a bank of its own in place
    // of the factory bank.
    editortest::makeProgramAreas(*memory);
    bankfixture::fillArea(*memory, MemAddress::FactoryBankArea, 5);
    host = std::make_unique<editortest::FakePageHost>(memory.get());
    // The page needs its host at construction, so the host learns of the page afterwards through
    // addPage. The fixture keeps a plain pointer and does not delete the page itself.
    page = new EditorLibrary(static_cast<PageHost*>(host.get()));
    host->addPage(page);
    page->resetView();
    fillAreas();
    widgettest::showAndWait(host->hostWidget());
}

LibraryTest::~LibraryTest()
{
    host.reset();
}

void LibraryTest::openLibrary(int templ)
{
    // As the window shows the page; then the row.
    memory->copyEditToLibrary();
    // Selects the row of the current template before the requested one. After fillAreas that is
    // row 6, so openLibrary(2) goes to row 6 first and then moves to row 2.
    page->selectTemplateRow(
        memory->valueRange(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber)).value());
    page->refreshLists();
    host->showPage(page);
    page->listTemplate->setFocus(Qt::OtherFocusReason);
    page->selectTemplateRow(templ);
    QApplication::processEvents();
}

LibraryOnWindowTest::LibraryOnWindowTest()
{
    // The window builds and binds both pages, loads the factory bank into
    // area 8 and starts from an initialised edit buffer.
    window = std::make_unique<EditorMainWindow>(memory.get(), false);
    EXPECT_TRUE(editortest::startUpCompleted(*window));
    page = window->editorLibrary();
    // Waits for the completed start-up, because the start-up initialises the edit buffer and would
    // otherwise overwrite the test banks.
    fillAreas();
    widgettest::showAndWait(window.get());
}

LibraryOnWindowTest::~LibraryOnWindowTest()
{
    window.reset();
}

// Goes by way of the template page, so that showing the library is a real change of page even if
// it was already in front.
void LibraryOnWindowTest::openLibrary(int templ)
{
    window->viewTemplate();
    window->viewLibrary();
    page->selectTemplateRow(templ);
    QApplication::processEvents();
}

QPoint LibraryFixture::rowCentre(CListView* list, int row)
{
    return list->rowRect(row).center();
}

void LibraryFixture::clickRow(CListView* list, int row)
{
    const QPoint at = rowCentre(list, row);
    widgettest::sendMouse(list, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // The last argument is the set of buttons still held: the left one during the press, none once
    // it is released.
    widgettest::sendMouse(list, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    // A real click gives the list the keyboard focus.
    list->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
}

// The assertions leave just this method when they fail; the calling test goes on unless it checks
// for a fatal failure.
void LibraryFixture::importFixtureBank()
{
    const QString path = files.filePath(QStringLiteral("Bänke Ωmega/Werksbank ü.Q7M"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QFile::copy refuses to overwrite, so a file left by an earlier import in the same test has
    // to go first.
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(bankfixture::factoryLikeBankPath(), path));
    // Replaces the file dialog before importBank asks for a file. The path is captured by value
    // because the page may hold the function longer than this method runs.
    page->setOpenFileDialog([path](QWidget*, const QString&, const QString&, const QString&) { return path; });
    page->importBank();
    ASSERT_TRUE(page->isImportLoaded());
}

int LibraryFixture::libraryEditFlag() const
{
    return api().valueRange(MemAddress(MemAddress::LibraryEditFlag)).value();
}

int LibraryFixture::fileEditFlag() const
{
    return api().valueRange(MemAddress(MemAddress::FileEditFlag)).value();
}

int LibraryFixture::currentTemplate() const
{
    return api().valueRange(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber)).value();
}

} // namespace librarytest
