// The two lists, the import of a bank file and the preview.
#include "tests/support/editor/LibraryTestSupport.h"

#include "tests/support/memory/BankFixture.h"
#include "tests/support/memory/MemoryTestSupport.h"
#include "tests/support/memory/TemplateHelpers.h"

#include "memory/MemAddress.h"
#include "tests/support/gui/ModalCloser.h"
#include "tests/support/gui/Screenshot.h"
#include "tests/support/gui/WidgetTestSupport.h"
#include "widgets/CText.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using librarytest::LibraryTest;
using librarytest::templateText;

namespace {

// Drives the library page through its two lists and compares what the widgets show with the
// template memory behind them. Area 5 is the working copy shown by the bank list, area 4 holds an
// imported file, and area 0 is the edit buffer that the working copy is compared with. Tests open
// the page first, then import through a replaced file dialog that returns a prepared path. After
// that they click rows or write to memory and check texts, visibility, colours and edit flags.
class ListsTest : public LibraryTest {};

// Reads a template's name straight from memory, so that expected row texts do not pass through the
// list under test.
QString name(RemoteMemAPI& api, int area, int templ)
{
    return api.string(MemAddress(area, templ, MemAddress::TemplateName));
}

TEST_F(ListsTest, BankRowsReadNumberTwoBlanksAndNameOfTheWorkingCopy)
{
    openLibrary(0);
    ASSERT_EQ(page->listTemplate->rowCount(), 50);
    // Rows 8 and 9 lie on either side of the step from a padded to a full number, "09  " and "10
    // "; the others are the ends of the 50 rows. The names are read from area 0, which works
    // because the working copy still equals the edit buffer just after opening.
    for (int row : {0, 8, 9, 48, 49}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(page->listTemplate->itemText(row, 0), QString::asprintf("%02d  ", row + 1) + name(api(), 0, row));
    }
    // A rename of a working-copy template rebuilds the list at once.
    api().setString(MemAddress(MemAddress::LibraryArea, 9, MemAddress::TemplateName), QStringLiteral("Ünïcode ok?"));
    // An empty name must still leave the number and its two blanks, so row 10 reads "11  ".
    api().setString(MemAddress(MemAddress::LibraryArea, 10, MemAddress::TemplateName), QString());
    // The name is read back from area 5 instead of repeating the literal, so the check holds for
    // whatever form of the text the memory keeps.
    EXPECT_EQ(page->listTemplate->itemText(9, 0), QStringLiteral("10  ") + name(api(), 5, 9));
    EXPECT_EQ(page->listTemplate->itemText(10, 0), QStringLiteral("11  "));
    // The edit buffer itself is not what the list shows.
    api().setString(MemAddress(MemAddress::EditArea, 3, MemAddress::TemplateName), QStringLiteral("Edit only"));
    EXPECT_EQ(page->listTemplate->itemText(3, 0), QStringLiteral("04  ") + name(api(), 5, 3));
}

TEST_F(ListsTest, ThePageIsTheLibraryFormOfTheMainWindowsStack)
{
    EXPECT_STREQ(page->metaObject()->className(), "EditorLibrary");
    EXPECT_EQ(page->objectName(), QStringLiteral("EditorLibrary"));
    // The name is that of the generated form class. A result other than null shows that the page
    // answers to it as a base class as well as to its own name.
    EXPECT_NE(page->qt_metacast("Ui::EditorLibrary"), nullptr);
    EXPECT_EQ(page->size(), QSize(442, 402));
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Library"));
    // Templates are dropped on the bank list alone; the import list is just a source.
    EXPECT_TRUE(page->listTemplate->acceptDrops());
    EXPECT_FALSE(page->listImport->acceptDrops());
    EXPECT_EQ(page->listTemplate->visibleRowCount(), 11);
    EXPECT_EQ(page->listImport->visibleRowCount(), 11);
    // The lists use the form's separate scroll bars, so a test may read a list's position from
    // either object.
    EXPECT_EQ(page->listTemplate->scrollBar(), page->scrollTemplate);
    EXPECT_EQ(page->listImport->scrollBar(), page->scrollImport);
}

TEST_F(ListsTest, WithoutAnImportTheImportListAndItsButtonAreHidden)
{
    openLibrary(0);
    EXPECT_FALSE(page->isImportLoaded());
    EXPECT_FALSE(page->listImport->isVisible());
    EXPECT_FALSE(page->scrollImport->isVisible());
    EXPECT_FALSE(page->btnImport->isVisible());
    EXPECT_FALSE(page->txtFileName->isVisible());
    // A visible open button proves that the page itself is shown. Without it the checks above
    // would also pass on a page that was never shown.
    EXPECT_TRUE(page->btnFileOpen->isVisible());
    EXPECT_TRUE(page->canImport());
    EXPECT_TRUE(guitest::saveScreenshot(page, QStringLiteral("library-page-empty-import")));
}

TEST_F(ListsTest, ImportingABankFileFillsTheImportListFromArea4)
{
    openLibrary(12);
    QString caption;
    QString filter;
    const QString path = files.filePath(QStringLiteral("Bänke Ωmega/Werksbank ü.Q7M"));
    // QFile::copy does not create folders, so the target folder must exist first. Folder and file
    // name hold letters outside ASCII to take such a path through the whole import.
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(QFile::copy(bankfixture::factoryLikeBankPath(), path));
    // Takes the place of the modal file dialog: it keeps the caption and filter for the checks
    // below and returns the path as the user's choice.
    page->setOpenFileDialog([&](QWidget* parent, const QString& c, const QString&, const QString& f) {
        EXPECT_EQ(parent, page);
        caption = c;
        filter = f;
        return path;
    });
    page->importBank();
    EXPECT_EQ(caption, QStringLiteral("File Select"));
    EXPECT_EQ(filter, QStringLiteral("Q7M Files (*.Q7M)"));

    ASSERT_TRUE(page->isImportLoaded());
    EXPECT_EQ(api().valueRange(MemAddress(MemAddress::ImportArea, MemAddress::BankAvailableFlag)).value(), 1);
    EXPECT_TRUE(page->listImport->isVisible());
    EXPECT_TRUE(page->btnImport->isVisible());
    EXPECT_TRUE(page->txtFileName->isVisible());
    // The field shows the file name without its folder, while the host is given the full path.
    EXPECT_EQ(page->txtFileName->text(), QStringLiteral("Werksbank ü.Q7M"));
    EXPECT_EQ(host->savedFolders, QStringList {path});

    // The file's stored templates, as a separate memory reads them.
    RemoteMemAPI reference;
    memtest::setUpEditorAreas(reference);
    bankfixture::fillFactoryLikeBank(reference);
    for (int row : {0, 17, 49}) {
        SCOPED_TRACE(row);
        // The file's stored templates are area 1 in the reference memory and arrive in area 4
        // here, so the two sides are compared across different areas.
        EXPECT_EQ(templateText(api(), 4, row), templateText(reference, 1, row));
        EXPECT_EQ(page->listImport->itemText(row, 0), QString::asprintf("%02d  ", row + 1) + name(reference, 1, row));
    }
    // The working copy and the edit buffer are untouched; nothing is edited.
    EXPECT_EQ(librarytest::areaText(api(), 5), librarytest::areaText(api(), 0));
    EXPECT_EQ(libraryEditFlag(), 0);
    EXPECT_EQ(fileEditFlag(), 0);
    EXPECT_TRUE(guitest::saveScreenshot(page, QStringLiteral("library-page-imported-bank")));
}

TEST_F(ListsTest, EveryTextOfThePageFitsItsBoxInThePixelFonts)
{
    openLibrary(12);
    // The import brings up the second list, its button and the file name, so that their texts are
    // on the page when the boxes are checked.
    importFixtureBank();
    EXPECT_TRUE(widgettest::textsFitTheirBoxes(page));
}

TEST_F(ListsTest, AfterAnImportOnlyTheSelectedListShowsItsCurrentRowLit)
{
    const QColor lit(0, 162, 0);
    const QColor unlit(0, 102, 0);
    // The colour a list draws at the right end of its current row.
    const auto currentRowColour = [&](CListView* list) {
        // Handles pending events first, so that the grab sees the state after the last click.
        QApplication::processEvents();
        const QRect row = list->rowRect(list->value());
        const QImage shown = list->grab(row).toImage();
        // Samples three pixels in from the right edge at half the row's height: in a row 200
        // pixels wide and 16 high that is the point (197, 8).
        return QColor(shown.pixel(shown.width() - 3, shown.height() / 2));
    };
    openLibrary(12);
    const QString path = files.filePath(QStringLiteral("Werksbank.Q7M"));
    ASSERT_TRUE(QFile::copy(bankfixture::factoryLikeBankPath(), path));
    page->setOpenFileDialog([&](QWidget*, const QString&, const QString&, const QString&) { return path; });
    // Goes through the button with a real mouse click instead of calling importBank(), because the
    // click itself must not take the selection away from the bank list.
    QTest::mouseClick(page->btnFileOpen, Qt::LeftButton);
    ASSERT_TRUE(page->isImportLoaded());
    EXPECT_EQ(currentRowColour(page->listTemplate), lit) << "the bank list stays the selected one";
    EXPECT_EQ(currentRowColour(page->listImport), unlit);

    clickRow(page->listImport, 3);
    EXPECT_EQ(currentRowColour(page->listImport), lit);
    EXPECT_EQ(currentRowColour(page->listTemplate), unlit);
    clickRow(page->listTemplate, 14);
    EXPECT_EQ(currentRowColour(page->listTemplate), lit);
    EXPECT_EQ(currentRowColour(page->listImport), unlit);
}

TEST_F(ListsTest, ALongFileNameIsElidedToItsField)
{
    openLibrary(0);
    const QString path
        = files.filePath(QStringLiteral("A bank file with a very long name indeed, longer than the field.Q7M"));
    ASSERT_TRUE(QFile::copy(bankfixture::factoryLikeBankPath(), path));
    page->setOpenFileDialog([&](QWidget*, const QString&, const QString&, const QString&) { return path; });
    page->importBank();
    const QString shown = page->txtFileName->text();
    // The file's own name ends in "Q7M", so the mark at the end can only come from the shortening.
    EXPECT_TRUE(shown.endsWith(QChar(0xFB02))) << shown.toStdString();
    EXPECT_LE(page->txtFileName->fontMetrics().horizontalAdvance(shown), page->txtFileName->width());
}

// Letters that text shaping would join ("ff", "fi", "fl") are drawn each
// as itself in the list rows, the imported file's name and every other
// widget of the page; a shortened file name ends in an ellipsis that fits.
TEST_F(ListsTest, LettersThatShapingWouldJoinAreDrawnEachAsItself)
{
    openLibrary(0);
    api().setString(MemAddress(MemAddress::LibraryArea, 0, MemAddress::TemplateName), QStringLiteral("office waffle"));
    const QString path = files.filePath(QStringLiteral("fine filt office waffle flute, shuffled and fluffed.Q7M"));
    ASSERT_TRUE(QFile::copy(bankfixture::factoryLikeBankPath(), path));
    page->setOpenFileDialog([&](QWidget*, const QString&, const QString&, const QString&) { return path; });
    page->importBank();
    ASSERT_TRUE(page->listTemplate->itemText(0, 0).endsWith(QStringLiteral("office waffle")));
    const QString shown = page->txtFileName->text();
    // The shortening has to cut at the end and keep the start of the name, or the joined letters
    // to be examined would be gone.
    ASSERT_TRUE(shown.startsWith(QStringLiteral("fine filt"))) << shown.toStdString();
    ASSERT_TRUE(shown.endsWith(QChar(0xFB02))) << shown.toStdString();
    // The mark is taken off before the letters are checked one by one, because it is drawn as an
    // ellipsis and not as its own character.
    for (const QString& text : {QStringLiteral("office waffle"), shown.chopped(1), QStringLiteral("fine filt off")})
        EXPECT_TRUE(widgettest::pixelFontsDrawEachCharacter(page, text));
    EXPECT_LE(page->txtFileName->fontMetrics().horizontalAdvance(shown), page->txtFileName->width());
    EXPECT_EQ(page->txtFileName->fontMetrics().horizontalAdvance(shown),
              page->txtFileName->fontMetrics().horizontalAdvance(shown.chopped(1) + QChar(0x2026)))
        << "the mark is as wide as the ellipsis it draws";
    EXPECT_TRUE(guitest::saveScreenshot(page, QStringLiteral("library-page-letters-apart")));
}

TEST_F(ListsTest, ACancelledDialogChangesNothing)
{
    openLibrary(0);
    const QStringList before = memtest::memoryLines(api(), {4, 5});
    // An empty path is what a cancelled file dialog returns.
    page->setOpenFileDialog([](QWidget*, const QString&, const QString&, const QString&) { return QString(); });
    page->importBank();
    EXPECT_FALSE(page->isImportLoaded());
    EXPECT_EQ(memtest::firstDifference(before, memtest::memoryLines(api(), {4, 5})), QString());
}

TEST_F(ListsTest, AFailedImportMarksArea4EmptyAndHidesTheListFromTheNextRefresh)
{
    openLibrary(0);
    // A successful import comes first, so that area 4 has contents to keep and the import list is
    // on screen when the second import fails.
    importFixtureBank();
    const QStringList imported = librarytest::areaText(api(), 4);

    // Both elements are opened and never closed, so the parser reaches the end of the file with an
    // error.
    const QString broken = files.writeFile(QStringLiteral("broken.Q7M"), "<bank><template1>");
    page->setOpenFileDialog([&](QWidget*, const QString&, const QString&, const QString&) { return broken; });
    // Has to exist before the import starts: the error box is modal and would otherwise hold up
    // the test inside importBank().
    guitest::ModalCloser closer;
    page->importBank();
    ASSERT_EQ(closer.texts().size(), 1);
    EXPECT_TRUE(closer.texts().first().startsWith(QStringLiteral("Parse error at line")))
        << closer.texts().first().toStdString();
    // The error is shown by the host, which also remembers the folder.
    EXPECT_EQ(host->messages, closer.texts());
    // The path is remembered even though its file could not be read; it is the last entry because
    // the earlier import may have added its own.
    EXPECT_EQ(host->savedFolders.value(host->savedFolders.size() - 1), broken);

    EXPECT_FALSE(page->isImportLoaded());
    // The flag alone tells whether an import is loaded. It is 0 here while the templates of the
    // earlier import are still in area 4, so contents there prove nothing.
    EXPECT_EQ(api().valueRange(MemAddress(MemAddress::ImportArea, MemAddress::BankAvailableFlag)).value(), 0);
    // Area 4 keeps what the earlier import brought.
    EXPECT_EQ(librarytest::areaText(api(), 4), imported);
    // Not refreshed yet: the list still shows; the next visit hides it.
    EXPECT_TRUE(page->listImport->isVisible());
    openLibrary(0);
    EXPECT_FALSE(page->listImport->isVisible());
    EXPECT_FALSE(page->btnImport->isVisible());
    EXPECT_FALSE(page->txtFileName->isVisible());
}

TEST_F(ListsTest, ImportTemplateCopiesTheImportRowOntoTheBankRow)
{
    openLibrary(7);
    importFixtureBank();
    // Selecting the import list leaves the bank list's current row at 7. The two current rows
    // together give the copy its source, area 4 row 3, and its target, area 5 row 7.
    clickRow(page->listImport, 3);
    EXPECT_FALSE(page->isBankSelected());
    ASSERT_EQ(page->listImport->value(), 3);
    ASSERT_EQ(page->listTemplate->value(), 7);
    const std::string before0 = templateText(api(), 0, 7);

    page->btnImport->click();
    EXPECT_EQ(templateText(api(), 5, 7), templateText(api(), 4, 3));
    EXPECT_EQ(page->listTemplate->itemText(7, 0), QStringLiteral("08  ") + name(api(), 4, 3));
    EXPECT_EQ(libraryEditFlag(), 1);
    // The copy goes to the working copy alone, so the edit buffer still has its old template in
    // row 7.
    EXPECT_EQ(templateText(api(), 0, 7), before0);
}

TEST_F(ListsTest, ThePreviewFollowsTheSelectedListAndItsCurrentRow)
{
    // Without a host DAW (none is installed here) every knob shows its
    // control change and its full display name.
    ASSERT_EQ(host->dawName(), QStringLiteral("Other"));
    openLibrary(0);
    importFixtureBank();
    // The same knob of the same template gets a different number and name in each area, so the
    // preview text tells which area it was read from: "CC007" for area 4 and "CC074" for area 5.
    for (int area : {4, 5}) {
        api().setInt(MemAddress(area, 2, 0, MemAddress::CcNumber), area == 4 ? 7 : 74);
        api().setString(MemAddress(area, 2, 0, MemAddress::DisplayName),
                        area == 4 ? QStringLiteral("Volume") : QStringLiteral("Cutoff"));
    }
    clickRow(page->listTemplate, 2);
    ASSERT_TRUE(page->isBankSelected());
    EXPECT_EQ(page->previewCell(0)->text(), QStringLiteral("CC074\nCutoff"));
    EXPECT_EQ(page->previewCell(0)->toolTip(), QString());
    EXPECT_FALSE(page->lblRemote->isVisible());
    EXPECT_FALSE(page->txtZPXi->isVisible());

    clickRow(page->listImport, 2);
    ASSERT_FALSE(page->isBankSelected());
    EXPECT_EQ(page->previewCell(0)->text(), QStringLiteral("CC007\nVolume"));
    EXPECT_TRUE(guitest::saveScreenshot(page, QStringLiteral("library-page-preview")));

    // Each list's current row moves the preview, whichever list is
    // selected; the area stays the selected list's.
    api().setInt(MemAddress(MemAddress::ImportArea, 5, 11, MemAddress::CcNumber), 1);
    api().setString(MemAddress(MemAddress::ImportArea, 5, 11, MemAddress::DisplayName), QStringLiteral("Mod"));
    // Moves the bank list by program while the import list stays selected. The preview must go to
    // row 5 of area 4, not of area 5, which is why knob 11 was prepared in the import area.
    page->listTemplate->setValue(5);
    EXPECT_EQ(page->previewCell(11)->text(), QStringLiteral("CC001\nMod"));
    // A change of the previewed template shows at once.
    api().setInt(MemAddress(MemAddress::ImportArea, 5, 11, MemAddress::CcNumber), 2);
    EXPECT_EQ(page->previewCell(11)->text(), QStringLiteral("CC002\nMod"));
    // Back on the bank list: area 5 again, at the bank list's row.
    clickRow(page->listTemplate, 2);
    EXPECT_EQ(page->previewCell(0)->text(), QStringLiteral("CC074\nCutoff"));
}

TEST_F(ListsTest, WithoutAHostDawLongNamesAreShownWhole)
{
    openLibrary(0);
    // Control type 0 would show a remote path if a host DAW were set; without one the control
    // change and the name are shown all the same.
    api().setInt(MemAddress(MemAddress::LibraryArea, 0, MemAddress::ControlType), 0);
    api().setString(MemAddress(MemAddress::LibraryArea, 0, 4, MemAddress::DisplayName),
                    QStringLiteral("WWWWWWWWWWWWWWW"));
    api().setInt(MemAddress(MemAddress::LibraryArea, 0, 4, MemAddress::CcNumber), 127);
    page->updateDAW();
    // The name is wider than the cell but is neither shortened nor repeated in a tool tip.
    EXPECT_EQ(page->previewCell(4)->text(), QStringLiteral("CC127\nWWWWWWWWWWWWWWW"));
    EXPECT_EQ(page->previewCell(4)->toolTip(), QString());
}

} // namespace
