// The knob buttons: drag and drop between knobs (exchange, Ctrl copy, drop
// onto itself), when a drag starts, double click and Return opening the
// pickers, the context menu, the clipboard, and knob data from outside.

#include "tests/support/editor/PageTestSupport.h"

#include "tests/support/TestSupport.h"
#include "ui/FlashFrame.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <functional>
#include <memory>

using namespace pagetest;

namespace {

// The refusal tests put their bytes under this type as well. If it differed from the type the page
// looks for, they would still pass, but only because no knob data was found.
const QString KnobMime = QStringLiteral("application/x-varelo-tk-remote-knob");

// The four values of one knob as a unit, so that a single comparison shows a mix of two knobs as a
// failure.
struct Knob {
    QString name;
    int cc;
    int format;
    QString remote;
    bool operator==(const Knob& other) const
    {
        return name == other.name && cc == other.cc && format == other.format && remote == other.remote;
    }
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay in the
// same namespace as Knob. Without it a failed comparison would print the raw bytes of the struct.
void PrintTo(const Knob& knob, std::ostream* os)
{
    *os << '{' << knob.name.toStdString() << ", cc " << knob.cc << ", format " << knob.format << ", "
        << knob.remote.toStdString() << '}';
}

// The bytes go in unchecked, which lets the tests build documents the page itself would not
// produce. The caller owns the result and has to release it when handing it to the clipboard,
// which takes ownership.
std::unique_ptr<QMimeData> knobData(const QByteArray& bytes)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(KnobMime, bytes);
    return data;
}

class KnobButtonTest : public PageTest {
protected:
    // Writes straight to the memory of the current template, past the page's own edit fields.
    // These are four separate writes, so tests that watch the edit flag clear it after this call.
    void setKnob(int k, const Knob& knob)
    {
        setKnobText(k, MemAddress::DisplayName, knob.name);
        setKnobInt(k, MemAddress::CcNumber, knob.cc);
        setKnobInt(k, MemAddress::DisplayFormat, knob.format);
        setKnobText(k, MemAddress::RemoteNumber, knob.remote);
    }
    // Reads back from the memory and not from the widgets, so what the page displays needs its own
    // check.
    Knob knob(int k)
    {
        return Knob {knobText(k, MemAddress::DisplayName), knobInt(k, MemAddress::CcNumber),
                     knobInt(k, MemAddress::DisplayFormat), knobText(k, MemAddress::RemoteNumber)};
    }

    // The search goes through all levels below the frame. The count falls back to 0 only once the
    // flash frames are gone, which is how a test sees the end of a flash.
    int flashes() { return page().frameLCD->findChildren<FlashFrame*>().size(); }

    // Pixels of one colour inside knob k's text cell as the window shows
    // it, the frame's border columns left out.
    int cellPixels(int k, const QColor& colour)
    {
        // Lets posted updates run first, or the picture could still show the state before the last
        // change.
        QApplication::processEvents();
        CText* cell = page().knobText(k);
        // The picture is taken from the window and not from the cell alone, so that it includes
        // what lies behind or above the cell. Starting at column 1 with the width less 2 drops one
        // column on each side: a cell 71 wide gives columns 1 to 69.
        const QRect rect(cell->mapTo(&window(), QPoint(1, 0)), QSize(cell->width() - 2, cell->height()));
        const QImage shown = window().grab(rect).toImage();
        int count = 0;
        // The bounds come from the picture, which can have more pixels than the rectangle on a
        // scaled screen. Only exact matches count, so blended pixels at the edges of letters are
        // left out; callers should ask for none or more than none, not for a fixed number.
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                count += QColor(shown.pixel(x, y)) == colour ? 1 : 0;
        return count;
    }

    // These two differ in each of the four values, so one value left behind by an exchange or a
    // copy shows up.
    const Knob a1 {"Cutoff", 74, 1, "000000001"};
    const Knob b2 {"Volume", 7, 0, "100000401"};
};

TEST_F(KnobButtonTest, DroppingAKnobOnAnotherExchangesAllFourValues)
{
    setKnob(0, a1);
    setKnob(5, b2);
    // No QDrag takes this data over, so the test keeps ownership and the data has to live until
    // the drop is done.
    std::unique_ptr<QMimeData> data(page().knobMimeData(0));

    const DropResult result = drop(data.get(), 5);

    EXPECT_TRUE(result.enterAccepted);
    EXPECT_EQ(result.enterAction, Qt::MoveAction);
    EXPECT_TRUE(result.dropAccepted);
    EXPECT_EQ(knob(0), b2);
    EXPECT_EQ(knob(5), a1);
    EXPECT_EQ(page().currentKnob(), 5) << "the target becomes the current knob";
    EXPECT_EQ(page().editDisplayName->text(), "Cutoff");
    EXPECT_EQ(flashes(), 2) << "both cells flash";
    // The wait is much longer than the flash, so a slow machine does not fail the test, while a
    // frame that is never removed does.
    EXPECT_TRUE(testsupport::waitUntil([&] { return flashes() == 0; }, 2000)) << "for half a second";
}

TEST_F(KnobButtonTest, DroppingWithCtrlCopiesTheSourceAndLeavesItAsItWas)
{
    setKnob(0, a1);
    setKnob(5, b2);
    std::unique_ptr<QMimeData> data(page().knobMimeData(0));
    // The source changes after the drag started: the copy is what was dragged.
    setKnobInt(0, MemAddress::CcNumber, 75);

    const DropResult result = drop(data.get(), 5, Qt::ControlModifier);

    EXPECT_TRUE(result.enterAccepted);
    EXPECT_EQ(result.enterAction, Qt::CopyAction);
    EXPECT_TRUE(result.dropAccepted);
    EXPECT_EQ(knob(5), a1);
    EXPECT_EQ(knobInt(0, MemAddress::CcNumber), 75);
    EXPECT_EQ(page().currentKnob(), 5);
    // One flash where the exchange gives two: only the target has changed.
    EXPECT_EQ(flashes(), 1);
}

TEST_F(KnobButtonTest, DroppingAKnobOnItselfDoesNothing)
{
    setKnob(3, a1);
    // Cleared after the knob is set up, so that a flag found set at the end can only come from the
    // drops.
    api().setInt(MemAddress(MemAddress::FileEditFlag), 0);
    std::unique_ptr<QMimeData> data(page().knobMimeData(3));
    // Swapping a knob with itself or copying it onto itself would leave its values as they are.
    // The refusal, the untouched flag, the unchanged current knob and the missing flash are
    // therefore what show that nothing was done.
    for (Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        const DropResult result = drop(data.get(), 3, modifiers);
        EXPECT_FALSE(result.enterAccepted);
        EXPECT_FALSE(result.dropAccepted);
    }
    EXPECT_EQ(knob(3), a1);
    EXPECT_EQ(page().currentKnob(), 0);
    EXPECT_EQ(flag(MemAddress::FileEditFlag), 0);
    EXPECT_EQ(flashes(), 0);
}

TEST_F(KnobButtonTest, ADragStartsOnlyAfterTheStartDragDistanceWithTheLeftButtonHeld)
{
    setKnob(4, a1);
    CRadioButton* button = page().knobButton(4);
    const QPoint press(20, 10);
    // Taken from Qt and not fixed, because the platform or a style can change it. With a distance
    // of 10 the moves below are 9 pixels, which is too short, and then 10, which is just enough.
    const int distance = QApplication::startDragDistance();
    widgettest::sendMouse(button, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(page().currentKnob(), 4) << "the press selects the knob at once";

    widgettest::sendMouse(button, QEvent::MouseMove, press + QPoint(distance - 1, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(page().findChild<QDrag*>(), nullptr);
    // Far enough, but with an empty button state: the distance from the remembered press must not
    // be sufficient on its own.
    widgettest::sendMouse(button, QEvent::MouseMove, press + QPoint(distance, 0), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(page().findChild<QDrag*>(), nullptr) << "no button held";
    // This move is vertical, so both directions count towards the distance, and reaching it
    // exactly is enough.
    widgettest::sendMouse(button, QEvent::MouseMove, press + QPoint(0, distance), Qt::NoButton, Qt::LeftButton);
    QDrag* drag = page().findChild<QDrag*>();
    ASSERT_NE(drag, nullptr);
    ASSERT_NE(drag->mimeData(), nullptr);
    EXPECT_EQ(EditorTemplate::mimeKnobNumber(drag->mimeData()), 4);
    // The press is in the button's coordinates and the picture shows the knob's frame. Adding the
    // button's position and taking off the frame's keeps the picture under the pointer where it
    // was grabbed.
    EXPECT_EQ(drag->hotSpot(), press + button->pos() - page().knobFrame(4)->pos());
    ASSERT_FALSE(drag->pixmap().isNull());
    // The cell's picture at 192/255 opacity.
    const QImage picture = drag->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(picture.size(), QSize(71, 23));
    EXPECT_NEAR(qAlpha(picture.pixel(1, 1)), 192, 1);
    // The drag object has to be gone before the double click below, whose handler checks that no
    // drag exists and would otherwise find this one.
    widgettest::sendMouse(button, QEvent::MouseButtonRelease, press, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(testsupport::waitUntil([&] { return page().findChild<QDrag*>() == nullptr; }, 1000));

    // A double click starts none.
    bool opened = false;
    // Set up before the double click, because a timer runs it while the popup is open and the
    // result is checked as soon as the click call returns.
    whenPopupOpens([&](QWidget* popup) {
        opened = true;
        EXPECT_EQ(page().findChild<QDrag*>(), nullptr);
        dismiss(popup);
    });
    widgettest::doubleClick(button, press);
    EXPECT_TRUE(opened);
}

// The tree needs both control type 0 and a DAW other than "Other"; if either is missing, the list
// opens instead.
TEST_F(KnobButtonTest, DoubleClickOpensThePickerOfTheControlType)
{
    struct Case {
        QString daw;
        int controlType;
        bool tree;
    };
    for (const Case& c : {Case {aDaw(), 0, true}, Case {aDaw(), 1, false}, Case {"Other", 0, false}}) {
        SCOPED_TRACE(c.daw.toStdString() + " " + std::to_string(c.controlType));
        useDaw(c.daw);
        setTemplateInt(MemAddress::ControlType, c.controlType);
        bool sawTree = false;
        bool sawList = false;
        whenPopupOpens([&](QWidget* popup) {
            sawTree = treeOf(popup) != nullptr;
            // The row count is part of the test, so a popup list with other contents does not pass
            // for this one.
            sawList = listOf(popup) != nullptr && rows(popup).size() == 128;
            dismiss(popup);
        });
        widgettest::doubleClick(page().knobButton(8), QPoint(20, 10));
        // Exactly one of the two flags is expected to be true in each case, so a popup that never
        // opened fails here as well.
        EXPECT_EQ(sawTree, c.tree);
        EXPECT_EQ(sawList, !c.tree);
        EXPECT_EQ(page().currentKnob(), 8);
        EXPECT_TRUE(hasFocus(page().knobButton(8))) << "the trigger gets the focus back";
    }
}

// Unlike the double click, Return has no list to fall back on: in the three cases without the tree
// nothing may open.
TEST_F(KnobButtonTest, ReturnOpensTheRemoteTreeOnlyInRemoteModeWithADawAndNoOverlay)
{
    struct Case {
        QString daw;
        int controlType;
        int overlays;
        bool opens;
    };
    for (const Case& c : {Case {aDaw(), 0, 0, true}, Case {aDaw(), 1, 0, false}, Case {"Other", 0, 0, false},
                          Case {aDaw(), 0, 1, false}}) {
        SCOPED_TRACE(c.daw.toStdString() + " " + std::to_string(c.controlType) + " " + std::to_string(c.overlays));
        useDaw(c.daw);
        setTemplateInt(MemAddress::ControlType, c.controlType);
        // Each overlay opened here is closed again at the end of the round, so the window's count
        // does not carry over into another case.
        for (int i = 0; i < c.overlays; ++i)
            window().overlayOpened();
        bool opened = false;
        // The handler refers to the local flag, so it has to be finished before the round ends. It
        // gives up after 300 ms and the test waits 350 ms; with a shorter wait it could touch a
        // dead variable or catch the popup of the next case.
        whenPopupOpens(
            [&](QWidget* popup) {
                opened = treeOf(popup) != nullptr;
                dismiss(popup);
            },
            300);
        page().knobButton(1)->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(page().knobButton(1), Qt::Key_Return);
        testsupport::spinFor(350);
        EXPECT_EQ(opened, c.opens);
        for (int i = 0; i < c.overlays; ++i)
            window().overlayClosed();
    }
}

TEST_F(KnobButtonTest, TheSelectedCellIsDarkOnLightAndThePreviousOneLightOnDarkHoweverTheSelectionMoves)
{
    const QColor darkText(18, 38, 142);
    const QColor lightText(167, 185, 225);
    setTemplateInt(MemAddress::ControlType, 1);
    // Every knob alike: none of the ways below changes a cell's text, so
    // only the change of the current knob can draw the two cells anew.
    for (int k = 0; k < MemAddress::KnobCount; ++k)
        setKnob(k, b2);
    // The cases form a chain on one page: 0 to 5, 6, 1, 11 and then 8. Each starts at the knob
    // where the one before ended, so adding or moving a case means adjusting its neighbours.
    struct Case {
        const char* how;
        int from;
        int to;
        std::function<void()> select;
    };
    const Case cases[] = {
        {"click", 0, 5, [&] { clickKnob(5); }},
        {"drop", 5, 6,
         [&] {
             std::unique_ptr<QMimeData> data(page().knobMimeData(5));
             EXPECT_TRUE(drop(data.get(), 6).dropAccepted);
         }},
        {"Ctrl copy", 6, 1,
         [&] {
             std::unique_ptr<QMimeData> data(page().knobMimeData(6));
             EXPECT_TRUE(drop(data.get(), 1, Qt::ControlModifier).dropAccepted);
         }},
        {"paste from the context menu", 1, 11,
         [&] {
             // Copies knob 1, the current one at this point. The menu then opens on knob 11, which
             // becomes current and receives the paste.
             page().copyToClipboard();
             whenPopupOpens([](QWidget* popup) {
                 auto* menu = qobject_cast<QMenu*>(popup);
                 ASSERT_NE(menu, nullptr);
                 // Entry 1 is Paste. It is made active and confirmed with Return, so the test
                 // needs no pixel position inside the menu.
                 menu->setActiveAction(menu->actions().value(1));
                 QTest::keyClick(menu, Qt::Key_Return);
             });
             QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10));
             QApplication::sendEvent(page().knobButton(11), &event);
         }},
        {"double click", 11, 8,
         [&] {
             // Closed without a choice, because choosing a row would change the cell's text and so
             // hide a missing redraw.
             whenPopupOpens([](QWidget* popup) { dismiss(popup); });
             widgettest::doubleClick(page().knobButton(8), QPoint(20, 10));
         }},
    };
    // Checks the starting state, and with it that the counting finds the dark colour at all,
    // before any absence is relied on.
    EXPECT_GT(cellPixels(0, darkText), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_EQ(page().currentKnob(), c.from);
        c.select();
        ASSERT_EQ(page().currentKnob(), c.to);
        // Presence and absence are both checked for each cell: a cell redrawn only in part would
        // have some of the right colour but also some of the old one.
        EXPECT_GT(cellPixels(c.to, darkText), 0) << "the selected cell's text is dark";
        EXPECT_EQ(cellPixels(c.to, lightText), 0) << "no light text on the light cell";
        EXPECT_GT(cellPixels(c.from, lightText), 0) << "the previous cell's text is light";
        EXPECT_EQ(cellPixels(c.from, darkText), 0) << "no dark text on the dark field";
    }
    screenshot("template-page-selection-moved");
}

TEST_F(KnobButtonTest, TheContextMenuSelectsTheKnobAndOffersPasteOnlyForKnobData)
{
    // The clipboard belongs to the whole application, so a knob copied by an earlier test could
    // still be on it and enable Paste.
    QApplication::clipboard()->clear();
    setKnob(10, a1);
    QStringList texts;
    // Starts as true, the opposite of what is expected, so the test fails if the handler never
    // ran.
    bool pasteEnabled = true;
    QString copyShortcut;
    whenPopupOpens([&](QWidget* popup) {
        auto* menu = qobject_cast<QMenu*>(popup);
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            texts.append(action->text());
        pasteEnabled = menu->actions().value(1)->isEnabled();
        copyShortcut = menu->actions().value(0)->shortcut().toString();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            page().knobButton(10)->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(page().knobButton(10), &event);

    EXPECT_EQ(page().currentKnob(), 10);
    EXPECT_EQ(texts, (QStringList {"&Copy", "&Paste"}));
    EXPECT_FALSE(pasteEnabled);
    EXPECT_EQ(copyShortcut, "Ctrl+C");

    // With a knob on the clipboard Paste is offered.
    page().copyToClipboard();
    whenPopupOpens([&](QWidget* popup) {
        auto* menu = qobject_cast<QMenu*>(popup);
        ASSERT_NE(menu, nullptr);
        pasteEnabled = menu->actions().value(1)->isEnabled();
        menu->close();
    });
    // The same event is sent again, still with the global position over knob 10. Knob 2 is
    // selected all the same, because the button that receives the event decides and not the
    // position.
    QApplication::sendEvent(page().knobButton(2), &event);
    EXPECT_TRUE(pasteEnabled);
    EXPECT_EQ(page().currentKnob(), 2);
}

TEST_F(KnobButtonTest, TheContextMenusEntriesCopyAndPasteThroughTheMainWindow)
{
    setKnob(10, a1);
    setKnob(0, b2);
    // Opens the context menu on knob k and runs one entry by its index, 0 for Copy and 1 for
    // Paste. The handler must be waiting before the event is sent.
    auto runMenu = [&](int k, int entry) {
        whenPopupOpens([entry](QWidget* popup) {
            auto* menu = qobject_cast<QMenu*>(popup);
            ASSERT_NE(menu, nullptr);
            menu->setActiveAction(menu->actions().value(entry));
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10));
        QApplication::sendEvent(page().knobButton(k), &event);
    };
    runMenu(10, 0);
    EXPECT_TRUE(page().canPaste());
    // Opening the menu makes knob 0 current before Paste runs, so no click is needed to choose the
    // target.
    runMenu(0, 1);
    EXPECT_EQ(knob(0), a1);
}

TEST_F(KnobButtonTest, CopyOnOneKnobAndPasteOnAnotherGivesItTheSettings)
{
    const Knob c3 {"Reso", 71, 1, "000000002"};
    // With this control type the cell shows the control change number, which the last check reads:
    // 71 is padded to three digits and gives CC071.
    setTemplateInt(MemAddress::ControlType, 1);
    setKnob(10, c3);
    setKnob(0, b2);
    clickKnob(10);
    page().copyToClipboard();
    EXPECT_TRUE(page().canPaste());
    // This pointer belongs to the clipboard: it must not be deleted, and it is good only until the
    // clipboard's contents change.
    const QMimeData* held = QApplication::clipboard()->mimeData();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(EditorTemplate::mimeKnobNumber(held), 10);
    EXPECT_TRUE(held->data(KnobMime).contains("<!DOCTYPE TK37_TK52_CorvaneKnob>"));

    clickKnob(0);
    page().pasteFromClipboard();
    EXPECT_EQ(knob(0), c3) << "the knob number inside the data plays no part";
    EXPECT_EQ(knob(10), c3);
    EXPECT_EQ(page().knobText(0)->text(), "CC071\nReso");
}

TEST_F(KnobButtonTest, ForeignOrMalformedKnobDataPastesNothingAndCannotBeDropped)
{
    // The base for most of the cases below, each of which spoils one thing in it. Its values
    // differ from those of the target knob, so even a partial paste would be noticed.
    const QByteArray valid = "<!DOCTYPE TK37_TK52_CorvaneKnob>\n<controller number=\"1\">"
                             "<displayname>Evil</displayname><ccnumber>1</ccnumber>"
                             "<displayformat>1</displayformat><remotenumber>000000005</remotenumber></controller>";
    // Well formed, but nested deeper than any knob document could be.
    QByteArray deep;
    for (int i = 0; i < 100; ++i)
        deep = "<g>" + deep + "</g>";
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Each case should fail for its own reason only. Replacing "controller" changes the opening
    // and the closing tag, so that case stays well formed and fails on the root's name. Cutting 20
    // bytes takes the 13 of the last closing tag and 7 of the one before, leaving "</remote".
    const Case cases[] = {
        {"empty", QByteArray()},
        {"not XML", "controller number=1 Evil"},
        {"cut short", valid.left(valid.size() - 20)},
        {"no document type", QByteArray(valid).replace("<!DOCTYPE TK37_TK52_CorvaneKnob>", "")},
        {"another document type", QByteArray(valid).replace("CorvaneKnob", "CorvaneTemplate")},
        {"another root", QByteArray(valid).replace("controller", "template")},
        {"a bank file",
         "<!DOCTYPE TK37_TK52CorvaneFile><bank version=\"1.0\"><controller number=\"1\">"
         "<displayname>Evil</displayname></controller></bank>"},
        {"nested beyond any knob",
         "<!DOCTYPE TK37_TK52_CorvaneKnob><controller number=\"1\">" + deep + "</controller>"},
        {"far too large", QByteArray(valid).replace("Evil", QByteArray(20 * 1024 * 1024, 'x'))},
    };
    setKnob(2, b2);
    api().setInt(MemAddress(MemAddress::FileEditFlag), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto data = knobData(c.bytes);
        // The same bytes go through the three ways into a knob, which are the direct paste, the
        // drop and the clipboard, so a check made in only one of them is not enough.
        EXPECT_FALSE(page().pasteKnob(data.get(), 2));
        EXPECT_EQ(EditorTemplate::mimeKnobNumber(data.get()), -1);
        const DropResult result = drop(data.get(), 2);
        EXPECT_FALSE(result.enterAccepted);
        EXPECT_FALSE(result.dropAccepted);
        // The clipboard needs a second object of its own: it takes ownership, while the first one
        // is still owned by this round of the loop.
        QApplication::clipboard()->setMimeData(knobData(c.bytes).release());
        clickKnob(2);
        page().pasteFromClipboard();
        EXPECT_EQ(knob(2), b2);
    }
    // Checked once after all cases, which is enough because nothing in the loop clears the flag: a
    // single write would leave it set.
    EXPECT_EQ(flag(MemAddress::FileEditFlag), 0);

    // The same document, well formed, does paste.
    const auto good = knobData(valid);
    // Shows that the refusals came from the changes made to the document and not from a mistake in
    // the base text.
    EXPECT_TRUE(page().pasteKnob(good.get(), 2));
    EXPECT_EQ(knob(2), (Knob {"Evil", 1, 1, "000000005"}));
}

TEST_F(KnobButtonTest, AKnobDocumentLackingAValueWritesWhatItHolds)
{
    setKnob(6, b2);
    // The number comes before the name here, the reverse of the other documents, so the order of
    // the elements does not matter either.
    const auto data = knobData("<!DOCTYPE TK37_TK52_CorvaneKnob><controller number=\"2\">"
                               "<ccnumber>99</ccnumber><displayname>Half</displayname></controller>");
    // False does not mean that nothing was written: the name and the number arrive, while the
    // format and the remote number keep their old values.
    EXPECT_FALSE(page().pasteKnob(data.get(), 6));
    EXPECT_EQ(knob(6), (Knob {"Half", 99, b2.format, b2.remote}));
}

TEST_F(KnobButtonTest, PastedKnobDataIsCutToWhatTheKnobHoldsOrPastesNothing)
{
    // Knob data from outside through Edit > Paste onto knob C1: a name
    // longer than a knob's 15 characters is cut to them; a value no knob
    // can hold pastes nothing, so that no mix of the two knobs is left.
    const int c1 = 2;
    // Format and knob number are fixed, as only the other three values vary. Number 5 does not
    // match the target, index 2, and has no influence on the paste.
    auto document = [](const char* name, const char* cc, const char* remote) {
        return QByteArray("<!DOCTYPE TK37_TK52_CorvaneKnob>\n<controller number=\"5\">\n <displayname>") + name
            + "</displayname>\n <ccnumber>" + cc + "</ccnumber>\n <displayformat>1</displayformat>\n <remotenumber>"
            + remote + "</remotenumber>\n</controller>\n";
    };
    struct Case {
        const char* what;
        QByteArray data;
        Knob pasted;
    };
    // The cut name "Very long knob " is 15 characters with its trailing space, which is kept. In
    // the other two cases b2 is expected, because one bad value also holds back the good ones
    // beside it.
    const Case cases[] = {
        {"a long name", document("Very long knob display name", "71", "000000005"),
         Knob {"Very long knob ", 71, 1, "000000005"}},
        {"a control change of 300", document("Reso", "300", "000000005"), b2},
        {"a remote parameter id of 10 characters", document("Reso", "71", "0000000005"), b2},
    };
    setTemplateInt(MemAddress::ControlType, 1);
    clickKnob(c1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case, since the long name does paste and would otherwise be the
        // starting point of the next one. The flag is cleared after this write, not before it.
        setKnob(c1, b2);
        api().setInt(MemAddress(MemAddress::FileEditFlag), 0);
        QApplication::clipboard()->setMimeData(knobData(c.data).release());
        // Paste is offered even for the two documents that will be refused: being able to paste
        // says nothing about whether the values fit.
        ASSERT_TRUE(page().canPaste());
        page().pasteFromClipboard();
        EXPECT_EQ(knob(c1), c.pasted);
        EXPECT_EQ(flag(MemAddress::FileEditFlag), c.pasted == b2 ? 0 : 1);
        // The number is written in base 10, three wide and filled with zeros: 71 gives CC071 and
        // the unchanged 7 gives CC007.
        EXPECT_EQ(page().knobText(c1)->text(),
                  QStringLiteral("CC%1\n%2").arg(c.pasted.cc, 3, 10, QLatin1Char('0')).arg(c.pasted.name));
        EXPECT_EQ(page().editDisplayName->text(), c.pasted.name);
    }
}

TEST_F(KnobButtonTest, TheKnobNumberCountsOnlyFromZeroToEleven)
{
    struct Case {
        const char* attribute;
        int expected;
    };
    // A number that is out of range gives -1, and so does a missing attribute, but one that cannot
    // be read as a number counts as 0.
    for (const Case& c : {Case {"number=\"0\"", 0}, Case {"number=\"11\"", 11}, Case {"number=\"12\"", -1},
                          Case {"number=\"-1\"", -1}, Case {"number=\"x\"", 0}, Case {"", -1}}) {
        SCOPED_TRACE(c.attribute);
        const auto data = knobData(QByteArray("<!DOCTYPE TK37_TK52_CorvaneKnob><controller ") + c.attribute
                                   + "><ccnumber>5</ccnumber></controller>");
        EXPECT_EQ(EditorTemplate::mimeKnobNumber(data.get()), c.expected);
    }
    // A document without a usable number is not dropped, but still pastes.
    setKnob(1, b2);
    const auto unnumbered = knobData("<!DOCTYPE TK37_TK52_CorvaneKnob><controller><ccnumber>5</ccnumber></controller>");
    EXPECT_FALSE(drop(unnumbered.get(), 1).dropAccepted);
    EXPECT_EQ(knobInt(1, MemAddress::CcNumber), 7);
    // The result is not checked here: the document lacks three of the four values, and only the
    // number it does hold matters.
    page().pasteKnob(unnumbered.get(), 1);
    EXPECT_EQ(knobInt(1, MemAddress::CcNumber), 5);
}

} // namespace
