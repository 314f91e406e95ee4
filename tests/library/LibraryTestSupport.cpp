/*
 * Sets up the library page inside a real main window and gives tests the means to drive it and
 * read the outcome. The fixture's constructor links the memory API to the device, lets the window
 * finish its start-up, and only then fills the areas with known banks. A test opens the page,
 * clicks or imports, and compares template texts or reads the flags straight from the memory API.
 * ModalCloser works beside this on a timer, so that a dialog cannot block the test.
 */
#include "LibraryTestSupport.h"

#include "BankFixture.h"
#include "MemoryTestSupport.h"
#include "TemplateHelpers.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"

#include "CorvaneStyle.h"
#include "InterfaceUtilities.h"
#include "MemController.h"
#include "device/KeyboardLink.h"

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

QStringList areaText(RemoteMemAPI& api, int area)
{
    QStringList lines;
    // Line t describes template t, so two snapshots can be compared row by row.
    for (int t = 0; t < MemAddress::TemplateCount; ++t)
        lines << QString::fromStdString(templateText(api, area, t));
    return lines;
}

QMimeData* foreignTemplateDocument(const QString& attributes)
{
    // The caller owns the object until it passes it on, for example to QClipboard, which takes
    // ownership.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("application/x-varelo-tk-remote-template"),
                  QStringLiteral("<!DOCTYPE TK37_TK52_CorvaneTemplate>\n<template %1>\n <name>Foreign</name>\n</template>\n")
                      .arg(attributes)
                      .toUtf8());
    return data;
}

bool saveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = QStringLiteral(CORVANE_ARTEFACTS_DIR);
    QDir().mkpath(folder);
    return widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

ModalCloser::ModalCloser()
{
    auto* timer = new QTimer;
    m_timer.reset(timer);
    // Timers also fire in the nested event loop of a dialog's exec(), which is what lets a blocked
    // test go on. Each tick closes one dialog, so stacked ones go on successive ticks.
    QObject::connect(timer, &QTimer::timeout, [this] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            m_texts << box->text();
        modal->close();
    });
    timer->start(10);
}

ModalCloser::~ModalCloser() = default;

LibraryTest::LibraryTest()
{
    installPixelFontSubstitutes();
    if (!qobject_cast<CorvaneStyle*>(QApplication::style()))
        QApplication::setStyle(new CorvaneStyle());

    memory = std::make_unique<RemoteMemAPI>();
    installDeviceLink(*memory);
    // The window builds and binds both pages, loads the factory bank into
    // area 8 and starts from an initialised edit buffer.
    window = std::make_unique<EditorMainWindow>(memory.get(), false);
    // The fills below have to wait for this, or the start-up's own loading could overwrite them.
    EXPECT_TRUE(testsupport::waitUntil([this] { return window->isStartUpComplete(); }))
        << "the start-up did not complete";
    page = window->editorLibrary();
    bankfixture::fillArea(*memory, 0, 2);
    bankfixture::fillArea(*memory, 1, 1);
    bankfixture::fillArea(*memory, 2, 3);
    bankfixture::fillArea(*memory, 3, 4);
    memory->setInt(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber), 6);
    // Cleared after the fills, so that the writes above leave no edit flag behind.
    memory->setInt(MemAddress(MemAddress::FileEditFlag), 0);
    memory->setInt(MemAddress(MemAddress::LibraryEditFlag), 0);
    widgettest::showAndWait(window.get());
}

LibraryTest::~LibraryTest()
{
    // The window was given a plain pointer to the memory API, so it has to be destroyed first.
    window.reset();
    memory.reset();
}

void LibraryTest::openLibrary(int templ)
{
    window->viewTemplate();
    window->viewLibrary();
    page->selectTemplateRow(templ);
    QApplication::processEvents();
}

QPoint LibraryTest::rowCentre(CListView* list, int row)
{
    return list->rowRect(row).center();
}

void LibraryTest::clickRow(CListView* list, int row)
{
    const QPoint at = rowCentre(list, row);
    widgettest::sendMouse(list, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // The last argument is empty here because Qt reports the buttons still held after a release.
    widgettest::sendMouse(list, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    // A real click gives the list the keyboard focus.
    list->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
}

void LibraryTest::importFixtureBank()
{
    const QString path = files.filePath(QStringLiteral("Bänke Ωmega/Werksbank ü.Q7M"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QFile::copy does not overwrite, so a file left by an earlier import in the same test would
    // make it fail.
    QFile::remove(path);
    // A failed ASSERT leaves only this function; the calling test goes on unless it checks for a
    // fatal failure.
    ASSERT_TRUE(QFile::copy(bankfixture::factoryLikeBankPath(), path));
    page->setOpenFileDialog([path](QWidget*, const QString&, const QString&, const QString&) { return path; });
    page->importBank();
    ASSERT_TRUE(page->isImportLoaded());
}

int LibraryTest::libraryEditFlag() const
{
    return api().valueRange(MemAddress(MemAddress::LibraryEditFlag)).value();
}

int LibraryTest::fileEditFlag() const
{
    return api().valueRange(MemAddress(MemAddress::FileEditFlag)).value();
}

int LibraryTest::currentTemplate() const
{
    return api().valueRange(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber)).value();
}

} // namespace librarytest
