// The template page's pickers, opened from their buttons and driven like a
// user: template list, control-change list, instrument list and remote
// parameter tree.

#include "tests/support/editor/PageTestSupport.h"

#include "memory/MemController.h"
#include "tests/support/TestSupport.h"
#include "tests/support/gui/Screenshot.h"

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

using namespace pagetest;

namespace {

// Records, in order, which of the watched parameters changed.
class WriteLog {
public:
    WriteLog(RemoteMemAPI& api, const std::vector<std::pair<std::string, MemAddress>>& watched)
    {
        for (const auto& [name, address] : watched) {
            // Each entry is a heap object of its own because addObserver gets a pointer to it and
            // to its address. Growing m_entries moves the unique_ptrs but leaves the entries where
            // they are, so those pointers stay good.
            auto entry = std::make_unique<Entry>(this, name, address);
            api.addObserver(&entry->address, entry.get());
            m_entries.push_back(std::move(entry));
        }
    }
    std::vector<std::string> order;

private:
    struct Entry : MemChangeObserver {
        Entry(WriteLog* log, std::string name, const MemAddress& watched)
            : log(log)
            , name(std::move(name))
            , address(watched)
        {
        }
        // Every notification appends a name, so a parameter reported twice stands twice in the
        // list. Comparing the whole list therefore checks the number of notifications as well as
        // their order.
        void memoryChanged() override { log->order.push_back(name); }
        WriteLog* log;
        std::string name;
        MemAddress address;
    };
    std::vector<std::unique_ptr<Entry>> m_entries;
};

class PickerTest : public PageTest {};

TEST_F(PickerTest, TheTemplateListNumbersEveryTemplateAndMovesThePageToTheChosenOne)
{
    // Template indexes count from 0 while the list counts from 1: index 8 is the row labelled 9.
    setTemplateText(MemAddress::TemplateName, "Ninth", 8);
    setTemplateText(MemAddress::TemplateName, "Tenth", 9);
    api().setInt(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber), 12);
    QStringList shown;
    int openRow = -1;
    // The handler has to be set before the click: it acts on the popup while that is open, and the
    // checks straight after the click read what it stored in shown and openRow.
    whenPopupOpens([&](QWidget* popup) {
        shown = rows(popup);
        // Read before chooseRow, so that it is the row the list opened on and not the one chosen.
        openRow = listOf(popup)->currentRow();
        chooseRow(popup, 9);
    });
    QTest::mouseClick(page().btnTemplate, Qt::LeftButton);

    ASSERT_EQ(shown.size(), 50);
    // One-digit numbers get two leading blanks and two-digit numbers none, so both paddings are
    // checked here.
    EXPECT_EQ(shown[8], "  9 : Ninth");
    EXPECT_EQ(shown[9], "10 : Tenth");
    EXPECT_EQ(shown[0], "  1 : " + templateText(MemAddress::TemplateName, 0));
    EXPECT_EQ(openRow, 12) << "the list opens on the current template";
    // The row index is stored, not the number in the label: row 9, shown as 10, stores 9.
    EXPECT_EQ(api().valueRange(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber)).value(), 9);
    EXPECT_EQ(page().editTemplateName->text(), "Tenth");
    EXPECT_TRUE(hasFocus(page().btnTemplate));
}

// The pixel rows of a band of the image that hold ink (text darker or
// lighter than the band's own colour at its left edge).
int inkRows(const QImage& image, const QRect& band)
{
    int rows = 0;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        // The paper colour is taken anew for each pixel row from the leftmost pixel, so that
        // column must be free of ink. It serves as the reference and is not tested itself.
        const QRgb paper = image.pixel(band.left(), y);
        for (int x = band.left() + 1; x <= band.right(); ++x) {
            // The absolute difference makes dark text on light and light text on dark count alike.
            // Over a paper of grey 200, a pixel of 150 differs by 50 and is ignored, one of 130
            // differs by 70 and counts.
            if (qAbs(qGray(image.pixel(x, y)) - qGray(paper)) > 60) {
                ++rows;
                // One inked pixel is enough; going on would count the same pixel row again.
                break;
            }
        }
    }
    return rows;
}

// The rows of a text as the list's font draws it, unclipped.
int textRows(const QFont& font, const QString& text)
{
    // The canvas is 40 pixels high where a list row has 11, so the count taken from it is that of
    // the full letters. A lower count in the list means that part of a letter was cut off.
    const QImage image = widgettest::drawnText(font, text, QSize(300, 40));
    return inkRows(image, image.rect());
}

// Each visible row of an open picker list is a whole grid row (11 pixels)
// that shows its whole text: accents over capitals, descenders, and the
// top row of a list opened scrolled down.
void expectWholeRows(QWidget* popup, const QString& shot)
{
    QListWidget* list = listOf(popup);
    // A failed ASSERT leaves this helper but not its caller, so the calling handlers still reach
    // their dismiss and the popup does not stay open.
    ASSERT_NE(list, nullptr);
    QApplication::processEvents();
    // The viewport is grabbed rather than the whole list because visualItemRect answers in
    // viewport coordinates; a frame around the list would shift every band.
    const QImage image = list->viewport()->grab().toImage();
    int checked = 0;
    for (int r = 0; r < list->count(); ++r) {
        const QRect rect = list->visualItemRect(list->item(r));
        // A row cut by the upper or lower edge is not contained in the viewport and is passed
        // over, and so is the current row. Both would spoil a comparison with plain, complete
        // text.
        if (!list->viewport()->rect().contains(rect) || r == list->currentRow())
            continue;
        ++checked;
        SCOPED_TRACE(list->item(r)->text().toStdString());
        EXPECT_EQ(rect.height(), 11);
        EXPECT_EQ(inkRows(image, rect), textRows(list->font(), list->item(r)->text()));
    }
    // Without this minimum the loop could pass with every row skipped and nothing compared.
    EXPECT_GE(checked, 20);
    EXPECT_TRUE(guitest::saveScreenshot(popup, shot));
}

TEST_F(PickerTest, PickerRowsShowTheirWholeTextsInTheirElevenPixels)
{
    const char* names[] = {"Ünïcødé", "Ängstrom Pad", "Été gjpqy", "ÅÊÎÕÛ"};
    for (int t = 0; t < 4; ++t)
        setTemplateText(MemAddress::TemplateName, names[t], t);
    // The current row is left out of the comparison, so the current template is set to 30, away
    // from the four named ones. The list is then scrolled to the top to bring rows 0 to 3 into
    // view.
    api().setInt(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber), 30);
    whenPopupOpens([&](QWidget* popup) {
        listOf(popup)->scrollToTop();
        expectWholeRows(popup, "template-page-template-list");
        dismiss(popup);
    });
    QTest::mouseClick(page().btnTemplate, Qt::LeftButton);

    // Opened on number 74, the control-change list shows 50 to 74.
    clickKnob(2);
    // Rows 50 to 74 are 25 rows; with the current row 74 left out, 24 remain to be compared, above
    // the minimum of 20.
    setKnobInt(2, MemAddress::CcNumber, 74);
    int top = -1;
    whenPopupOpens([&](QWidget* popup) {
        QListWidget* list = listOf(popup);
        top = list->indexAt(QPoint(1, 1)).row();
        // A list scrolled to a position inside a row would give its top row a negative y here.
        EXPECT_EQ(list->visualItemRect(list->item(top)).top(), 0);
        expectWholeRows(popup, "template-page-control-change-list-top");
        dismiss(popup);
    });
    QTest::mouseClick(page().btnCCNumberAndDisplayName, Qt::LeftButton);
    EXPECT_EQ(top, 50);
}

TEST_F(PickerTest, TheControlChangeListWritesNameNumberAndTypeInThatOrder)
{
    clickKnob(7);
    setKnobInt(7, MemAddress::CcNumber, 74);
    // The control type starts at 0 so that the picker's change to 1 is a real change that the log
    // can see.
    setTemplateInt(MemAddress::ControlType, 0);
    const int templ = page().currentTemplateNumber();
    // The log is created after the set-up writes above, so it holds the picker's writes alone.
    WriteLog log(api(),
                 {{"displayName", MemAddress(MemAddress::EditArea, templ, 7, MemAddress::DisplayName)},
                  {"ccNumber", MemAddress(MemAddress::EditArea, templ, 7, MemAddress::CcNumber)},
                  {"controlType", MemAddress(MemAddress::EditArea, templ, MemAddress::ControlType)}});
    QStringList shown;
    int openRow = -1;
    whenPopupOpens([&](QWidget* popup) {
        shown = rows(popup);
        openRow = listOf(popup)->currentRow();
        screenshotOf(popup, "template-page-control-change-list");
        chooseRow(popup, 7);
    });
    QTest::mouseClick(page().btnCCNumberAndDisplayName, Qt::LeftButton);

    ASSERT_EQ(shown.size(), 128);
    // Numbers are padded by two blanks for each missing digit: four before 0, two before 10, none
    // before 101.
    EXPECT_EQ(shown[0], "    0 : Bank Select MSB");
    // A controller without a name of its own is listed as CC#= and its number in three digits.
    EXPECT_EQ(shown[2], "    2 : CC#=002");
    EXPECT_EQ(shown[10], "  10 : Pan");
    EXPECT_EQ(shown[73], "  73 : Attack time");
    EXPECT_EQ(shown[101], "101 : RPN MSB");
    EXPECT_EQ(shown[127], "127 : CC#=127");
    EXPECT_EQ(openRow, 74);
    EXPECT_EQ(knobText(7, MemAddress::DisplayName), "Volume");
    EXPECT_EQ(knobInt(7, MemAddress::CcNumber), 7);
    EXPECT_EQ(templateInt(MemAddress::ControlType), 1);
    EXPECT_EQ(log.order, (std::vector<std::string> {"displayName", "ccNumber", "controlType"}));
    EXPECT_TRUE(hasFocus(page().btnCCNumberAndDisplayName));
}

TEST_F(PickerTest, EveryControlChangeRowWritesItsShortName)
{
    struct Case {
        int row;
        const char* shortName;
    };
    // The name written is shorter than the listed one: row 0 reads "Bank Select MSB" in the list
    // and writes "BankMSB". Row 0 comes after row 2, so the number 0 expected for it cannot be
    // left over from the start; it has to replace a 2.
    for (const Case& c : {Case {2, "CC#=002"}, Case {0, "BankMSB"}, Case {64, "Hold1"}, Case {100, "RPN LSB"},
                          Case {93, "ChoSend"}, Case {127, "CC#=127"}}) {
        SCOPED_TRACE(c.row);
        whenPopupOpens([&](QWidget* popup) { chooseRow(popup, c.row); });
        QTest::mouseClick(page().btnCCNumberAndDisplayName, Qt::LeftButton);
        EXPECT_EQ(knobText(0, MemAddress::DisplayName), c.shortName);
        EXPECT_EQ(knobInt(0, MemAddress::CcNumber), c.row);
    }
}

TEST_F(PickerTest, ADismissedPickerWritesNothingAndGivesTheFocusBack)
{
    // The instrument and remote parameter buttons are shown with a DAW, and this test clicks both.
    useDaw(aDaw());
    setKnobInt(0, MemAddress::CcNumber, 40);
    setKnobText(0, MemAddress::DisplayName, "Keep");
    setTemplateInt(MemAddress::ControlType, 0);
    // Cleared last, because the knob and template writes above set the edit flag themselves.
    api().setInt(MemAddress(MemAddress::FileEditFlag), 0);
    for (COnOffButton* trigger :
         {page().btnTemplate, page().btnCCNumberAndDisplayName, page().btnZPXiName, page().btnRemoteControlParameter}) {
        SCOPED_TRACE(trigger->objectName().toStdString());
        whenPopupOpens([](QWidget* popup) { dismiss(popup); });
        QTest::mouseClick(trigger, Qt::LeftButton);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_TRUE(hasFocus(trigger));
    }
    EXPECT_EQ(knobInt(0, MemAddress::CcNumber), 40);
    EXPECT_EQ(knobText(0, MemAddress::DisplayName), "Keep");
    EXPECT_EQ(templateInt(MemAddress::ControlType), 0);
    EXPECT_EQ(page().currentTemplateNumber(), 0);
    EXPECT_EQ(flag(MemAddress::FileEditFlag), 0);
}

TEST_F(PickerTest, TheTemplateNameFollowsTheInstrumentOnlyWhileEmptyOrStillThePreviousOne)
{
    useDaw(aDaw());
    struct Case {
        QString name; // the template name before
        QString instrument; // zpxiName before
        QString expectedName;
    };
    // The first and third names are replaced: one is empty, the other is what the previous
    // instrument's listed name gives when cut to the field. The second and fourth differ from that
    // name and are kept, the fourth by its final X alone.
    const Case cases[] = {
        {"", "", "MIDI Track"},
        {"My Song", "", "My Song"},
        // "Bright Piano X9" as a template name: 13 characters, the blank at
        // the end dropped.
        {"Bright Piano", "BrightPianoX", "MIDI Track"},
        {"Bright PianoX", "BrightPianoX", "Bright PianoX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Both fields are written in every round, since the round before has left "MIDI Track" as
        // the instrument.
        setTemplateText(MemAddress::TemplateName, c.name);
        setTemplateText(MemAddress::ZpxiName, c.instrument);
        QStringList shown;
        whenPopupOpens([&](QWidget* popup) {
            shown = rows(popup);
            chooseRow(popup, shown.indexOf("MIDI Track"));
        });
        QTest::mouseClick(page().btnZPXiName, Qt::LeftButton);
        EXPECT_TRUE(shown.contains("MIDI Track"));
        EXPECT_EQ(templateText(MemAddress::TemplateName), c.expectedName);
        EXPECT_EQ(templateText(MemAddress::ZpxiName), "MIDI Track");
    }
}

TEST_F(PickerTest, TheRemoteTreePreselectsTheKnobsParameterAndWritesTheChosenId)
{
    useDaw(aDaw());
    setTemplateText(MemAddress::ZpxiName, "BrightPianoX");
    setTemplateInt(MemAddress::ControlType, 1);
    clickKnob(2);
    setKnobText(2, MemAddress::RemoteNumber, "000000004"); // Amp / Env / Attack

    QStringList tops;
    QString current;
    QStringList topEnv;
    QStringList ampEnv;
    // Starts as the opposite of the expected value, so a handler that did not run cannot pass the
    // check below.
    bool trackExpanded = true;
    whenPopupOpens([&](QWidget* popup) {
        QTreeWidget* tree = treeOf(popup);
        tops = rows(popup);
        // The text is built from the leaf upwards, "Attack<Env<Amp", because the leaf's name alone
        // would not tell the Attack under Amp / Env from the one under the top-level Env.
        if (QTreeWidgetItem* item = tree->currentItem())
            current = item->text(0) + "<" + (item->parent() ? item->parent()->text(0) : QString()) + "<"
                + (item->parent() && item->parent()->parent() ? item->parent()->parent()->text(0) : QString());
        trackExpanded = tree->topLevelItem(0)->isExpanded();
        QTreeWidgetItem* instrument = tree->topLevelItem(1);
        for (int i = 0; i < instrument->childCount(); ++i) {
            QTreeWidgetItem* child = instrument->child(i);
            // Env occurs twice: directly below the instrument and inside Amp. Each is read through
            // its first child, which shows that entries of equal group names were not merged.
            if (child->text(0) == "Env")
                topEnv.append(child->child(0)->text(0));
            if (child->text(0) == "Amp")
                ampEnv.append(child->child(0)->text(0) + "/" + child->child(0)->child(0)->text(0));
        }
        screenshotOf(popup, "template-page-remote-tree");
        chooseItem(popup, {"Bright Piano X9", "Filter", "Cutoff"});
    });
    QTest::mouseClick(page().btnRemoteControlParameter, Qt::LeftButton);

    EXPECT_EQ(tops, (QStringList {"Track Control", "Bright Piano X9"}));
    EXPECT_EQ(current, "Attack<Env<Amp");
    EXPECT_FALSE(trackExpanded) << "the instrument has entries";
    EXPECT_EQ(topEnv, QStringList {"Attack"});
    EXPECT_EQ(ampEnv, QStringList {"Env/Attack"}) << "a group of the same name under another parent";
    EXPECT_EQ(knobText(2, MemAddress::RemoteNumber), "000000001");
    // Choosing a remote parameter switches the control type, which was set to 1 above, back to 0.
    EXPECT_EQ(templateInt(MemAddress::ControlType), 0);
    // The field shows the group together with the name; the knob's cell shows the name alone.
    EXPECT_EQ(page().txtRemoteControlParameter->text(), "Filter - Cutoff");
    EXPECT_EQ(page().knobText(2)->text(), "Cutoff");
}

TEST_F(PickerTest, ATrackParameterIsPreselectedAndAnInstrumentWithoutEntriesShowsTrackControlOnly)
{
    useDaw(aDaw());
    setTemplateText(MemAddress::ZpxiName, "MIDI Track");
    setKnobText(0, MemAddress::RemoteNumber, "100001069"); // the track's pan
    QStringList tops;
    QString current;
    bool trackExpanded = false;
    whenPopupOpens([&](QWidget* popup) {
        QTreeWidget* tree = treeOf(popup);
        tops = rows(popup);
        current = tree->currentItem() ? tree->currentItem()->text(0) : QString();
        trackExpanded = tree->topLevelItem(0)->isExpanded();
        // Choosing below Track Control writes the id 100000401 although the instrument has no
        // entries of its own.
        chooseItem(popup, {"Track Control", "Volume"});
    });
    QTest::mouseClick(page().btnRemoteControlParameter, Qt::LeftButton);

    EXPECT_EQ(tops, QStringList {"Track Control"});
    EXPECT_EQ(current, "Pan Left-Right");
    EXPECT_TRUE(trackExpanded);
    EXPECT_EQ(knobText(0, MemAddress::RemoteNumber), "100000401");
    EXPECT_EQ(page().knobText(0)->text(), "Volume");
}

TEST_F(PickerTest, AnUnknownParameterPreselectsNothing)
{
    useDaw(aDaw());
    setTemplateText(MemAddress::ZpxiName, "BrightPianoX");
    setKnobText(0, MemAddress::RemoteNumber, "3abcdef01");
    QString current;
    whenPopupOpens([&](QWidget* popup) {
        // With no matching parameter the current item is the first top-level group, so its text is
        // expected below rather than an empty one.
        QTreeWidgetItem* item = treeOf(popup)->currentItem();
        current = item ? item->text(0) : QString();
        dismiss(popup);
    });
    QTest::mouseClick(page().btnRemoteControlParameter, Qt::LeftButton);
    EXPECT_EQ(current, "Track Control") << "no leaf: the popup opens at its top";
    // Opening and dismissing the tree leaves an id it cannot show as it was.
    EXPECT_EQ(knobText(0, MemAddress::RemoteNumber), "3abcdef01");
}

TEST_F(PickerTest, AnotherTemplateFromTheKeyboardClosesAnOpenPicker)
{
    // The template index 0 is passed explicitly because the page has moved to template 5 by the
    // time the name is compared.
    const QString before = knobText(0, MemAddress::DisplayName, 0);
    bool closed = false;
    whenPopupOpens([&](QWidget* popup) {
        // QPointer turns null when the widget is deleted, so the check below works whether the
        // picker is hidden or destroyed.
        QPointer<QWidget> open = popup;
        // The keyboard reports that the user chose template 5.
        api().setInt(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber), 5);
        // Evaluated straight after the write, still inside the handler: the picker has to close
        // during the template change itself, not at some later event.
        closed = !open || !open->isVisible();
    });
    QTest::mouseClick(page().btnCCNumberAndDisplayName, Qt::LeftButton);
    EXPECT_TRUE(closed);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(page().currentTemplateNumber(), 5);
    EXPECT_EQ(knobText(0, MemAddress::DisplayName, 0), before)
        << "nothing was written into the template the picker was for";
}

} // namespace
