// The line edit's explicit edit session.
#include "tests/support/gui/WidgetTestSupport.h"
#include "tests/widgets/MemoryFixture.h"
#include "widgets/CLineEdit.h"
#include "widgets/CSimpleNotifier.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace widgettest;

namespace {

// A line edit bound to the name of template 0, with another widget to take
// the focus away.
class BoundLineEdit : public MemoryFixture {
protected:
    void SetUp() override
    {
        // Stored before the field is bound, so the field has to fetch a value that is already
        // there.
        api.setString(name(0), QStringLiteral("Alpha"));
        api.setString(name(1), QStringLiteral("Beta"));
        window.resize(200, 100);
        edit = new CLineEdit(&window);
        edit->setGeometry(0, 0, 100, 20);
        edit->setNamedAddress(QStringLiteral("templateName"));
        // Has no address and is not bound, so what happens in it cannot touch the memory.
        other = new CLineEdit(&window);
        other->setGeometry(0, 40, 100, 20);
        bind(edit);
        // Shown as part of the setup, because a widget takes the focus only in a visible window.
        showAndWait(&window);
    }

    MemAddress name(int templ) const { return namedAddress("templateName", 0, templ); }
    // Reads the memory and not the widget, so that the tests can tell what the field shows from
    // what was written.
    QString stored(int templ) const { return api.string(name(templ)); }

    void openEdit()
    {
        // Taking the focus is what opens the edit; there is no separate call for it. If that
        // fails, the ASSERT leaves only this helper, not the calling test.
        edit->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(edit->isEditing());
    }

    // Owns both fields and counts the keys that reach it from them. As a member of the derived
    // fixture it is destroyed, along with the fields, before the members of MemoryFixture.
    EventCounter window;
    CLineEdit* edit = nullptr;
    CLineEdit* other = nullptr;
};

} // namespace

TEST_F(BoundLineEdit, AcceptedEditWritesOnce)
{
    EXPECT_EQ(edit->text(), QStringLiteral("Alpha")) << "binding shows the memory";
    // A second listener on the same name, which tells how often the value changes and not just
    // what it ends up as.
    CSimpleNotifier watch(QStringLiteral("templateName"), nullptr);
    bind(&watch);
    // Attached after the binding, so that a notification sent while binding is not counted.
    QSignalSpy changes(&watch, &CSimpleNotifier::update);
    QSignalSpy started(edit, &CLineEdit::started);
    QSignalSpy accepted(edit, &CLineEdit::accepted);

    openEdit();
    EXPECT_EQ(started.count(), 1);
    // Moves the cursor behind the text and drops any selection, so that the X is appended and does
    // not replace the name.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, QStringLiteral("X"));
    EXPECT_EQ(stored(0), QStringLiteral("Alpha")) << "nothing is written while the edit is open";
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(stored(0), QStringLiteral("AlphaX"));
    // Return also takes the focus away, and losing the focus accepts an open edit as well. The
    // counts of one show that the edit is not accepted or written a second time on that way.
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_FALSE(edit->isEditing());
    EXPECT_EQ(window.keys, 0);
}

TEST_F(BoundLineEdit, FocusLossWithAcceptableTextAccepts)
{
    QSignalSpy accepted(edit, &CLineEdit::accepted);
    openEdit();
    // With the whole name selected, the first typed letter replaces it.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Gamma"));
    // No Return here: moving the focus is all that ends the edit.
    other->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(stored(0), QStringLiteral("Gamma"));
}

TEST_F(BoundLineEdit, EscapeRestoresTheTextAndWritesNothing)
{
    QSignalSpy aborted(edit, &CLineEdit::aborted);
    openEdit();
    QTest::keyClicks(edit, QStringLiteral("Zeta"));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(aborted.count(), 1);
    EXPECT_EQ(edit->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(stored(0), QStringLiteral("Alpha"));
    EXPECT_FALSE(edit->hasFocus());

    // The field has lost the focus, but QTest sends the key straight to the widget, so this Escape
    // arrives with no edit open.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(aborted.count(), 1) << "no edit open: nothing";
    EXPECT_EQ(window.keys, 0) << "no key reaches the parent";
}

TEST_F(BoundLineEdit, EndTrimRemovesTrailingBlanksOnly)
{
    edit->setEndTrim(true);
    openEdit();
    // Blank, tab and blank at the end go, while the blank between A and B stays.
    edit->setText(QStringLiteral("A B \t "));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), QStringLiteral("A B"));
    EXPECT_EQ(stored(0), QStringLiteral("A B"));
}

TEST_F(BoundLineEdit, UnacceptableTextAtFocusLossAborts)
{
    // One capital and at least one small letter: "Alpha" matches, while "A" is only the beginning
    // of a match and not acceptable.
    edit->setValidatorRegExp(QStringLiteral("[A-Z][a-z]+"));
    QSignalSpy aborted(edit, &CLineEdit::aborted);
    QSignalSpy accepted(edit, &CLineEdit::accepted);
    openEdit();
    edit->setText(QStringLiteral("A"));
    other->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(aborted.count(), 1);
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_EQ(edit->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(stored(0), QStringLiteral("Alpha"));

    edit->setValidatorRegExp(QString());
    EXPECT_EQ(edit->validator(), nullptr) << "an empty pattern removes the validator";
    // The same text and the same focus change as before are now accepted, so it was the pattern
    // that turned them down.
    openEdit();
    edit->setText(QStringLiteral("A"));
    other->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(stored(0), QStringLiteral("A"));
}

TEST_F(BoundLineEdit, AbortAfterTheTemplateMovedKeepsTheNewTemplatesName)
{
    openEdit();
    QTest::keyClicks(edit, QStringLiteral("Typed"));
    // The page moves the field to template 1 while the edit is open.
    edit->setAddressIndex(1, 1);
    // The field follows its address at once, even with an edit open. Escape must then leave
    // "Beta", not bring back the "Alpha" it showed when the edit began.
    EXPECT_EQ(edit->text(), QStringLiteral("Beta"));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->text(), QStringLiteral("Beta"));
    EXPECT_EQ(stored(1), QStringLiteral("Beta")) << "the old text is not written into template 1";
    EXPECT_EQ(stored(0), QStringLiteral("Alpha"));
}

TEST_F(BoundLineEdit, AbortAfterTheKeyboardRenamedKeepsTheNewName)
{
    openEdit();
    QTest::keyClicks(edit, QStringLiteral("Typed"));
    // Here the address stays and the value changes under the open edit. Escape must show the value
    // the memory holds by then, neither the typed text nor the one from the start.
    api.setString(name(0), QStringLiteral("Remote"));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->text(), QStringLiteral("Remote"));
    EXPECT_EQ(stored(0), QStringLiteral("Remote"));
}

TEST_F(BoundLineEdit, ProgramTextIsWrittenThroughOutsideAnEdit)
{
    // No edit is open, so the text goes to the memory at once; within an edit, setText() changes
    // only the field until the edit is accepted.
    edit->setText(QStringLiteral("Set"));
    EXPECT_EQ(stored(0), QStringLiteral("Set"));
    EXPECT_EQ(edit->focusPolicy(), Qt::ClickFocus);
    EXPECT_FALSE(edit->hasFrame());
    EXPECT_NE(edit->qt_metacast("MemProxy"), nullptr);
}

TEST_F(BoundLineEdit, ALongerTextThanTheFieldTakesIsShownWholeAndNeverWritten)
{
    // The field's length is the keyboard's field; the memory holds names of
    // any length (a bank of another writer, the editor's own instrument
    // names). Showing one, also while it changes, and an edit of it opened
    // and left unchanged, write nothing.
    struct Case {
        const char* what;
        int limit;
        QString text;
    };
    // Lengths count UTF-16 units. "Sixteen chars xx" has 16 for a limit of 13. In the surrogate
    // case, eleven characters are followed by a pair in units 12 and 13, so a cut at 12 would
    // split it. "Thirteen char" has exactly 13 and goes over the limit only when the "!" is added
    // below.
    const Case cases[] = {
        {"template name", 13, QStringLiteral("Sixteen chars xx")},
        {"accented letters", 13, QStringLiteral("\u00dcn\u00efc\u00f8d\u00e9 \u00c0ccent")},
        {"instrument name", 12, QStringLiteral("Sondrel Sonic SE")},
        {"a surrogate pair across the limit", 12, QStringLiteral("Eleven char\U0001F3B9s")},
        {"far longer", 13, QString(5000, QLatin1Char('n'))},
        {"just fits", 13, QStringLiteral("Thirteen char")},
    };
    const MemAddress fileEdit(MemAddress::FileEditFlag);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to template 0 first, so that the new name is stored while the field shows another
        // one and the move below is a real change.
        edit->setAddressIndex(0, 1);
        edit->setMaxLength(c.limit);
        api.setString(name(1), c.text);
        // Cleared after the test's own writes, so that a value other than 0 further down points to
        // a write by the field.
        api.setInt(fileEdit, 0);

        // The page moves the field to the template.
        edit->setAddressIndex(1, 1);
        // Compared as std::string, which gtest prints as readable text when the check fails.
        EXPECT_EQ(edit->text().toStdString(), c.text.toStdString());
        EXPECT_EQ(stored(1).toStdString(), c.text.toStdString());
        EXPECT_EQ(api.valueRange(fileEdit).value(), 0) << "showing is no edit";

        // The memory changes while the field shows it.
        const QString changed = c.text + QLatin1Char('!');
        // Longer by one than the text shown, so the field also has to take an oversized text while
        // it is already on this address.
        api.setString(name(1), changed);
        EXPECT_EQ(edit->text().toStdString(), changed.toStdString());
        EXPECT_EQ(stored(1).toStdString(), changed.toStdString());

        // An edit opened and left as it was: Return, then Escape.
        api.setInt(fileEdit, 0);
        openEdit();
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(stored(1).toStdString(), changed.toStdString());
        // Return has closed the first edit, so the field needs the focus again before Escape can
        // be tried.
        openEdit();
        QTest::keyClick(edit, Qt::Key_Escape);
        EXPECT_EQ(edit->text().toStdString(), changed.toStdString());
        EXPECT_EQ(stored(1).toStdString(), changed.toStdString());
        EXPECT_EQ(api.valueRange(fileEdit).value(), 0);
        // Showing a longer text must not raise the limit itself.
        EXPECT_EQ(edit->maxLength(), c.limit);
    }
}

TEST_F(BoundLineEdit, WhatTheUserTypesStaysWithinTheFieldsLength)
{
    // A field of 13 characters: typing and pasting never make the text
    // longer, and a longer text it shows from the memory never grows, but
    // may be shortened or have letters replaced.
    const QString longName = QStringLiteral("Sixteen chars xx");
    auto press = [](CLineEdit* field, Qt::Key key, int times = 1) {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(field, key);
    };
    // Each case starts from shown, lets type press the keys in an open edit, and compares both
    // field and memory with expected.
    struct Case {
        const char* what;
        QString shown;
        std::function<void(CLineEdit*)> type;
        QString expected;
    };
    const Case cases[] = {
        {"typed on after a short name", QStringLiteral("Short"),
         [&](CLineEdit* f) {
             // Five letters are there, so eight of the twelve typed ones fit, A to H; the other
             // four are refused.
             press(f, Qt::Key_End);
             QTest::keyClicks(f, QStringLiteral("ABCDEFGHIJKL"));
         },
         QStringLiteral("ShortABCDEFGH")},
        {"typed over a long name", longName,
         [&](CLineEdit* f) {
             // The selection goes first, which makes room for the full 13 letters, A to M.
             f->selectAll();
             QTest::keyClicks(f, QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
         },
         QStringLiteral("ABCDEFGHIJKLM")},
        {"typed onto the end of a long name", longName,
         [&](CLineEdit* f) {
             // 16 characters are over the limit already, so nothing can be added, but the existing
             // text is not cut either.
             press(f, Qt::Key_End);
             QTest::keyClicks(f, QStringLiteral("A"));
         },
         longName},
        {"shortened to the limit, then typed on", longName,
         [&](CLineEdit* f) {
             press(f, Qt::Key_End);
             // 16 - 3 = 13 is exactly the limit, so neither letter fits.
             press(f, Qt::Key_Backspace, 3);
             QTest::keyClicks(f, QStringLiteral("AB"));
         },
         QStringLiteral("Sixteen chars")},
        {"shortened below the limit, then typed on", longName,
         [&](CLineEdit* f) {
             press(f, Qt::Key_End);
             // 16 - 4 = 12 leaves room for one: the A goes in, the B is refused.
             press(f, Qt::Key_Backspace, 4);
             QTest::keyClicks(f, QStringLiteral("AB"));
         },
         QStringLiteral("Sixteen charA")},
        {"shortened in the middle, typed where the cursor stands", longName,
         [&](CLineEdit* f) {
             press(f, Qt::Key_Home);
             press(f, Qt::Key_Right, 3);
             // Removes "teen" after "Six", which leaves 12 characters. The "t" fills the last
             // place, and "yAB" is refused rather than pushing the end of the name out.
             press(f, Qt::Key_Delete, 4);
             QTest::keyClicks(f, QStringLiteral("tyAB"));
         },
         QStringLiteral("Sixt chars xx")},
        {"a letter of a long name replaced", longName,
         [&](CLineEdit* f) {
             press(f, Qt::Key_Home);
             // Selects the "S", so the Q takes its place one for one. The text stays at 16
             // characters: over the limit, but no longer than before.
             QTest::keyClick(f, Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClicks(f, QStringLiteral("Q"));
         },
         QStringLiteral("Qixteen chars xx")},
        {"pasted into an empty name", QString(),
         [&](CLineEdit* f) {
             QApplication::clipboard()->setText(QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
             // Unlike typing, a paste brings all 20 letters at once; the part that fits is kept
             // instead of refusing the whole.
             QTest::keyClick(f, Qt::Key_V, Qt::ControlModifier);
         },
         QStringLiteral("ABCDEFGHIJKLM")},
    };
    edit->setMaxLength(13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The start text comes through the memory, as this is the way a name longer than the limit
        // gets into the field.
        api.setString(name(0), c.shown);
        ASSERT_EQ(edit->text(), c.shown);
        openEdit();
        c.type(edit);
        EXPECT_EQ(edit->text().toStdString(), c.expected.toStdString());
        // Closes the edit, so that the next case can open its own, and stores the text, even one
        // that is still over the limit.
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(stored(0).toStdString(), c.expected.toStdString());
    }
}

// A form sets a field's font, and then its parent's, one after another
// before the field is shown; the text is laid out in the font the field has
// when it is shown (or measured), and a font set later takes effect at once.
TEST(LineEditFont, TheTextIsLaidOutInTheFontTheFieldHasWhenShown)
{
    EventCounter window;
    window.resize(400, 100);
    auto* edit = new CLineEdit(&window);
    // Wide enough that the text need not scroll, which would move the cursor: six letters of about
    // 30 pixels take some 180 of 390.
    edit->setGeometry(0, 0, 390, 60);
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(8);
    QFont large = small;
    large.setPixelSize(30);
    edit->setFont(small);
    window.setFont(small);
    // Set last and on the field itself, so this is the font it is shown in. A layout kept from the
    // small font would put the cursor far too near the left edge.
    edit->setFont(large);
    edit->setText(QStringLiteral("WWWWWW"));
    edit->setCursorPosition(6);
    showAndWait(&window);

    // The cursor stands after the text: as far right as the text is wide in
    // the font shown, not in the small one.
    auto cursor = [edit] { return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect(); };
    const int shownWidth = QFontMetrics(large).horizontalAdvance(QStringLiteral("WWWWWW"));
    EXPECT_GE(cursor().center().x(), shownWidth);
    // The two pixels allow for a cursor drawn slightly shorter than the line.
    EXPECT_GE(cursor().height(), QFontMetrics(large).height() - 2);

    edit->setFont(small);
    // At 8 instead of 30 pixels the text takes roughly a quarter of the width, well below the half
    // tested here.
    EXPECT_LT(cursor().center().x(), shownWidth / 2) << "a font set once shown takes effect at once";
}
