// Moving templates between rows: drags out of both lists, drops on the bank
// list (exchange, copy with Ctrl, copy from the import list), auto-scroll,
// the clipboard and the context menu.
#include "tests/support/editor/LibraryTestSupport.h"

#include "tests/support/gui/WidgetTestSupport.h"
#include "tests/support/memory/MemoryTestSupport.h"

#include "memory/MemAddress.h"
#include "ui/FlashFrame.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using librarytest::LibraryTest;
using librarytest::templateText;

namespace {

// Sends drag, drop, mouse and context menu events straight to the lists of the library page and
// checks the templates, selection, flashes and edit flag that result. A drag or clipboard document
// names a source area and row; the bank list, area 5, is the target, and area 4 holds the imported
// bank. The helpers build such a document, play a drag over the bank list and return the page's
// answer, and find the flashed rows from the frames laid over them. Flashes stay until they are
// deleted, so tests that check them clear earlier ones first. Most tests compare whole memory
// areas before and after, to catch writes to other rows.
class TransfersTest : public LibraryTest {
protected:
    // What the page answered to one event. The defaults are those of a refused event.
    struct Answer {
        bool accepted = false;
        Qt::DropAction action = Qt::IgnoreAction;
        QRect answerRect;
    };

    // The template document of a row of the bank list (area 5) or the
    // import list (area 4), as a drag out of that list carries it.
    QMimeData* rowDocument(bool fromImport, int row)
    {
        // Clicks the list's current row, which selects the list without moving its row. The
        // document takes its area number from the selected list, so this has to come before it is
        // made.
        if (fromImport)
            clickRow(page->listImport, page->listImport->value());
        else
            clickRow(page->listTemplate, page->listTemplate->value());
        // The caller owns the document and deletes it, or hands it to something that takes it
        // over.
        return page->templateMimeData(row);
    }

    // A drag entering the bank list and, unless only the entry is asked
    // for, moving over it (Qt delivers moves only to the widget that
    // accepted the entry). The answer to the last event sent.
    Answer hover(const QMimeData* data, const QPoint& at, Qt::KeyboardModifiers modifiers,
                 Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction, QEvent::Type type = QEvent::DragMove)
    {
        QDragEnterEvent enter(at, actions, data, Qt::LeftButton, modifiers);
        // Starts each event as refused, so that an accepted answer can only come from the page's
        // handler.
        enter.setAccepted(false);
        QApplication::sendEvent(page->listTemplate, &enter);
        // A refused entry ends the drag here. Its answer is returned even if a move was asked for,
        // as for text of a foreign type.
        if (type == QEvent::DragEnter || !enter.isAccepted())
            return {enter.isAccepted(), enter.dropAction(), enter.answerRect()};
        QDragMoveEvent move(at, actions, data, Qt::LeftButton, modifiers, QEvent::DragMove);
        move.setAccepted(false);
        QApplication::sendEvent(page->listTemplate, &move);
        return {move.isAccepted(), move.dropAction(), move.answerRect()};
    }

    Answer drop(const QMimeData* data, int row, Qt::KeyboardModifiers modifiers,
                Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
    {
        const QPoint at = rowCentre(page->listTemplate, row);
        // The entry comes first, as in a real drag, but its answer is not looked at. The drop is
        // sent in either case, so the drop handler has to refuse unsuitable data by itself.
        hover(data, at, modifiers, actions, QEvent::DragEnter);
        QDropEvent event(at, actions, data, Qt::LeftButton, modifiers);
        event.setAccepted(false);
        QApplication::sendEvent(page->listTemplate, &event);
        return {event.isAccepted(), event.dropAction(), QRect()};
    }

    // The rows of the bank list that flashed, in the order they flashed.
    QList<int> flashedRows() const
    {
        QList<int> rows;
        // Children are listed in the order they were added to the page, which gives the order of
        // the flashes.
        for (FlashFrame* frame : page->findChildren<FlashFrame*>(QString(), Qt::FindDirectChildrenOnly)) {
            for (int row = 0; row < 50; ++row) {
                // A row scrolled out of view has a null rectangle and cannot be matched, so a
                // flash is found just for rows on screen.
                const QRect rect = page->listTemplate->rowRect(row);
                // Moves the row from list to page coordinates and grows it by one pixel on each
                // side. A row at (0, 20) of size 100 x 15 in a list at (10, 30) is matched by a
                // frame at (9, 49) of size 102 x 17.
                if (!rect.isNull()
                    && frame->geometry() == rect.translated(page->listTemplate->pos()).adjusted(-1, -1, 1, 1))
                    rows << row;
            }
        }
        return rows;
    }

    // Deletes the frames at once, not on a later event, so that flashedRows() afterwards sees new
    // flashes alone.
    void forgetFlashes() { qDeleteAll(page->findChildren<FlashFrame*>(QString(), Qt::FindDirectChildrenOnly)); }
};

TEST_F(TransfersTest, DroppingBankRow3OnRow7ExchangesThem)
{
    openLibrary(3);
    // Both templates are kept as text before the drop, since an exchange overwrites both rows.
    const std::string three = templateText(api(), 5, 3);
    const std::string seven = templateText(api(), 5, 7);
    std::unique_ptr<QMimeData> data(rowDocument(false, 3));
    forgetFlashes();

    const Answer answer = drop(data.get(), 7, Qt::NoModifier);
    EXPECT_TRUE(answer.accepted);
    EXPECT_EQ(templateText(api(), 5, 3), seven);
    EXPECT_EQ(templateText(api(), 5, 7), three);
    // An exchange flashes the source row first and then the target.
    EXPECT_EQ(flashedRows(), (QList<int> {3, 7}));
    EXPECT_EQ(page->listTemplate->value(), 7);
    EXPECT_EQ(libraryEditFlag(), 1);
    // The edit buffer waits for OK.
    EXPECT_EQ(templateText(api(), 0, 3), three);
}

TEST_F(TransfersTest, DroppingWithCtrlCopiesAndFlashesOnlyTheTarget)
{
    openLibrary(3);
    const std::string three = templateText(api(), 5, 3);
    std::unique_ptr<QMimeData> data(rowDocument(false, 3));
    forgetFlashes();

    // The same document over the same row proposes a copy with Ctrl and a move without it; on the
    // bank list a move means an exchange.
    EXPECT_EQ(hover(data.get(), rowCentre(page->listTemplate, 7), Qt::ControlModifier).action, Qt::CopyAction);
    EXPECT_EQ(hover(data.get(), rowCentre(page->listTemplate, 7), Qt::NoModifier).action, Qt::MoveAction);
    const Answer answer = drop(data.get(), 7, Qt::ControlModifier);
    EXPECT_TRUE(answer.accepted);
    EXPECT_EQ(templateText(api(), 5, 3), three);
    EXPECT_EQ(templateText(api(), 5, 7), three);
    EXPECT_EQ(flashedRows(), (QList<int> {7}));
    EXPECT_EQ(page->listTemplate->value(), 7);
}

TEST_F(TransfersTest, ARowDroppedOnItselfDoesNothing)
{
    openLibrary(4);
    const QStringList before = memtest::memoryLines(api(), {5});
    std::unique_ptr<QMimeData> data(rowDocument(false, 4));
    const Answer over = hover(data.get(), rowCentre(page->listTemplate, 4), Qt::NoModifier);
    EXPECT_TRUE(over.accepted);
    // Over its own row the drag is accepted, so that moves keep arriving, but with no action to
    // carry out. The answer covers just that row, so the next row is asked about again.
    EXPECT_EQ(over.action, Qt::IgnoreAction);
    EXPECT_EQ(over.answerRect, page->listTemplate->rowRect(4));

    // Unlike the hover, the drop itself is refused.
    EXPECT_FALSE(drop(data.get(), 4, Qt::NoModifier).accepted);
    EXPECT_EQ(memtest::firstDifference(before, memtest::memoryLines(api(), {5})), QString());
}

TEST_F(TransfersTest, AnImportRowAlwaysCopiesAndSelectsTheBankList)
{
    openLibrary(0);
    importFixtureBank();
    clickRow(page->listImport, 9);
    ASSERT_FALSE(page->isBankSelected());
    // The import list is already selected by the click above, so the document names area 4 without
    // going through rowDocument().
    std::unique_ptr<QMimeData> data(page->templateMimeData(9));
    EXPECT_EQ(EditorLibrary::mimeBankNumber(data.get()), 4);
    EXPECT_EQ(EditorLibrary::mimeTemplateNumber(data.get()), 9);
    const std::string imported = templateText(api(), 4, 9);
    // A copy-only drag: plain hovering proposes a copy, not a move.
    EXPECT_EQ(hover(data.get(), rowCentre(page->listTemplate, 8), Qt::NoModifier, Qt::CopyAction).action,
              Qt::CopyAction);
    const Answer answer = drop(data.get(), 8, Qt::NoModifier, Qt::CopyAction);
    EXPECT_TRUE(answer.accepted);
    EXPECT_EQ(templateText(api(), 5, 8), imported);
    // The source row keeps its template, as it would not after an exchange.
    EXPECT_EQ(templateText(api(), 4, 9), imported);
    EXPECT_TRUE(page->isBankSelected());
    EXPECT_EQ(page->listTemplate->value(), 8);
}

TEST_F(TransfersTest, DataOfOtherTypesIsRefusedOverTheWholeList)
{
    openLibrary(0);
    QMimeData text;
    // The text looks like a row of the list, but what counts is the data type, not what it says.
    text.setText(QStringLiteral("01  Piano"));
    const Answer answer = hover(&text, rowCentre(page->listTemplate, 2), Qt::NoModifier);
    EXPECT_FALSE(answer.accepted);
    // The refusal covers the whole list, because no row could take data of this type.
    EXPECT_EQ(answer.answerRect, page->listTemplate->rect());
    const QStringList before = memtest::memoryLines(api(), {5});
    EXPECT_FALSE(drop(&text, 2, Qt::NoModifier).accepted);
    EXPECT_EQ(memtest::firstDifference(before, memtest::memoryLines(api(), {5})), QString());
}

// Documents from elsewhere name only a row; the library copies only from its
// own two lists and rows 0..49.
struct ForeignCase {
    // Attribute text placed in the template document as it stands, so a case can also leave out an
    // attribute or give one that is not a number.
    const char* attributes;
};

// Prints the attributes of a failing case, which identify it; the suite gives its cases no names
// of their own.
void PrintTo(const ForeignCase& foreign, std::ostream* os)
{
    *os << foreign.attributes;
}

// The parameter comes through WithParamInterface because the fixture already has a test base
// class; TestWithParam would bring in a second one.
class ForeignDocumentTest : public TransfersTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignDocumentTest, IsNeitherPastedNorDropped)
{
    openLibrary(20);
    // Two equal documents are made: the clipboard takes over the one it is given, while this one
    // stays with the test for the hover and the drop.
    std::unique_ptr<QMimeData> data(librarytest::foreignTemplateDocument(QString::fromLatin1(GetParam().attributes)));
    const QStringList before = memtest::memoryLines(api(), {0, 4, 5});

    QApplication::clipboard()->setMimeData(
        librarytest::foreignTemplateDocument(QString::fromLatin1(GetParam().attributes)));
    // Paste is offered on the data type alone. The area and row are looked at when pasting, so the
    // refusal has to happen there.
    ASSERT_TRUE(page->canPaste());
    page->pasteFromClipboard();
    EXPECT_EQ(memtest::firstDifference(before, memtest::memoryLines(api(), {0, 4, 5})), QString());

    EXPECT_EQ(hover(data.get(), rowCentre(page->listTemplate, 22), Qt::NoModifier).action, Qt::IgnoreAction);
    EXPECT_FALSE(drop(data.get(), 22, Qt::NoModifier).accepted);
    EXPECT_EQ(memtest::firstDifference(before, memtest::memoryLines(api(), {0, 4, 5})), QString());
    EXPECT_EQ(libraryEditFlag(), 0);
}

// Row 3 would be valid where the area is wrong, and area 5 where the row is wrong, so those cases
// each fail for one reason. 50 is the first row past 0..49, and 99999999999 does not fit a 32-bit
// integer.
INSTANTIATE_TEST_SUITE_P(
    Library, ForeignDocumentTest,
    ::testing::Values(ForeignCase {"number=\"3\" banknumber=\"0\""}, // the edit buffer
                      ForeignCase {"number=\"3\" banknumber=\"1\""}, // the stored templates
                      ForeignCase {"number=\"3\" banknumber=\"7\""}, // a backup area
                      ForeignCase {"number=\"3\" banknumber=\"8\""}, // the factory bank
                      ForeignCase {"number=\"3\" banknumber=\"-5\""}, // an editor flag
                      ForeignCase {"number=\"50\" banknumber=\"5\""}, // past the last row
                      ForeignCase {"number=\"52\" banknumber=\"5\""}, // the current template number
                      ForeignCase {"number=\"-1\" banknumber=\"5\""},
                      ForeignCase {"number=\"99999999999\" banknumber=\"5\""},
                      ForeignCase {"number=\"x\" banknumber=\"5\""}, ForeignCase {"banknumber=\"5\""},
                      ForeignCase {"number=\"3\""}, ForeignCase {""}));

TEST_F(TransfersTest, NotXmlAtAllPastesNothing)
{
    openLibrary(20);
    const QStringList before = memtest::memoryLines(api(), {5});
    auto* data = new QMimeData;
    // The type is the right one, so the data gets as far as being parsed. The length of 12 takes
    // the 11 bytes of the literal and its closing zero.
    data->setData(QStringLiteral("application/x-varelo-tk-remote-template"), QByteArray("\x01\xff<<not xml", 12));
    QApplication::clipboard()->setMimeData(data);
    page->pasteFromClipboard();
    EXPECT_EQ(memtest::firstDifference(before, memtest::memoryLines(api(), {5})), QString());
}

TEST_F(TransfersTest, CopyThenPasteTakesTheTemplateAsItIsAtThePaste)
{
    openLibrary(12);
    forgetFlashes();
    page->copyToClipboard();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->hasFormat(QStringLiteral("application/x-varelo-tk-remote-template")));
    // The document names row 12 of area 5, and the paste below looks the template up by these two
    // numbers.
    EXPECT_EQ(EditorLibrary::mimeTemplateNumber(copied), 12);
    EXPECT_EQ(EditorLibrary::mimeBankNumber(copied), 5);
    EXPECT_TRUE(copied->data(QStringLiteral("application/x-varelo-tk-remote-template"))
                    .contains("<!DOCTYPE TK37_TK52_CorvaneTemplate>"));
    EXPECT_EQ(flashedRows(), (QList<int> {12}));
    EXPECT_TRUE(page->canPaste());

    // Template 12 changes after the copy: the paste takes the new contents.
    api().setString(MemAddress(MemAddress::LibraryArea, 12, MemAddress::TemplateName), QStringLiteral("Changed"));
    api().setInt(MemAddress(MemAddress::LibraryArea, 12, 3, MemAddress::CcNumber), 99);
    // Paste writes to the current row, so the target is selected after the copy.
    page->selectTemplateRow(30);
    page->pasteFromClipboard();
    // Row 30 equals row 12 as it is now, with the new name and controller 99, not as it was when
    // copied.
    EXPECT_EQ(templateText(api(), 5, 30), templateText(api(), 5, 12));
    EXPECT_EQ(page->listTemplate->itemText(30, 0), QStringLiteral("31  Changed"));
    EXPECT_EQ(libraryEditFlag(), 1);
}

TEST_F(TransfersTest, CopyPasteAndInitialiseAreOfferedOnlyWithTheBankListSelected)
{
    openLibrary(0);
    // Puts text on the clipboard first, so that a template left there by another test does not
    // make paste available.
    QApplication::clipboard()->setText(QStringLiteral("plain text"));
    EXPECT_TRUE(page->canCopy());
    EXPECT_TRUE(page->canInitialize());
    EXPECT_FALSE(page->canPaste());
    page->copyToClipboard();
    EXPECT_TRUE(page->canPaste());

    importFixtureBank();
    clickRow(page->listImport, 0);
    EXPECT_FALSE(page->canCopy());
    EXPECT_FALSE(page->canInitialize());
    // The clipboard still holds the template copied above, so it is the selected list that rules
    // out the paste.
    EXPECT_FALSE(page->canPaste());
}

TEST_F(TransfersTest, InitialiseGivesTheRowTheDefaultTemplate)
{
    openLibrary(4);
    api().refreshDefaultTemplate();
    // Builds the expected result in area 6, away from the areas the page works on.
    api().initializeTemplate(6, 0);
    const std::string defaultTemplate = templateText(api(), 6, 0);
    // Row 4 must not hold the default already, or the test would pass without anything being done.
    ASSERT_NE(templateText(api(), 5, 4), defaultTemplate);
    const std::string before0 = templateText(api(), 0, 4);

    page->initializeTemplate();
    EXPECT_EQ(templateText(api(), 5, 4), defaultTemplate);
    EXPECT_EQ(libraryEditFlag(), 1);
    EXPECT_EQ(templateText(api(), 0, 4), before0);
}

// --- Drags out of the lists ---------------------------------------------------

QDrag* startedDrag(QWidget* page)
{
    // A drag is found as a child of the page or of one of its widgets. The last one is taken, in
    // case earlier ones still exist.
    const QList<QDrag*> drags = page->findChildren<QDrag*>();
    return drags.isEmpty() ? nullptr : drags.last();
}

TEST_F(TransfersTest, ADragFromTheBankListCarriesTheRowAndMayMoveOrCopy)
{
    openLibrary(0);
    CListView* list = page->listTemplate;
    // Pressing away from the row's centre gives the hot spot a value that a fixed or centred one
    // would not match.
    const QPoint press = rowCentre(list, 3) + QPoint(-40, 2);
    widgettest::sendMouse(list, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    // Below the drag distance nothing starts.
    widgettest::sendMouse(list, QEvent::MouseMove, press + QPoint(1, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(startedDrag(page), nullptr);
    widgettest::sendMouse(list, QEvent::MouseMove, press + QPoint(0, 30), Qt::NoButton, Qt::LeftButton);

    QDrag* drag = startedDrag(page);
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(EditorLibrary::mimeTemplateNumber(drag->mimeData()), 3);
    EXPECT_EQ(EditorLibrary::mimeBankNumber(drag->mimeData()), 5);
    EXPECT_EQ(drag->supportedActions(), Qt::CopyAction | Qt::MoveAction);
    // The hot spot is the pressed point measured from the row's top left corner, so the picture
    // lies exactly over the row when the drag begins.
    EXPECT_EQ(drag->hotSpot(), press - list->rowRect(3).topLeft());
    EXPECT_EQ(drag->pixmap().size(), QSize(list->width(), list->rowHeight()));
    // Three quarters opaque, in the list's focus colour.
    const QColor corner = drag->pixmap().toImage().pixelColor(0, 0);
    // Three quarters of 256 is 192. The tolerances here and for the colours leave room for
    // rounding in the half-transparent picture.
    EXPECT_NEAR(corner.alpha(), 192, 1);
    const QColor focus = list->backgroundFocusColor();
    EXPECT_NEAR(corner.red(), focus.red(), 2);
    EXPECT_NEAR(corner.green(), focus.green(), 2);
    EXPECT_NEAR(corner.blue(), focus.blue(), 2);
    drag->pixmap().save(QStringLiteral(CORVANE_ARTEFACTS_DIR "/library-drag-row.png"));
}

// The pixels of an image that differ from its top-left pixel (the fill),
// as a set of points: where the text is drawn.
QSet<QPair<int, int>> inkOf(const QImage& image)
{
    QSet<QPair<int, int>> ink;
    // The corner pixel has to be background; a text reaching into it would turn the result inside
    // out.
    const QRgb fill = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != fill)
                ink.insert({x, y});
    return ink;
}

// The dragged row's picture shows the row's text letter for letter where
// the list shows it: letters that shaping would join ("ff", "fi") are drawn
// apart in the picture as in the list.
TEST_F(TransfersTest, TheDraggedRowShowsItsTextAsTheListDrawsIt)
{
    openLibrary(0);
    api().setString(MemAddress(MemAddress::LibraryArea, 3, MemAddress::TemplateName), QStringLiteral("office fifty"));
    CListView* list = page->listTemplate;
    // Makes row 3 the current one before it is grabbed, so the list has drawn it in its selected
    // state.
    clickRow(list, 3);
    QApplication::processEvents();
    const QImage row = list->grab(list->rowRect(3)).toImage();

    const QPoint press = rowCentre(list, 3);
    widgettest::sendMouse(list, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    widgettest::sendMouse(list, QEvent::MouseMove, press + QPoint(0, 30), Qt::NoButton, Qt::LeftButton);
    QDrag* drag = startedDrag(page);
    ASSERT_NE(drag, nullptr);
    const QImage picture = drag->pixmap().toImage();
    // Points can be compared one for one only if both pictures have the same size.
    ASSERT_EQ(picture.size(), row.size());
    const QSet<QPair<int, int>> drawn = inkOf(picture);
    // Two blank pictures would also be equal, so a minimum of drawn pixels is asked for first.
    EXPECT_GT(drawn.size(), 40);
    // Compares where something is drawn, not in which colour. Each picture is measured against its
    // own background, so the drag picture's transparency makes no difference.
    EXPECT_EQ(drawn, inkOf(row));
}

TEST_F(TransfersTest, ADragFromTheImportListOnlyCopies)
{
    openLibrary(0);
    importFixtureBank();
    CListView* list = page->listImport;
    clickRow(list, 5);
    const QPoint press = rowCentre(list, 5);
    widgettest::sendMouse(list, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    // A sideways move starts a drag just as a vertical one does.
    widgettest::sendMouse(list, QEvent::MouseMove, press + QPoint(25, 0), Qt::NoButton, Qt::LeftButton);
    QDrag* drag = startedDrag(page);
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(EditorLibrary::mimeBankNumber(drag->mimeData()), 4);
    EXPECT_EQ(EditorLibrary::mimeTemplateNumber(drag->mimeData()), 5);
    // Without the move action a drop on the bank list cannot become an exchange, which would write
    // to the import area.
    EXPECT_EQ(drag->supportedActions(), Qt::DropActions(Qt::CopyAction));
}

TEST_F(TransfersTest, NoDragFromTheBankListWhileTheImportListIsSelected)
{
    openLibrary(0);
    importFixtureBank();
    clickRow(page->listImport, 1);
    ASSERT_FALSE(page->isBankSelected());
    CListView* list = page->listTemplate;
    const QPoint press = rowCentre(list, 3);
    // A press that does not take the focus (as when the window is not active).
    list->setFocusPolicy(Qt::NoFocus);
    widgettest::sendMouse(list, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    widgettest::sendMouse(list, QEvent::MouseMove, press + QPoint(0, 40), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(startedDrag(page), nullptr);
}

// --- Auto-scroll ----------------------------------------------------------------

TEST_F(TransfersTest, HoveringAtAnEdgeScrollsOneRowEvery100Ms)
{
    openLibrary(25);
    std::unique_ptr<QMimeData> data(rowDocument(false, 25));
    QScrollBar* bar = page->scrollTemplate;
    const int start = bar->value();
    // Leaves room to scroll up by the five rows accepted below without running into the top.
    ASSERT_GT(start, 5);

    const Answer top = hover(data.get(), QPoint(50, 2), Qt::NoModifier);
    EXPECT_TRUE(top.accepted);
    // In the edge zone the drag stays accepted so that the scrolling goes on, but no row is
    // offered as a target.
    EXPECT_EQ(top.action, Qt::IgnoreAction);
    EXPECT_TRUE(page->isAutoScrolling());
    testsupport::spinFor(450);
    const int afterUp = bar->value();
    // At one row every 100 ms, 450 ms give four steps; one more or less is allowed for timer
    // delays.
    EXPECT_GE(start - afterUp, 3);
    EXPECT_LE(start - afterUp, 5);

    // Into the middle: it stops.
    hover(data.get(), rowCentre(page->listTemplate, page->listTemplate->rowAt(60)), Qt::NoModifier);
    EXPECT_FALSE(page->isAutoScrolling());
    // Long enough for two more steps if the timer were still running.
    testsupport::spinFor(250);
    EXPECT_EQ(bar->value(), afterUp);

    // The bottom zone scrolls down; leaving the list stops it.
    hover(data.get(), QPoint(50, page->listTemplate->height() - 2), Qt::NoModifier);
    EXPECT_TRUE(page->isAutoScrolling());
    testsupport::spinFor(350);
    EXPECT_GT(bar->value(), afterUp);
    QDragLeaveEvent leave;
    QApplication::sendEvent(page->listTemplate, &leave);
    EXPECT_FALSE(page->isAutoScrolling());
    const int left = bar->value();
    testsupport::spinFor(250);
    EXPECT_EQ(bar->value(), left);
}

// --- Context menu ---------------------------------------------------------------

// Runs the next popup menu: records its actions' texts and enabled states,
// triggers the action named `trigger` (if any), then closes it.
struct MenuProbe {
    QStringList texts;
    QList<bool> enabled;
    bool opened = false;
    // Compared with the action's full text, including the "&" of its shortcut. Left empty, it
    // matches none of the menu's entries and the menu is just read and closed.
    QString trigger;

    void arm()
    {
        // Has to be armed before the menu is opened, because an open menu holds up the test and
        // the timer then runs inside the menu's own event loop. The timer uses this object, so the
        // probe must live until it has fired.
        QTimer::singleShot(50, [this] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                opened = true;
                for (QAction* action : menu->actions()) {
                    texts << action->text();
                    enabled << action->isEnabled();
                }
                // Triggers in a second pass, after all texts and states are recorded, so that the
                // action's effects cannot change them.
                for (QAction* action : menu->actions())
                    if (action->text() == trigger)
                        action->trigger();
                menu->close();
            }
        });
        // Watchdog: never leave a menu open.
        QTimer::singleShot(3000, [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
    }
};

TEST_F(TransfersTest, TheContextMenuSelectsTheRowAndOffersCopyPasteInitialise)
{
    openLibrary(0);
    // With plain text on the clipboard paste must be greyed out, which gives the states true,
    // false, true.
    QApplication::clipboard()->setText(QStringLiteral("nothing for us"));
    MenuProbe probe;
    probe.trigger = QStringLiteral("&Copy");
    probe.arm();
    const QPoint at = rowCentre(page->listTemplate, 6);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, page->listTemplate->mapToGlobal(at));
    QApplication::sendEvent(page->listTemplate, &event);
    EXPECT_TRUE(probe.opened);
    // The menu was opened over row 6 while row 0 was current, so the row has to be selected before
    // an action refers to it.
    EXPECT_EQ(page->listTemplate->value(), 6);
    EXPECT_EQ(probe.texts,
              (QStringList {QStringLiteral("&Copy"), QStringLiteral("&Paste"), QStringLiteral("Initialize Template")}));
    EXPECT_EQ(probe.enabled, (QList<bool> {true, false, true}));
    // Copy goes as the host's Edit command, which copies the row the menu
    // was opened on.
    EXPECT_EQ(host->editCommands, QStringList {QStringLiteral("copy")});
    EXPECT_EQ(EditorLibrary::mimeTemplateNumber(QApplication::clipboard()->mimeData()), 6);
}

TEST_F(TransfersTest, TheContextMenuFromTheKeyboardRefersToTheCurrentRow)
{
    openLibrary(8);
    // Puts a template on the clipboard, so that paste is available this time.
    page->copyToClipboard();
    MenuProbe probe;
    probe.arm();
    // A keyboard event has no meaningful position. The point (0, 0) must not be taken for a row,
    // so row 8 stays current.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(0, 0), page->listTemplate->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(page->listTemplate, &event);
    EXPECT_TRUE(probe.opened);
    EXPECT_EQ(page->listTemplate->value(), 8);
    EXPECT_EQ(probe.enabled, (QList<bool> {true, true, true}));
}

TEST_F(TransfersTest, TheContextMenuDoesNotOpenInTheBottomMargin)
{
    openLibrary(8);
    MenuProbe probe;
    probe.arm();
    const QPoint at(40, page->listTemplate->height() - 2);
    // Makes sure that the chosen point really lies below the last row that is shown.
    ASSERT_EQ(page->listTemplate->rowAt(at.y()), -1);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, page->listTemplate->mapToGlobal(at));
    QApplication::sendEvent(page->listTemplate, &event);
    // Waits beyond the probe's 50 ms, so that a menu would have been seen and the timer has fired
    // before the probe goes out of scope.
    testsupport::spinFor(100);
    EXPECT_FALSE(probe.opened);
    EXPECT_EQ(page->listTemplate->value(), 8);
}

} // namespace
