// The line edit's explicit edit session.
#include "tests/support/gui/WidgetTestSupport.h"
#include "tests/widgets/MemoryFixture.h"
#include "widgets/CLineEdit.h"
#include "widgets/CSimpleNotifier.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

using namespace widgettest;

namespace {

// A line edit bound to the name of template 0, with another widget to take
// the focus away.
class BoundLineEdit : public MemoryFixture {
protected:
    void SetUp() override
    {
        api.setString(name(0), QStringLiteral("Alpha"));
        api.setString(name(1), QStringLiteral("Beta"));
        window.resize(200, 100);
        edit = new CLineEdit(&window);
        edit->setGeometry(0, 0, 100, 20);
        edit->setNamedAddress(QStringLiteral("templateName"));
        other = new CLineEdit(&window);
        other->setGeometry(0, 40, 100, 20);
        bind(edit);
        showAndWait(&window);
    }

    MemAddress name(int templ) const { return namedAddress("templateName", 0, templ); }
    QString stored(int templ) const { return api.string(name(templ)); }

    void openEdit()
    {
        edit->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(edit->isEditing());
    }

    EventCounter window;
    CLineEdit* edit = nullptr;
    CLineEdit* other = nullptr;
};

} // namespace

TEST_F(BoundLineEdit, AcceptedEditWritesOnce)
{
    EXPECT_EQ(edit->text(), QStringLiteral("Alpha")) << "binding shows the memory";
    CSimpleNotifier watch(QStringLiteral("templateName"), nullptr);
    bind(&watch);
    QSignalSpy changes(&watch, &CSimpleNotifier::update);
    QSignalSpy started(edit, &CLineEdit::started);
    QSignalSpy accepted(edit, &CLineEdit::accepted);

    openEdit();
    EXPECT_EQ(started.count(), 1);
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, QStringLiteral("X"));
    EXPECT_EQ(stored(0), QStringLiteral("Alpha")) << "nothing is written while the edit is open";
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(stored(0), QStringLiteral("AlphaX"));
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
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Gamma"));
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

    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(aborted.count(), 1) << "no edit open: nothing";
    EXPECT_EQ(window.keys, 0) << "no key reaches the parent";
}

TEST_F(BoundLineEdit, EndTrimRemovesTrailingBlanksOnly)
{
    edit->setEndTrim(true);
    openEdit();
    edit->setText(QStringLiteral("A B \t "));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), QStringLiteral("A B"));
    EXPECT_EQ(stored(0), QStringLiteral("A B"));
}

TEST_F(BoundLineEdit, UnacceptableTextAtFocusLossAborts)
{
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
    api.setString(name(0), QStringLiteral("Remote"));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->text(), QStringLiteral("Remote"));
    EXPECT_EQ(stored(0), QStringLiteral("Remote"));
}

TEST_F(BoundLineEdit, ProgramTextIsWrittenThroughOutsideAnEdit)
{
    edit->setText(QStringLiteral("Set"));
    EXPECT_EQ(stored(0), QStringLiteral("Set"));
    EXPECT_EQ(edit->focusPolicy(), Qt::ClickFocus);
    EXPECT_FALSE(edit->hasFrame());
    EXPECT_NE(edit->qt_metacast("MemProxy"), nullptr);
}

// A form sets a field's font, and then its parent's, one after another
// before the field is shown; the text is laid out in the font the field has
// when it is shown (or measured), and a font set later takes effect at once.
TEST(LineEditFont, TheTextIsLaidOutInTheFontTheFieldHasWhenShown)
{
    EventCounter window;
    window.resize(400, 100);
    auto* edit = new CLineEdit(&window);
    edit->setGeometry(0, 0, 390, 60);
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(8);
    QFont large = small;
    large.setPixelSize(30);
    edit->setFont(small);
    window.setFont(small);
    edit->setFont(large);
    edit->setText(QStringLiteral("WWWWWW"));
    edit->setCursorPosition(6);
    showAndWait(&window);

    // The cursor stands after the text: as far right as the text is wide in
    // the font shown, not in the small one.
    auto cursor = [edit] { return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect(); };
    const int shownWidth = QFontMetrics(large).horizontalAdvance(QStringLiteral("WWWWWW"));
    EXPECT_GE(cursor().center().x(), shownWidth);
    EXPECT_GE(cursor().height(), QFontMetrics(large).height() - 2);

    edit->setFont(small);
    EXPECT_LT(cursor().center().x(), shownWidth / 2) << "a font set once shown takes effect at once";
}
