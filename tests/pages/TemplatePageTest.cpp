// The template page on the main window: knob selection, each field edited
// through its own widget, the template number, the LCD cell texts with
// elision and tooltips, the layouts for no DAW and a DAW, the header lights
// and the Store button, and the template commands; names longer than their
// fields, shown whole and saved as they were opened.

#include "tests/support/editor/MainWindowTestPeer.h"
#include "tests/support/editor/PageTestSupport.h"

#include "memory/BankFile.h"
#include "shell/overlays/About.h"
#include "tests/support/TestSupport.h"
#include "ui/InterfaceUtilities.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <utility>

using namespace pagetest;

namespace {

const QString NoAssign = QStringLiteral("204143dff");
// Shortened texts end in this single character, U+FB02, rather than in an ellipsis. Its own width
// takes up room in the cell.
const QString ElideMark = QString(QChar(0xFB02));

// The cell text rule's shortening, computed from the cell's font metrics.
QString elided(const QWidget* cell, const QString& text)
{
    const QFontMetrics metrics(cell->font());
    // A text exactly as wide as the cell still fits and comes back without the mark.
    if (metrics.horizontalAdvance(text) <= cell->width())
        return text;
    QString kept = text;
    // The mark is measured together with the text, since both must fit. In a cell of 60 pixels
    // with a mark 6 wide, about 54 are left for the name. If not even one character fits, the mark
    // stands alone.
    while (!kept.isEmpty() && metrics.horizontalAdvance(kept + ElideMark) > cell->width())
        kept.chop(1);
    return kept + ElideMark;
}

class TemplatePageTest : public PageTest {};

TEST_F(TemplatePageTest, SelectingAKnobShowsOnlyItsCellAndMovesEveryEditorToIt)
{
    // Knobs are numbered row by row, four to a row: C2 is the third in the second row, 4 + 2 = 6.
    const int c2 = 6;
    setKnobInt(c2, MemAddress::CcNumber, 33);
    setKnobText(c2, MemAddress::DisplayName, "Cutoff");
    setKnobInt(c2, MemAddress::DisplayFormat, 1);
    // A1 gets a different number from C2, so an editor still bound to the old knob would show 12
    // instead of 33.
    setKnobInt(0, MemAddress::CcNumber, 12);

    clickKnob(c2);

    EXPECT_EQ(page().currentKnob(), c2);
    for (int k = 0; k < MemAddress::KnobCount; ++k) {
        EXPECT_EQ(page().knobFrame(k)->isVisible(), k == c2) << k;
        EXPECT_EQ(page().knobText(k)->isEnabled(), k == c2) << k;
    }
    EXPECT_EQ(page().txtCCNumber->value(), 33);
    EXPECT_EQ(page().spinCCNumber->value(), 33);
    EXPECT_EQ(page().editDisplayName->text(), "Cutoff");
    EXPECT_TRUE(page().btnMinus64to63->isChecked());
    EXPECT_FALSE(page().btn0to127->isChecked());

    // An edit now lands on C2, not on A1.
    QTest::mouseClick(page().btn0to127, Qt::LeftButton);
    EXPECT_EQ(knobInt(c2, MemAddress::DisplayFormat), 0);
    // A1 still holds its 12, so the click above did not also reach the knob selected before.
    EXPECT_EQ(knobInt(0, MemAddress::CcNumber), 12);

    clickKnob(0);
    EXPECT_EQ(page().txtCCNumber->value(), 12);
    EXPECT_TRUE(page().knobFrame(0)->isVisible());
    EXPECT_FALSE(page().knobFrame(c2)->isVisible());
}

TEST_F(TemplatePageTest, TheControlChangeEditorsWriteTheKnobAndSwitchToControlChangeMode)
{
    // Third row, second column: 2 * 4 + 1 = 9.
    const int b3 = 9;
    clickKnob(b3);
    // Each editor below is expected to switch the control type to 1, so it is put back to 0 before
    // each of them; otherwise the switch made by the first would satisfy all the later checks.
    setTemplateInt(MemAddress::ControlType, 0);
    setKnobInt(b3, MemAddress::CcNumber, 20);

    // The spin button's up half.
    COnOffButton* up = page().spinCCNumber->upButton();
    ASSERT_NE(up, nullptr);
    QTest::mouseClick(up, Qt::LeftButton, Qt::NoModifier, QPoint(up->width() / 2, up->height() / 2));
    EXPECT_EQ(knobInt(b3, MemAddress::CcNumber), 21);
    EXPECT_EQ(templateInt(MemAddress::ControlType), 1);
    EXPECT_TRUE(page().btnCC->isChecked());

    // The number typed into the text slider.
    setTemplateInt(MemAddress::ControlType, 0);
    widgettest::doubleClick(page().txtCCNumber, QPoint(10, 7));
    // The double click opens a line edit in place of the slider, and that takes the focus; the
    // focus widget is how the test gets at it.
    QWidget* editor = QApplication::focusWidget();
    // Checked first because the next line uses the result of the cast without testing it.
    ASSERT_NE(qobject_cast<QLineEdit*>(editor), nullptr);
    qobject_cast<QLineEdit*>(editor)->selectAll();
    QTest::keyClicks(editor, "64");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(knobInt(b3, MemAddress::CcNumber), 64);
    EXPECT_EQ(templateInt(MemAddress::ControlType), 1);

    // The display name, accepted with Return.
    setTemplateInt(MemAddress::ControlType, 0);
    QTest::mouseClick(page().editDisplayName, Qt::LeftButton);
    // Selecting all makes the typed text replace the old name instead of being inserted into it.
    page().editDisplayName->selectAll();
    QTest::keyClicks(page().editDisplayName, "Lead Gain   ");
    QTest::keyClick(page().editDisplayName, Qt::Key_Return);
    EXPECT_EQ(knobText(b3, MemAddress::DisplayName), "Lead Gain") << "trailing blanks are trimmed";
    EXPECT_EQ(templateInt(MemAddress::ControlType), 1);

    // The two range buttons.
    setTemplateInt(MemAddress::ControlType, 0);
    QTest::mouseClick(page().btnMinus64to63, Qt::LeftButton);
    EXPECT_EQ(knobInt(b3, MemAddress::DisplayFormat), 1);
    EXPECT_EQ(templateInt(MemAddress::ControlType), 1);
    QTest::mouseClick(page().btn0to127, Qt::LeftButton);
    EXPECT_EQ(knobInt(b3, MemAddress::DisplayFormat), 0);

    // Every other knob kept its values.
    for (int k = 0; k < MemAddress::KnobCount; ++k) {
        // Template 49 is left alone in this test and stands in for the initial values: a knob
        // whose number still equals its counterpart there was not written.
        if (k != b3) {
            EXPECT_EQ(knobInt(k, MemAddress::CcNumber), knobInt(k, MemAddress::CcNumber, 49)) << k;
        }
    }
}

TEST_F(TemplatePageTest, TheTemplateFieldsAndTheRemotePanelWriteTheTemplate)
{
    // The instrument field and the remote panel button are shown with a DAW, so one is chosen
    // before they are clicked.
    useDaw(aDaw());
    setTemplateInt(MemAddress::ControlType, 1);

    QTest::mouseClick(page().editTemplateName, Qt::LeftButton);
    page().editTemplateName->selectAll();
    // The rejected character is dropped while the rest of the typing goes on, so the blanks on
    // both sides of the tilde remain and end up next to each other.
    QTest::keyClicks(page().editTemplateName, "Strings ~ 2");
    QTest::keyClick(page().editTemplateName, Qt::Key_Return);
    EXPECT_EQ(templateText(MemAddress::TemplateName), "Strings  2") << "the tilde is not accepted";

    QTest::mouseClick(page().editZPXiName, Qt::LeftButton);
    page().editZPXiName->selectAll();
    // Thirteen characters are typed and the blank is refused, which leaves the 12 that an
    // instrument name may have.
    QTest::keyClicks(page().editZPXiName, "Bright PianoX");
    QTest::keyClick(page().editZPXiName, Qt::Key_Return);
    EXPECT_EQ(templateText(MemAddress::ZpxiName), "BrightPianoX") << "no blank in an instrument name";

    QTest::mouseClick(page().btnRemotePanel, Qt::LeftButton);
    EXPECT_EQ(templateInt(MemAddress::ControlType), 0);
    EXPECT_TRUE(page().lblRemote->isVisible());
    EXPECT_FALSE(page().lblCC->isVisible());
    QTest::mouseClick(page().btnCCPanel, Qt::LeftButton);
    EXPECT_EQ(templateInt(MemAddress::ControlType), 1);
    EXPECT_FALSE(page().lblRemote->isVisible());
    EXPECT_TRUE(page().lblCC->isVisible());
}

TEST_F(TemplatePageTest, TheTemplateNumberStepperMovesThePageToAnotherTemplate)
{
    setTemplateText(MemAddress::TemplateName, "Second", 1);
    // The last argument is the template index. Template 1 gets values of its own, so a field that
    // failed to follow the page would show those of template 0.
    setKnobInt(4, MemAddress::CcNumber, 99, 1);
    setKnobText(4, MemAddress::DisplayName, "Far", 1);
    setTemplateInt(MemAddress::ControlType, 1, 1);
    clickKnob(4);
    // The label counts from 1 and in two digits: index 0 is shown as 01.
    EXPECT_EQ(page().txtTemplateNumber->text(), "Template No:01");

    COnOffButton* up = page().btnTemplateNumber->upButton();
    ASSERT_NE(up, nullptr);
    QTest::mouseClick(up, Qt::LeftButton, Qt::NoModifier, QPoint(up->width() / 2, up->height() / 2));

    EXPECT_EQ(api().valueRange(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber)).value(), 1);
    EXPECT_EQ(page().currentTemplateNumber(), 1);
    EXPECT_EQ(page().txtTemplateNumber->text(), "Template No:02");
    EXPECT_EQ(page().editTemplateName->text(), "Second");
    EXPECT_EQ(page().txtCCNumber->value(), 99);
    // A cell holds the controller number in three digits and, on a second line, the name.
    EXPECT_EQ(page().knobText(4)->text(), "CC099\nFar");

    // An edit now goes to template 1.
    QTest::mouseClick(page().btnMinus64to63, Qt::LeftButton);
    EXPECT_EQ(knobInt(4, MemAddress::DisplayFormat, 1), 1);
    // Template 0 keeps its format, so the edit reached the new template alone.
    EXPECT_EQ(knobInt(4, MemAddress::DisplayFormat, 0), 0);

    // The keyboard reporting another template moves the page as well.
    api().setInt(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber), 48);
    EXPECT_EQ(page().txtTemplateNumber->text(), "Template No:49");
    // The stepper follows a change that it did not cause, and keeps the index, 48, where the label
    // says 49.
    EXPECT_EQ(page().btnTemplateNumber->value(), 48);
}

TEST_F(TemplatePageTest, CellsShowTheControlChangeNumberAndTheNameShortenedToTheCell)
{
    useDaw(aDaw());
    setTemplateInt(MemAddress::ControlType, 1);
    // Fifteen of a very wide letter: the full length of a knob name, chosen to be too wide for its
    // cell.
    const QString wide = QStringLiteral("WWWWWWWWWWWWWWW");
    const QString fits = QStringLiteral("Volume");
    setKnobInt(0, MemAddress::CcNumber, 7);
    setKnobText(0, MemAddress::DisplayName, fits);
    setKnobInt(1, MemAddress::CcNumber, 127);
    setKnobText(1, MemAddress::DisplayName, wide);
    setKnobInt(2, MemAddress::CcNumber, 0);
    setKnobText(2, MemAddress::DisplayName, QString());

    EXPECT_EQ(page().knobText(0)->text(), "CC007\nVolume");
    EXPECT_EQ(page().knobButton(0)->toolTip(), QString()) << "a name that fits needs no tooltip";
    const QString shown = elided(page().knobText(1), wide);
    // Makes sure that the name really is too wide for the cell; otherwise the next check would
    // compare an unshortened text and say nothing about the elision.
    ASSERT_TRUE(shown.endsWith(ElideMark));
    EXPECT_EQ(page().knobText(1)->text(), "CC127\n" + shown);
    EXPECT_EQ(page().knobButton(1)->toolTip(), wide);
    // An empty name still leaves the line break after the number.
    EXPECT_EQ(page().knobText(2)->text(), "CC000\n");
    EXPECT_EQ(page().knobButton(2)->toolTip(), QString());

    // Without a DAW the name is shown in full, whatever the control type.
    useDaw("Other");
    // With a DAW, control type 0 turns the cells to remote parameters. Without one they stay with
    // the controller number, which is why the type is set to 0 here.
    setTemplateInt(MemAddress::ControlType, 0);
    EXPECT_EQ(page().knobText(0)->text(), "CC007\nVolume");
    EXPECT_EQ(page().knobText(1)->text(), "CC127\n" + wide);
    EXPECT_EQ(page().knobButton(1)->toolTip(), QString());
}

TEST_F(TemplatePageTest, RemoteCellsShowTheParametersNameWithItsPathAsTooltip)
{
    useDaw(aDaw());
    setTemplateText(MemAddress::ZpxiName, "BrightPianoX");
    setTemplateInt(MemAddress::ControlType, 0);
    // The ids cover each kind of cell: a name that fits, one that is shortened, one without a
    // group, one the instrument does not know, and one that belongs to the track.
    setKnobText(0, MemAddress::RemoteNumber, "000000001"); // Filter - Cutoff
    setKnobText(1, MemAddress::RemoteNumber, "000000002"); // Filter - Resonance Emphasis Amount
    setKnobText(2, MemAddress::RemoteNumber, "000000005"); // Tune, at the top
    setKnobText(3, MemAddress::RemoteNumber, "0000000ff"); // not in the instrument
    setKnobText(4, MemAddress::RemoteNumber, "100000401"); // the track's volume

    EXPECT_EQ(page().knobText(0)->text(), "Cutoff");
    EXPECT_EQ(page().knobButton(0)->toolTip(), "Filter - Cutoff");
    const QString shown = elided(page().knobText(1), "Resonance Emphasis Amount");
    ASSERT_TRUE(shown.endsWith(ElideMark));
    EXPECT_EQ(page().knobText(1)->text(), shown);
    EXPECT_EQ(page().knobButton(1)->toolTip(), "Filter - Resonance Emphasis Amount");
    EXPECT_EQ(page().knobText(2)->text(), "Tune");
    EXPECT_EQ(page().knobButton(2)->toolTip(), QString()) << "the tooltip would only repeat the cell";
    // An unknown id leaves the cell empty, unlike knob 5, which was given no id and reads "No
    // Assign".
    EXPECT_EQ(page().knobText(3)->text(), QString());
    EXPECT_EQ(page().knobButton(3)->toolTip(), QString());
    EXPECT_EQ(page().knobText(4)->text(), "Volume");
    EXPECT_EQ(page().knobText(5)->text(), "No Assign");

    // The current knob's parameter in the remote field, for the current knob.
    EXPECT_EQ(page().txtRemoteControlParameter->text(), "Filter - Cutoff");
    // The remote field follows the selected knob: empty for knob 3 with its unknown id, the full
    // path for knob 1 although its cell is shortened.
    clickKnob(3);
    EXPECT_EQ(page().txtRemoteControlParameter->text(), QString());
    clickKnob(1);
    EXPECT_EQ(page().txtRemoteControlParameter->text(), "Filter - Resonance Emphasis Amount");

    // Another instrument name refreshes every cell at once.
    setTemplateText(MemAddress::ZpxiName, "MIDI Track");
    // The ids themselves are unchanged, but the new instrument has no parameter 000000001, so the
    // cell goes empty. The track's volume does not depend on the instrument and stays.
    EXPECT_EQ(page().knobText(0)->text(), QString());
    EXPECT_EQ(page().knobText(4)->text(), "Volume");
    EXPECT_EQ(page().txtRemoteControlParameter->text(), QString());
}

TEST_F(TemplatePageTest, WithoutADawOnlyTheControlChangeEditorsShow)
{
    struct Case {
        QString daw;
        int controlType;
    };
    for (const Case& c : {Case {"Other", 0}, Case {"Other", 1}, Case {aDaw(), 0}, Case {aDaw(), 1}}) {
        SCOPED_TRACE(c.daw.toStdString() + " / controlType " + std::to_string(c.controlType));
        // The control type is set before the DAW, so the layout has to take a type that was
        // already there when the DAW changed.
        setTemplateInt(MemAddress::ControlType, c.controlType);
        useDaw(c.daw);
        const bool daw = c.daw != "Other";
        for (QWidget* widget :
             {static_cast<QWidget*>(page().btnRemote), static_cast<QWidget*>(page().btnCC),
              static_cast<QWidget*>(page().btnRemotePanel), static_cast<QWidget*>(page().btnCCPanel),
              static_cast<QWidget*>(page().txtRemoteControlParameter),
              static_cast<QWidget*>(page().btnRemoteControlParameter), static_cast<QWidget*>(page().editZPXiName)})
            EXPECT_EQ(widget->isVisible(), daw) << widget->objectName().toStdString();
        EXPECT_EQ(page().lblRemote->isVisible(), daw && c.controlType == 0);
        // Without a DAW the control-change label shows for type 0 as well; with one it follows the
        // type.
        EXPECT_EQ(page().lblCC->isVisible(), !daw || c.controlType == 1);
        EXPECT_EQ(page().btnZPXiName->isVisible(), daw) << "the instrument list has the track types";
        // A hidden picker button leaves no empty dark box beside the field.
        EXPECT_TRUE(daw ? widgettest::showsLive(page().window(), page().btnZPXiName)
                        : widgettest::showsGreyed(page().window(), page().btnZPXiName));
        // The control-change editors are there in both layouts.
        EXPECT_TRUE(page().txtCCNumber->isVisible());
        EXPECT_TRUE(page().editDisplayName->isVisible());
        EXPECT_TRUE(page().frameDisplayFormat->isVisible());
        if (!daw && c.controlType == 0)
            screenshot("template-page-no-daw-layout");
    }
    // The loop has ended on a DAW with control type 1, and that is the state in this picture.
    screenshot("template-page-daw-layout");
}

TEST_F(TemplatePageTest, EveryTextOfThePageFitsItsBoxInThePixelFonts)
{
    // Wide names of the lengths the fields take, on both layouts and in
    // both control types.
    setTemplateText(MemAddress::TemplateName, "Brass Stab 18");
    setTemplateText(MemAddress::ZpxiName, "BrightPianoX");
    const char* names[]
        = {"Reverb Send Lvl", "Mod Wheel",    "FltReso",      "Hold1 (Damper)", "Vibrato",    "Mixer",
           "Portamento",      "Chorus Depth", "Release Time", "Attack",         "Brightness", "WWWWWWWWWWWWWWW"};
    for (int k = 0; k < MemAddress::KnobCount; ++k) {
        // Numbers from 100 up have three digits that are not leading zeros, as in CC111 for the
        // last knob.
        setKnobInt(k, MemAddress::CcNumber, 100 + k);
        setKnobText(k, MemAddress::DisplayName, names[k]);
    }
    setKnobText(0, MemAddress::RemoteNumber, "000000001"); // Filter - Cutoff
    setKnobText(1, MemAddress::RemoteNumber, "000000002"); // elided in its cell
    api().setString(MemAddress(MemAddress::FileName), "/tmp/Varelo Live Set 2.Q7M");
    clickKnob(0);
    struct Case {
        QString daw;
        int controlType;
    };
    // The fourth pairing, no DAW with type 0, is left out: without a DAW the cells and labels are
    // the same for both types.
    for (const Case& c : {Case {aDaw(), 1}, Case {aDaw(), 0}, Case {"Other", 1}}) {
        SCOPED_TRACE(c.daw.toStdString() + " / controlType " + std::to_string(c.controlType));
        useDaw(c.daw);
        setTemplateInt(MemAddress::ControlType, c.controlType);
        if (c.daw == "Other") {
            // Without a host the name is shown whole: only its height counts,
            // so a name of the longest kind that fits the cell.
            setKnobText(11, MemAddress::DisplayName, "Release Time");
        }
        EXPECT_TRUE(widgettest::textsFitTheirBoxes(&page()));
    }
    screenshot("template-page-pixel-fonts");
}

// Typed as a knob's display name, letters that text shaping would join
// ("fi", "ff") are drawn each as itself, in the knob's cell, in the line
// edit and in every other widget, menu and picker of the window that draws
// in the pixel fonts.
TEST_F(TemplatePageTest, LettersThatShapingWouldJoinAreDrawnEachAsItself)
{
    const QString typed = QStringLiteral("fine filt off");
    // Without a DAW the cell shows the name in full, so no shortening gets in the way of the typed
    // letters.
    useDaw(QStringLiteral("Other"));
    clickKnob(0);
    setTemplateInt(MemAddress::ControlType, 1);
    QTest::mouseClick(page().editDisplayName, Qt::LeftButton);
    page().editDisplayName->selectAll();
    QTest::keyClicks(page().editDisplayName, typed);
    QTest::keyClick(page().editDisplayName, Qt::Key_Return);
    ASSERT_EQ(knobText(0, MemAddress::DisplayName), typed);
    // Just the end is compared because the cell text begins with the controller number and a line
    // break.
    EXPECT_TRUE(page().knobText(0)->text().endsWith(typed));
    EXPECT_TRUE(widgettest::pixelFontsDrawEachCharacter(&window(), typed));
    screenshot("template-page-letters-apart");

    QStringList joined;
    // The list can be examined while it is open, so the handler collects the result and the check
    // follows once it is closed.
    whenPopupOpens([&](QWidget* popup) {
        if (!widgettest::pixelFontsDrawEachCharacter(popup, typed))
            joined << popup->objectName();
        dismiss(popup);
    });
    QTest::mouseClick(page().btnCCNumberAndDisplayName, Qt::LeftButton);
    EXPECT_TRUE(joined.isEmpty()) << joined.join(", ").toStdString();
}

TEST_F(TemplatePageTest, TheMenusDrawInThePixelFontMapping)
{
    QMenuBar* bar = window().menuBarObject();
    ASSERT_NE(bar, nullptr);
    int menus = 0;
    for (QAction* action : bar->actions()) {
        QMenu* menu = action->menu();
        // An action directly on the bar has no menu and is passed over; the count at the end makes
        // sure that the loop did not skip them all.
        if (!menu)
            continue;
        ++menus;
        SCOPED_TRACE(action->text().toStdString());
        // QFontInfo reports the font that is really used, while the font's own family() would
        // merely repeat the name asked for.
        EXPECT_EQ(QFontInfo(menu->font()).family(), pixelFontSubstitute(QStringLiteral("Varelo Gravik 8")));
        // popup() returns at once, unlike exec(), so the events are processed here to get the menu
        // drawn before the screenshot.
        menu->popup(bar->mapToGlobal(bar->actionGeometry(action).bottomLeft()));
        QApplication::processEvents();
        // The ampersand in an action's text marks its shortcut letter and is taken out, so that
        // "&File" would give "menu-file".
        screenshotOf(menu, "menu-" + action->text().remove('&').toLower());
        menu->close();
    }
    EXPECT_EQ(menus, 3);
}

TEST_F(TemplatePageTest, HeaderLightsFollowTheEditFlagsAndTheFileName)
{
    api().setInt(MemAddress(MemAddress::FileEditFlag), 1);
    EXPECT_TRUE(page().lblFileEditFlag->isVisible());
    api().setInt(MemAddress(MemAddress::FileEditFlag), 0);
    EXPECT_FALSE(page().lblFileEditFlag->isVisible());
    // An edit of the template sets the flag, and the light follows.
    setKnobInt(3, MemAddress::CcNumber, 90);
    EXPECT_EQ(flag(MemAddress::FileEditFlag), 1);
    EXPECT_TRUE(page().lblFileEditFlag->isVisible());

    const QString path = QStringLiteral("/tmp/Bänke/ünser Satz.Q7M");
    api().setString(MemAddress(MemAddress::FileName), path);
    // The field shows the last part of the path, with its accents intact and without the folder.
    EXPECT_EQ(page().txtFileName->text(), "ünser Satz.Q7M");
    api().setString(MemAddress(MemAddress::FileName), QString());
    EXPECT_EQ(page().txtFileName->text(), QString());
}

TEST_F(TemplatePageTest, LookingAtAnOpenedBanksTemplateChangesNothingThatSaveAsWrites)
{
    // Names longer than the page's fields take (13 characters for a
    // template, 12 for an instrument) in the current template of a bank
    // file: opened, the template picked, then saved under another name.
    useDaw(aDaw());
    struct Case {
        const char* what;
        QString name;
        QString instrument;
    };
    // All four names exceed their fields: 16 and 14 characters against 13 for a template, 16 and
    // 14 against 12 for an instrument. The second pair adds accents, which take more than one byte
    // in UTF-8, so a limit counted in bytes would show up.
    const Case cases[] = {
        {"long", QStringLiteral("Sixteen chars xx"), QStringLiteral("Sondrel Sonic SE")},
        {"accented", QStringLiteral("\u00dcn\u00efc\u00f8d\u00e9 \u00c0ccent"),
         QStringLiteral("\u00c0ccent\u00e9d Synth")},
    };
    testsupport::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bank as the editor writes it, template 2 current.
        RemoteMemAPI source;
        // A bank file holds the stored templates as well as the edit buffer. Both are filled
        // alike, so a cut in either of them shows in the comparison of the files.
        for (int area : {MemAddress::StoredArea, MemAddress::EditArea}) {
            source.setString(MemAddress(area, 1, MemAddress::TemplateName), c.name);
            source.setString(MemAddress(area, 1, MemAddress::ZpxiName), c.instrument);
            // Exactly the 15 characters a knob name may have, so this one is expected back
            // unchanged.
            source.setString(MemAddress(area, 1, 2, MemAddress::DisplayName), QStringLiteral("Fifteen chars!!"));
        }
        source.setInt(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber), 1);
        const QString opened = folder.filePath(QString::fromLatin1(c.what) + QStringLiteral(".Q7M"));
        QFile openedFile(opened);
        QString message;
        ASSERT_TRUE(BankFile::save(source, MemAddress::StoredArea, &openedFile, &message)) << message.toStdString();

        // Nothing unsaved that the open would ask about.
        api().setInt(MemAddress(MemAddress::FileEditFlag), 0);
        // Opening does not have to be finished when the signal returns. The test waits up to five
        // seconds for the file name to become the opened path before it looks at the page.
        emit window().fileOpenRequest(opened);
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return api().string(MemAddress(MemAddress::FileName)) == opened; }, 5000));
        ASSERT_EQ(page().currentTemplateNumber(), 1);

        // Row 1 is already the current template. Picking it again must neither write the names
        // back cut to their fields nor count as an edit.
        whenPopupOpens([](QWidget* popup) { chooseRow(popup, 1); });
        QTest::mouseClick(page().btnTemplate, Qt::LeftButton);
        EXPECT_EQ(page().editTemplateName->text().toStdString(), c.name.toStdString());
        EXPECT_EQ(page().editZPXiName->text().toStdString(), c.instrument.toStdString());
        EXPECT_EQ(templateText(MemAddress::TemplateName).toStdString(), c.name.toStdString());
        EXPECT_EQ(templateText(MemAddress::ZpxiName).toStdString(), c.instrument.toStdString());
        EXPECT_EQ(flag(MemAddress::FileEditFlag), 0);
        EXPECT_FALSE(page().lblFileEditFlag->isVisible()) << "nothing was edited";
        screenshot(QStringLiteral("template-page-names-longer-than-their-fields-") + QString::fromLatin1(c.what));

        const QString saved = folder.filePath(QString::fromLatin1(c.what) + QStringLiteral("-saved.Q7M"));
        page().setSaveFileDialog([&](QWidget*, const QString&, const QString&, const QString&) { return saved; });
        // The dialog set above answers with a new path each round, so no overwrite question comes
        // up and the opened file stays as it was for the comparison.
        EXPECT_TRUE(window().fileSaveBankAs());
        QFile savedFile(saved);
        ASSERT_TRUE(savedFile.open(QIODevice::ReadOnly));
        ASSERT_TRUE(openedFile.open(QIODevice::ReadOnly));
        const QByteArray savedBytes = savedFile.readAll();
        const QByteArray openedBytes = openedFile.readAll();
        // The form of mismatch with both end iterators also copes with files of different lengths;
        // for equal ones it points at the end. The position serves the failure message, the
        // comparison below decides.
        const auto difference
            = std::mismatch(savedBytes.begin(), savedBytes.end(), openedBytes.begin(), openedBytes.end()).first;
        EXPECT_TRUE(savedBytes == openedBytes) << "first difference at byte " << difference - savedBytes.begin();
        EXPECT_FALSE(page().lblFileEditFlag->isVisible());

        // Typing still stops at the field's 13 characters.
        CLineEdit* field = page().editTemplateName;
        QTest::mouseClick(field, Qt::LeftButton);
        // With the cursor at the end of a name that is already too long, a further character is
        // refused, and the field must not use the occasion to cut what it holds.
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, QStringLiteral("A"));
        EXPECT_EQ(field->text().toStdString(), c.name.toStdString());
        field->selectAll();
        // Typing over the selection is an edit and does obey the limit: of these 17 characters the
        // first 13 remain, "Typed over it".
        QTest::keyClicks(field, QStringLiteral("Typed over it all"));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(templateText(MemAddress::TemplateName), QStringLiteral("Typed over it"));
        EXPECT_TRUE(page().lblFileEditFlag->isVisible());
    }
}

TEST_F(TemplatePageTest, NothingOfTheBankOpenBeforeStaysAfterAnotherOpens)
{
    // Bank A, then bank B whose knob C1 has a name longer than a knob's 15
    // characters: B opens with the name cut, and Save writes that. Then a
    // bank whose knob holds a control change no knob can have: refused,
    // named in the message, and B stays as it was.
    guitest::ModalCloser closer;
    testsupport::TempFolder folder;
    const int c1 = 2;
    auto bankFile = [&](const QString& name, const QString& knobName, const QString& cc) {
        RemoteMemAPI source;
        const QString path = folder.filePath(name);
        QFile file(path);
        QString message;
        EXPECT_TRUE(BankFile::save(source, MemAddress::StoredArea, &file, &message)) << message.toStdString();
        QDomDocument document;
        EXPECT_TRUE(file.open(QIODevice::ReadOnly) && document.setContent(&file));
        file.close();
        // Template 1 is in the file twice, stored and in the edit buffer. Both copies get the
        // values, which is why the saved file is later searched for two names.
        for (const char* templ : {"template1", "editBuffTemplate1"}) {
            QDomElement knob = document.documentElement().firstChildElement(templ).firstChildElement("knobC1");
            // The values are put into the XML after the bank has been written, so the file can
            // hold a name that is too long or the number 300 whatever the memory itself would
            // accept.
            for (const auto& [tag, text] : {std::pair {"displayname", knobName}, std::pair {"ccnumber", cc}}) {
                QDomElement field = knob.firstChildElement(tag);
                field.removeChild(field.firstChild());
                field.appendChild(document.createTextNode(text));
            }
        }
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(document.toByteArray(4));
        // Leaving the function destroys the QFile, which closes it and writes out what is still
        // buffered, so the bank is complete before it is opened.
        return path;
    };
    // Opens the bank as File > Open does with a chosen file: true once it is the
    // editor's bank, false once a message refused it.
    auto open = [&](const QString& path) {
        // Cleared so that no question about unsaved changes comes before the load.
        api().setInt(MemAddress(MemAddress::FileEditFlag), 0);
        // The count from before lets the wait end either way: with the new file name or with a
        // further message. Waiting for the name alone would use up the five seconds on every
        // refused bank.
        const int messages = closer.texts().size();
        emit window().fileOpenRequest(path);
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return api().string(MemAddress(MemAddress::FileName)) == path || closer.texts().size() > messages; },
            5000));
        return api().string(MemAddress(MemAddress::FileName)) == path;
    };
    const QString bankA = bankFile("A.Q7M", "Bank A knob", "20");
    const QString bankB = bankFile("B.Q7M", "Very long knob display name", "21");
    const QString outOfRange = bankFile("C.Q7M", "Bank C knob", "300");

    ASSERT_TRUE(open(bankA));
    clickKnob(c1);
    EXPECT_EQ(page().editDisplayName->text(), "Bank A knob");

    ASSERT_TRUE(open(bankB));
    // The cut falls after exactly 15 characters and keeps the blank there. This differs from a
    // name typed into the field, whose trailing blanks are trimmed.
    EXPECT_EQ(page().editDisplayName->text(), "Very long knob ");
    EXPECT_EQ(knobText(c1, MemAddress::DisplayName), "Very long knob ");
    // The stored template is cut just like the edit buffer, so going back to it cannot bring the
    // long name in again.
    EXPECT_EQ(api().string(MemAddress(MemAddress::StoredArea, 0, c1, MemAddress::DisplayName)), "Very long knob ");
    EXPECT_EQ(knobInt(c1, MemAddress::CcNumber), 21);
    // The file name ends in .Q7M, so Save writes to bank B's own file without a dialog.
    EXPECT_TRUE(page().saveBank());
    QFile saved(bankB);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_EQ(bytes.count("<displayname>Very long knob </displayname>"), 2);
    EXPECT_FALSE(bytes.contains("Bank A knob"));

    EXPECT_FALSE(open(outOfRange));
    // The file name, the shown name and the knob's number are all still those of bank B: the
    // refused bank has replaced none of them.
    EXPECT_EQ(api().string(MemAddress(MemAddress::FileName)), bankB);
    EXPECT_EQ(closer.texts(), QStringList {"Parameter is out of range: template1/knobC1/ccnumber = 300 (0 to 127)."});
    EXPECT_EQ(page().editDisplayName->text(), "Very long knob ");
    EXPECT_EQ(knobInt(c1, MemAddress::CcNumber), 21);
}

TEST_F(TemplatePageTest, StoreShowsOfflineAlwaysAndOnlineOnlyWhileTheBankIsEdited)
{
    struct Case {
        int online;
        int bankEdited;
        bool storeShown;
        bool lightShown;
    };
    // Store is shown when offline or when the bank is edited; the light needs both, online and
    // edited. The four pairs cover every combination.
    for (const Case& c :
         {Case {0, 0, true, false}, Case {0, 1, true, false}, Case {1, 0, false, false}, Case {1, 1, true, true}}) {
        SCOPED_TRACE("online " + std::to_string(c.online) + " bankEdited " + std::to_string(c.bankEdited));
        api().setInt(MemAddress(MemAddress::BankEditFlag), c.bankEdited);
        api().setOnline(c.online);
        EXPECT_EQ(page().btnStore->isVisible(), c.storeShown);
        EXPECT_EQ(page().lblStoreFlash->isVisible(), c.storeShown);
        EXPECT_EQ(page().lblBankEditFlag->isVisible(), c.lightShown);
        // With nothing to store the place shows the button greyed, never an
        // empty dark box.
        EXPECT_TRUE(c.storeShown ? widgettest::showsLive(page().window(), page().btnStore)
                                 : widgettest::showsGreyed(page().window(), page().btnStore));
    }
}

TEST_F(TemplatePageTest, TheStoreLabelFadesOutAndInAgainEveryTwoSeconds)
{
    const QImage store = QPixmap(":/images/t73q_btn_back_store.png").toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(store.isNull());
    QPoint opaque(-1, -1);
    // Looks for a fully opaque pixel of the picture. There the alpha of the faded label is the
    // opacity of the fade itself, whereas a transparent pixel would read 0 in every phase. Both
    // loops stop at the first one found.
    for (int y = 0; y < store.height() && opaque.x() < 0; ++y)
        for (int x = 0; x < store.width() && opaque.x() < 0; ++x)
            if (qAlpha(store.pixel(x, y)) == 255)
                opaque = QPoint(x, y);
    ASSERT_GE(opaque.x(), 0);

    // The fades' opacities: 256 x (i + 1) / 11 for i = 0..8, then the picture itself.
    const QList<int> allowed {23, 46, 69, 93, 116, 139, 162, 186, 209, 255};
    // A set, so that a phase sampled twice counts once: the number of different opacities is what
    // shows the stepping.
    QSet<int> seen;
    int empty = 0;
    QElapsedTimer clock;
    clock.start();
    // Longer than the two seconds of one cycle, so the empty phase comes up whatever phase the
    // label is in at the start.
    while (clock.elapsed() < 2600) {
        // A phase lasts about 100 ms, a twentieth of the cycle, so sampling every 45 ms normally
        // meets each one at least once.
        QTest::qWait(45);
        const QPixmap shown = page().lblStoreFlash->pixmap(Qt::ReturnByValue);
        if (shown.isNull()) {
            ++empty;
            continue;
        }
        const int alpha = qAlpha(shown.toImage().convertToFormat(QImage::Format_ARGB32).pixel(opaque));
        // One step of difference is allowed for rounding when the picture is blended and
        // converted.
        bool known = false;
        for (int a : allowed)
            known = known || std::abs(a - alpha) <= 1;
        EXPECT_TRUE(known) << alpha;
        seen.insert(alpha);
    }
    EXPECT_GE(empty, 1) << "one phase in twenty shows nothing";
    // Ten values are possible; asking for six leaves room for samples that come late on a slow
    // machine.
    EXPECT_GE(seen.size(), 6) << "the label steps through the fades";
}

namespace {

// Counts the paint events of every widget while it lives.
class PaintCounter : public QObject {
public:
    // A filter on the application object sees the events before their receivers do, so no widget
    // has to be known or prepared.
    PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }
    // Taken off again so that the application does not keep filtering through it once the counted
    // stretch is over.
    ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            ++count;
        // False passes the event on; returning true would swallow the paints that are to be
        // counted.
        return false;
    }
};

} // namespace

// Offline the flashing Store label is shown; an overlay then covers the
// whole page. Idle, nothing is painted behind or over it (the flash used to
// repaint ten times a second), and once the overlay is gone the label
// flashes again.
TEST_F(TemplatePageTest, WhileAnOverlayCoversThePageTheStoreFlashPaintsNothing)
{
    api().setOnline(0);
    ASSERT_TRUE(page().lblStoreFlash->isVisible());
    QMetaObject::invokeMethod(&window(), "helpAbout");
    ASSERT_GT(window().overlayCount(), 0);
    // Gives the overlay time to paint itself for the first time, so that this is not counted
    // below.
    QTest::qWait(300);

    {
        // Lives just for this block, so the paints of closing the overlay do not count. In the
        // second it measures, a running flash would have changed the label about ten times.
        PaintCounter paints;
        QTest::qWait(1000);
        EXPECT_EQ(paints.count, 0);
    }

    QMetaObject::invokeMethod(static_cast<QWidget*>(MainWindowTestPeer(window()).aboutOverlay()), "close");
    // qWait also runs the overlay's deferred deletion.
    for (int waited = 0; window().overlayCount() > 0 && waited < 5000; waited += 20)
        QTest::qWait(20);
    // Until the overlay is gone the flash stays still, and the samples below would see one picture
    // throughout.
    ASSERT_EQ(window().overlayCount(), 0);
    QSet<qint64> pictures;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1000) {
        QTest::qWait(45);
        // The cache key differs for pixmaps with different contents, so the size of the set tells
        // how many different pictures were shown.
        pictures.insert(page().lblStoreFlash->pixmap(Qt::ReturnByValue).cacheKey());
    }
    // About ten changes fit into the second; four are asked for, so that delayed samples do not
    // fail the test.
    EXPECT_GE(pictures.size(), 4) << "the label flashes again";
}

TEST_F(TemplatePageTest, InitializeTemplateOfflineResetsTheTemplateAndMarksTheFileEdited)
{
    setTemplateText(MemAddress::TemplateName, "Changed");
    setKnobInt(5, MemAddress::CcNumber, 3);
    // Cleared after the two writes above, which set it, so that the 1 expected below can come from
    // the initialization alone.
    api().setInt(MemAddress(MemAddress::FileEditFlag), 0);
    // Template 10 has not been touched and supplies the initial name, and further down the initial
    // controller number too.
    const QString defaultName = templateText(MemAddress::TemplateName, 10);

    page().initializeTemplate();

    EXPECT_EQ(templateText(MemAddress::TemplateName), defaultName);
    EXPECT_EQ(knobInt(5, MemAddress::CcNumber), knobInt(5, MemAddress::CcNumber, 10));
    EXPECT_EQ(flag(MemAddress::FileEditFlag), 1);
    EXPECT_EQ(page().editTemplateName->text(), defaultName);
}

TEST_F(TemplatePageTest, ResetAllTemplatesClearsTheFileNameAndKeepsTheEditFlag)
{
    // Steps of seven change templates 0, 7, 14 and so on. Template 1 is not among them, so it can
    // serve as the reference for all others after the reset.
    for (int t = 0; t < MemAddress::TemplateCount; t += 7)
        setTemplateText(MemAddress::TemplateName, "T" + QString::number(t), t);
    api().setString(MemAddress(MemAddress::FileName), "/tmp/x.Q7M");
    api().setInt(MemAddress(MemAddress::FileEditFlag), 0);

    page().resetAllTemplates();

    for (int t = 0; t < MemAddress::TemplateCount; ++t)
        EXPECT_EQ(templateText(MemAddress::TemplateName, t), templateText(MemAddress::TemplateName, 1)) << t;
    EXPECT_EQ(api().string(MemAddress(MemAddress::FileName)), QString());
    // Resetting everything leaves the flag at 0, whereas initializing a single template sets it.
    EXPECT_EQ(flag(MemAddress::FileEditFlag), 0);
    EXPECT_EQ(page().txtFileName->text(), QString());
}

TEST_F(TemplatePageTest, ScreenshotsOfThePageOfflineAndWhileAKnobIsEdited)
{
    useDaw(aDaw());
    setTemplateText(MemAddress::TemplateName, "Piano Layer");
    setTemplateText(MemAddress::ZpxiName, "BrightPianoX");
    setTemplateInt(MemAddress::ControlType, 1);
    const char* names[] = {"Volume",  "Pan",     "Cutoff", "Resonance", "Attack",     "Decay",
                           "Sustain", "Release", "Chorus", "Reverb",    "Delay Time", "WWWWWWWWWWWWWWW"};
    for (int k = 0; k < MemAddress::KnobCount; ++k) {
        // The numbers run from 7 in steps of 3, so knob 5 gets 7 + 15 = 22, which the last check
        // expects as CC022.
        setKnobInt(k, MemAddress::CcNumber, 7 + 3 * k);
        setKnobText(k, MemAddress::DisplayName, names[k]);
    }
    api().setString(MemAddress(MemAddress::FileName), "/tmp/Live Set.Q7M");
    clickKnob(5);
    screenshot("template-page-offline");

    QTest::mouseClick(page().editDisplayName, Qt::LeftButton);
    page().editDisplayName->selectAll();
    QTest::keyClicks(page().editDisplayName, "Decay 2");
    // Taken before Return, while the typed name is still in the open field and not yet accepted.
    screenshot("template-page-knob-being-edited");
    QTest::keyClick(page().editDisplayName, Qt::Key_Return);
    EXPECT_EQ(knobText(5, MemAddress::DisplayName), "Decay 2");
    EXPECT_EQ(page().knobText(5)->text(), "CC022\nDecay 2");
}

} // namespace
