// The application style: what it styles, its scroll bar, and the widgets it
// leaves to the style it wraps.
#include "tests/support/gui/WidgetTestSupport.h"
#include "widgets/CPopupList.h"
#include "widgets/CPopupTree.h"
#include "widgets/CorvaneStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <climits>

using namespace widgettest;

namespace {

// Doubles as ink and ground: text of unselected menu entries, the ground of selected ones, and the
// scroll bar's slider, outline and arrow background.
const QColor DarkBrown(24, 15, 2);
const QColor BarGrey(102, 102, 102);

// Builds by hand what QScrollBar::initStyleOption would fill in, since that method is protected.
// The option is a snapshot: later changes to the bar do not reach it, and tests edit it freely
// without touching the bar.
QStyleOptionSlider sliderOption(const QScrollBar& bar)
{
    QStyleOptionSlider option;
    // initFrom copies the general widget state, such as rectangle, direction and palette, but
    // knows nothing of sliders, so the range, position, steps and horizontal flag must follow it.
    option.initFrom(&bar);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.upsideDown = bar.invertedAppearance();
    if (bar.orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    return option;
}

// Both corners are inclusive, as in QRect's two-point constructor: span(3, 3, 12, 9) is 10 wide
// and 7 high. This lets expected rectangles be read as first and last pixel.
QRect span(int x0, int y0, int x1, int y1)
{
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// Installs a CorvaneStyle over Fusion for the test and puts a plain Fusion
// back afterwards, which deletes the CorvaneStyle and the style it wraps.
class StyleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh Fusion goes in first so that the wrapped style does not depend on earlier tests.
        // CorvaneStyle wraps the application's style at construction, so inner has to be read and
        // the wrapper built in this order.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        inner = QApplication::style();
        style = new CorvaneStyle;
        QApplication::setStyle(style);
    }

    void TearDown() override { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    // Draws through the style directly, without showing the bar. The magenta fill matches none of
    // the expected colours, so a pixel the style fails to paint shows up as a mismatch.
    QImage drawScrollBar(const QStyleOptionSlider& option, const QScrollBar& bar)
    {
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        style->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, &bar);
        return image;
    }

    // QPointer turns null when its object is destroyed, which is how the tests observe deletion
    // without touching a dead style.
    QPointer<QStyle> inner;
    QPointer<CorvaneStyle> style;
};

} // namespace

TEST_F(StyleFixture, WrapsTheApplicationStyleAndDeletesItWithItself)
{
    EXPECT_EQ(style->innerStyle(), inner.data());
    EXPECT_EQ(inner->parent(), style.data());
    EXPECT_EQ(QApplication::style(), style.data());
    // metaObject() reports the class's own name when the class declares Q_OBJECT; otherwise a base
    // class's name would come back.
    EXPECT_STREQ(style->metaObject()->className(), "CorvaneStyle");

    // Replacing the application style deletes the wrapper, and the wrapped style goes with it as
    // its child. TearDown can still run afterwards because it uses neither pointer.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    EXPECT_FALSE(style);
    EXPECT_FALSE(inner);
}

// Uses no fixture, because StyleFixture would already have a CorvaneStyle installed, and this test
// needs a plain style live while wrappers come and go.
TEST(StyleOwnership, AStyleNeverInstalledLeavesTheApplicationsStyleAlone)
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPointer<QStyle> live = QApplication::style();
    {
        CorvaneStyle unused;
        EXPECT_EQ(unused.innerStyle(), live.data());
    }
    // ASSERT rather than EXPECT: the lines below dereference live, so the test must stop here if
    // it is gone.
    ASSERT_TRUE(live) << "deleting the unused style deleted the application's live style";
    EXPECT_EQ(QApplication::style(), live.data());
    // setStyle makes the application the style's parent. A parent still being there shows that the
    // unused wrapper neither kept the live style nor detached it when destroyed.
    EXPECT_NE(live->parent(), nullptr);

    // Made, not installed, and another one installed: each wraps the live
    // style; only the installed one owns it.
    auto* installed = new CorvaneStyle;
    // Built before either is installed, so both wrap the same live style. Built after the setStyle
    // call, spare would wrap installed instead.
    auto* spare = new CorvaneStyle;
    QApplication::setStyle(installed);
    // setStyle deletes the previous style if the application still owns it, so live survives
    // because installed has become its parent by then.
    EXPECT_TRUE(live);
    EXPECT_EQ(live->parent(), installed);
    // spare points at live but does not own it, so deleting it must leave the style that installed
    // still draws with.
    delete spare;
    EXPECT_TRUE(live);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    EXPECT_FALSE(live) << "the installed style took the wrapped one with it";
}

TEST_F(StyleFixture, RecognisesTheWidgetsItStyles)
{
    QWidget parent;
    CPopupList popupList(&parent);
    CPopupTree popupTree(&parent);
    QTreeView namedLikeNothing;
    QTreeView wronglyNamed;
    // The object name must not decide: a plain tree view carrying the list's name is still
    // expected to be unstyled.
    wronglyNamed.setObjectName(QStringLiteral("CPopupListWidget"));
    QListView plainList;
    QLineEdit lineEdit;
    QScrollBar bar;
    QMenu menu;
    QPushButton button;
    QComboBox combo;

    EXPECT_TRUE(style->isStyledWidget(popupList.listWidget()));
    EXPECT_TRUE(style->isStyledWidget(popupTree.treeWidget()));
    EXPECT_TRUE(style->isStyledWidget(&lineEdit));
    EXPECT_TRUE(style->isStyledWidget(&bar));
    EXPECT_TRUE(style->isStyledWidget(&menu));
    // The decision is made per widget, not per family: this scroll bar is styled although the tree
    // view that holds it is not.
    EXPECT_TRUE(style->isStyledWidget(namedLikeNothing.verticalScrollBar()));
    EXPECT_FALSE(style->isStyledWidget(&namedLikeNothing));
    EXPECT_FALSE(style->isStyledWidget(&wronglyNamed));
    EXPECT_FALSE(style->isStyledWidget(&plainList));
    EXPECT_FALSE(style->isStyledWidget(&button));
    EXPECT_FALSE(style->isStyledWidget(&combo));
    EXPECT_FALSE(style->isStyledWidget(nullptr));

    // A dialog is the toolkit's, never one of the editor's forms: all of it,
    // and the menus opened from it, keep the wrapped style's look.
    QDialog dialog;
    auto* dialogEdit = new QLineEdit(&dialog);
    auto* dialogList = new QListView(&dialog);
    // The menu is a window of its own, so window() would stop at the menu. Its tie to the dialog
    // is the parent chain, from menu to line edit to dialog.
    auto* dialogMenu = new QMenu(dialogEdit);
    for (QWidget* widget :
         std::initializer_list<QWidget*> {&dialog, dialogEdit, dialogList->verticalScrollBar(), dialogMenu})
        EXPECT_FALSE(style->isStyledWidget(widget)) << widget->metaObject()->className();
    dialogEdit->resize(100, 20);
    QStyleOptionFrame frame;
    frame.initFrom(dialogEdit);
    // Recognition must also govern the geometry: in a dialog the line edit keeps the wrapped
    // style's contents rectangle, not the one the styled edit gets in the pixel metrics test.
    EXPECT_EQ(style->subElementRect(QStyle::SE_LineEditContents, &frame, dialogEdit),
              inner->subElementRect(QStyle::SE_LineEditContents, &frame, dialogEdit));

    // With this hint at 1 an item view's selection also covers the decoration, such as the icon.
    // The popup tree and popup list answer differently, so one value for all styled views would
    // fail.
    const auto hint = QStyle::SH_ItemView_ShowDecorationSelected;
    EXPECT_EQ(style->styleHint(hint, nullptr, popupTree.treeWidget()), 0);
    EXPECT_EQ(style->styleHint(hint, nullptr, popupList.listWidget()), 1);
    EXPECT_EQ(style->styleHint(hint, nullptr, &plainList), inner->styleHint(hint, nullptr, &plainList));

    // These widgets are never shown, and Qt otherwise polishes a widget when it is first shown.
    // Without the explicit call the palettes would still be the default ones.
    popupList.listWidget()->ensurePolished();
    popupTree.treeWidget()->ensurePolished();
    EXPECT_EQ(popupList.listWidget()->palette().color(QPalette::Base), QColor(153, 153, 153))
        << "polishing gives the popup views the program's palette";
    EXPECT_EQ(popupTree.treeWidget()->palette().color(QPalette::Text), DarkBrown);
    menu.ensurePolished();
    EXPECT_EQ(menu.palette().color(QPalette::Window), QColor(153, 153, 153));
    EXPECT_EQ(style->menuPalette().color(QPalette::Disabled, QPalette::HighlightedText), QColor(0, 204, 0));
}

// Each metric is asked for three times: the scroll bar and menu must give the fixed value, while
// the button must match the wrapped style, whatever that returns.
TEST_F(StyleFixture, PixelMetricsOfStyledWidgetsAndOfOthers)
{
    QScrollBar bar;
    QMenu menu;
    QPushButton button;
    struct Case {
        QStyle::PixelMetric metric;
        int value;
    } const cases[] = {
        {QStyle::PM_DefaultFrameWidth, 1}, {QStyle::PM_ScrollBarExtent, 16}, {QStyle::PM_ScrollBarSliderMin, 10},
        {QStyle::PM_MenuHMargin, 0},       {QStyle::PM_MenuVMargin, 0},      {QStyle::PM_MenuBarPanelWidth, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(style->pixelMetric(c.metric, nullptr, &bar), c.value) << c.metric;
        EXPECT_EQ(style->pixelMetric(c.metric, nullptr, &menu), c.value) << c.metric;
        EXPECT_EQ(style->pixelMetric(c.metric, nullptr, &button), inner->pixelMetric(c.metric, nullptr, &button))
            << c.metric;
    }
    EXPECT_EQ(style->pixelMetric(QStyle::PM_ScrollBarExtent), inner->pixelMetric(QStyle::PM_ScrollBarExtent))
        << "no widget: not styled";

    QLineEdit edit;
    edit.resize(100, 20);
    QStyleOptionFrame option;
    option.initFrom(&edit);
    // The edit spans 0 to 99 across and 0 to 19 down. The expected contents keep the full width
    // with no side margin and start one pixel above the top, making them 21 high.
    EXPECT_EQ(style->subElementRect(QStyle::SE_LineEditContents, &option, &edit), span(0, -1, 99, 19));
}

// Compares two renderings of the same widgets, first through the CorvaneStyle and then with the
// wrapped style set on them directly. Both images of the first pass must be taken before setStyle
// switches the widgets over.
TEST_F(StyleFixture, UnstyledWidgetsDrawAsTheWrappedStyleDrawsThem)
{
    QWidget host;
    host.resize(200, 100);
    auto* button = new QPushButton(QStringLiteral("OK"), &host);
    button->setGeometry(5, 5, 80, 30);
    auto* combo = new QComboBox(&host);
    combo->addItem(QStringLiteral("Choice"));
    combo->setGeometry(5, 50, 120, 30);
    showAndWait(&host);
    const QImage buttonThroughWrapper = grabImage(button);
    const QImage comboThroughWrapper = grabImage(combo);

    button->setStyle(inner);
    combo->setStyle(inner);
    EXPECT_EQ(grabImage(button), buttonThroughWrapper);
    EXPECT_EQ(grabImage(combo), comboThroughWrapper);
}

// Both step buttons sit together at the top, rows 3 to 9 and 11 to 17, and the track takes rows 21
// to 95. Slider and page areas divide those 75 rows between them.
TEST_F(StyleFixture, VerticalScrollBarGeometry)
{
    QScrollBar bar(Qt::Vertical);
    bar.resize(16, 100);
    bar.setRange(0, 100);
    bar.setPageStep(10);
    QStyleOptionSlider option = sliderOption(bar);
    // The lambda holds option by reference, so each change to it below takes effect at the next
    // call.
    auto rect = [&](QStyle::SubControl sc) { return style->subControlRect(QStyle::CC_ScrollBar, &option, sc, &bar); };
    // maxlen 75; slider 75 * 10 / 110 = 6, raised to 10.
    EXPECT_EQ(rect(QStyle::SC_ScrollBarSubLine), span(3, 3, 12, 9));
    EXPECT_EQ(rect(QStyle::SC_ScrollBarAddLine), span(3, 11, 12, 17));
    EXPECT_EQ(rect(QStyle::SC_ScrollBarGroove), span(4, 21, 11, 95));
    EXPECT_EQ(rect(QStyle::SC_ScrollBarSlider), span(4, 21, 11, 30));
    // At the minimum the slider starts on the track's first row, leaving no rows before it, so the
    // sub page rectangle is empty and therefore invalid.
    EXPECT_FALSE(rect(QStyle::SC_ScrollBarSubPage).isValid());
    EXPECT_EQ(rect(QStyle::SC_ScrollBarAddPage), span(4, 31, 11, 95));
    EXPECT_TRUE(rect(QStyle::SC_ScrollBarFirst).isNull());
    EXPECT_TRUE(rect(QStyle::SC_ScrollBarLast).isNull());

    // At the maximum the slider has moved by track minus slider, 75 - 10 = 65 rows, so it starts
    // at 21 + 65 = 86 and ends on the track's last row, 95.
    option.sliderPosition = option.sliderValue = 100;
    EXPECT_EQ(rect(QStyle::SC_ScrollBarSlider), span(4, 86, 11, 95));
    EXPECT_EQ(rect(QStyle::SC_ScrollBarSubPage), span(4, 21, 11, 85));

    option.minimum = option.maximum = option.sliderPosition = option.sliderValue = 0;
    EXPECT_EQ(rect(QStyle::SC_ScrollBarSlider), span(4, 21, 11, 95)) << "a fixed bar's slider fills the track";

    option.maximum = INT_MAX;
    // INT_MAX - (-10) does not fit in an int, so the range has to be computed in a wider or
    // unsigned type. In plain int arithmetic the slider length could come out wrong.
    option.minimum = -10;
    EXPECT_EQ(rect(QStyle::SC_ScrollBarSlider).height(), 10) << "a huge range takes the minimum length";
}

// The left-to-right rectangles are the vertical ones with x and y swapped. Right to left reflects
// them within the 100-pixel width, x becoming 99 - x: the track's 21 to 95 turns into 4 to 78.
TEST_F(StyleFixture, HorizontalScrollBarGeometryMirrorsForRightToLeft)
{
    QScrollBar bar(Qt::Horizontal);
    bar.resize(100, 16);
    bar.setRange(0, 100);
    bar.setPageStep(10);
    QStyleOptionSlider option = sliderOption(bar);
    auto rect = [&](QStyle::SubControl sc) { return style->subControlRect(QStyle::CC_ScrollBar, &option, sc, &bar); };
    EXPECT_EQ(rect(QStyle::SC_ScrollBarSubLine), span(3, 3, 9, 12));
    EXPECT_EQ(rect(QStyle::SC_ScrollBarAddLine), span(11, 3, 17, 12));
    EXPECT_EQ(rect(QStyle::SC_ScrollBarGroove), span(21, 4, 95, 11));
    option.direction = Qt::RightToLeft;
    EXPECT_EQ(rect(QStyle::SC_ScrollBarSubLine), span(90, 3, 96, 12));
    EXPECT_EQ(rect(QStyle::SC_ScrollBarGroove), span(4, 4, 78, 11));
}

TEST_F(StyleFixture, ScrollBarHitTestingFollowsTheGeometry)
{
    QScrollBar bar(Qt::Vertical);
    bar.resize(16, 100);
    bar.setRange(0, 100);
    bar.setPageStep(10);
    const QStyleOptionSlider option = sliderOption(bar);
    // Points lie in the rectangles of the vertical geometry test with the value at 0, so the
    // slider covers rows 21 to 30. Rows 18 to 20, rows past 95 and columns left of 3 belong to no
    // control.
    struct Case {
        QPoint at;
        QStyle::SubControl expected;
    } const cases[] = {
        {{8, 5}, QStyle::SC_ScrollBarSubLine},
        {{8, 14}, QStyle::SC_ScrollBarAddLine},
        {{8, 19}, QStyle::SC_None},
        {{8, 25}, QStyle::SC_ScrollBarSlider},
        {{8, 50}, QStyle::SC_ScrollBarAddPage},
        {{8, 97}, QStyle::SC_None},
        {{1, 5}, QStyle::SC_None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(style->hitTestComplexControl(QStyle::CC_ScrollBar, &option, c.at, &bar), c.expected)
            << c.at.x() << "," << c.at.y();
}

// Goes through Qt's own mouse handling instead of calling the style, so it shows that the scroll
// bar acts on the style's hit testing. The single step is Qt's default of 1: 50 rises to 51, then
// two clicks lower it to 49.
TEST_F(StyleFixture, ClicksOnARealScrollBarHitTheStepButtons)
{
    QScrollBar bar(Qt::Vertical);
    bar.resize(16, 100);
    bar.setRange(0, 100);
    bar.setValue(50);
    showAndWait(&bar);
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(8, 14));
    EXPECT_EQ(bar.value(), 51);
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(8, 5));
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(8, 5));
    EXPECT_EQ(bar.value(), 49);
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(8, 19));
    EXPECT_EQ(bar.value(), 49) << "the gap after the buttons is no control";
}

TEST_F(StyleFixture, ScrollBarDrawing)
{
    QScrollBar bar(Qt::Vertical);
    bar.resize(16, 100);
    bar.setRange(0, 100);
    bar.setPageStep(10);
    QStyleOptionSlider option = sliderOption(bar);

    QImage image = drawScrollBar(option, bar);
    EXPECT_EQ(QColor(image.pixel(0, 0)), BarGrey);
    // The outline runs one pixel outside the track rectangle: columns 3 and 12 around 4 to 11, and
    // row 96 below row 95.
    EXPECT_EQ(QColor(image.pixel(3, 50)), DarkBrown) << "track outline left";
    EXPECT_EQ(QColor(image.pixel(12, 50)), DarkBrown) << "track outline right";
    EXPECT_EQ(QColor(image.pixel(8, 96)), DarkBrown) << "track outline bottom";
    EXPECT_EQ(QColor(image.pixel(8, 25)), DarkBrown) << "slider";
    EXPECT_EQ(QColor(image.pixel(8, 60)), BarGrey) << "add page";
    EXPECT_EQ(QColor(image.pixel(3, 3)), DarkBrown) << "arrow image background";
    EXPECT_EQ(QColor(image.pixel(7, 4)), BarGrey) << "idle up arrow";
    EXPECT_EQ(QColor(image.pixel(7, 16)), BarGrey) << "idle down arrow";

    // Pressing the up arrow at the minimum shows the idle arrow.
    option.activeSubControls = QStyle::SC_ScrollBarSubLine;
    option.state |= QStyle::State_Sunken;
    image = drawScrollBar(option, bar);
    EXPECT_EQ(QColor(image.pixel(7, 4)), BarGrey);
    // Away from the minimum the same pressed state does light the arrow, so the grey seen just
    // before came from the position and not from the pressed flag being ignored.
    option.sliderPosition = option.sliderValue = 50;
    image = drawScrollBar(option, bar);
    EXPECT_EQ(QColor(image.pixel(7, 4)), QColor(0, 255, 0));

    // Nothing to move: background and track only.
    option.minimum = option.maximum = option.sliderPosition = option.sliderValue = 0;
    image = drawScrollBar(option, bar);
    // Drawing and geometry differ here: subControlRect still gives a fixed bar a slider filling
    // the track, yet neither it nor the arrows are painted.
    EXPECT_EQ(QColor(image.pixel(8, 25)), BarGrey);
    EXPECT_EQ(QColor(image.pixel(7, 4)), BarGrey);
    EXPECT_EQ(QColor(image.pixel(3, 3)), BarGrey);
    EXPECT_EQ(QColor(image.pixel(3, 50)), DarkBrown);
}

// Draws one entry per state and checks every pixel of it. Sunken gives black and selected gives
// dark brown, even when disabled, but a disabled entry's text is grey whatever its background.
TEST_F(StyleFixture, MenuItemBackgroundsAndTextColours)
{
    QMenu menu;
    QFont pixelFont = menu.font(); // the program's pixel fonts draw without antialiasing
    // Antialiasing would blend text edges into the background, and those in-between colours would
    // fail the exact comparison below.
    pixelFont.setStyleStrategy(QFont::NoAntialias);
    menu.setFont(pixelFont);
    struct Case {
        QStyle::State state;
        QColor background;
    } const cases[] = {
        {QStyle::State_Enabled | QStyle::State_Sunken, QColor(0, 0, 0)},
        {QStyle::State_Enabled | QStyle::State_Selected, DarkBrown},
        {QStyle::State_Enabled, QColor(153, 153, 153)},
        {QStyle::State_None, QColor(153, 153, 153)},
        {QStyle::State_Selected, DarkBrown},
    };
    for (const Case& c : cases) {
        QStyleOptionMenuItem option;
        option.initFrom(&menu);
        option.rect = QRect(0, 0, 120, 20);
        // Replaces the state set by initFrom, which would include State_Enabled for this enabled
        // menu and hide the two disabled cases.
        option.state = c.state;
        option.menuItemType = QStyleOptionMenuItem::Normal;
        option.checkType = QStyleOptionMenuItem::NotCheckable;
        option.text = QStringLiteral("MMMMMMMMMMMM");
        option.font = pixelFont;
        QImage image(120, 20, QImage::Format_ARGB32);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        style->drawControl(QStyle::CE_MenuItem, &option, &painter, &menu);
        painter.end();
        EXPECT_EQ(QColor(image.pixel(115, 1)), c.background);
        // The text: every pixel that is not background has the state's colour.
        const QColor expectedText = !(c.state & QStyle::State_Enabled)    ? QColor(102, 102, 102)
            : (c.state & (QStyle::State_Sunken | QStyle::State_Selected)) ? QColor(0, 204, 0)
                                                                          : DarkBrown;
        int textPixels = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 120; ++x) {
                const QColor pixel(image.pixel(x, y));
                if (pixel != c.background) {
                    EXPECT_EQ(pixel, expectedText);
                    ++textPixels;
                }
            }
        // Without this, an entry drawn with no text at all would pass, since the loop would find
        // nothing to compare.
        EXPECT_GT(textPixels, 0);
    }
}

// An entry is marked away on its QAction, which stays enabled. The test then draws the whole menu
// and compares the marked row with an ordinary one, both unselected and selected.
TEST_F(StyleFixture, AnEntryThatIsAwayIsGreyedAndReadableAndStillChoosable)
{
    QMenu menu;
    QFont pixelFont = menu.font();
    pixelFont.setStyleStrategy(QFont::NoAntialias);
    menu.setFont(pixelFont);
    QAction* live = menu.addAction(QStringLiteral("Not Assigned"));
    QAction* away = menu.addAction(QStringLiteral("Varelo TK37/TK52"));
    CorvaneStyle::setAwayEntry(away, true);
    EXPECT_TRUE(CorvaneStyle::isAwayEntry(away));
    EXPECT_FALSE(CorvaneStyle::isAwayEntry(live));
    EXPECT_FALSE(CorvaneStyle::isAwayEntry(nullptr));
    EXPECT_TRUE(away->isEnabled());
    // Polishing comes before measuring so that the size hint reflects the style's settings. The
    // resize then makes room for both rows in the grabbed image.
    menu.ensurePolished();
    menu.resize(menu.sizeHint());

    struct Case {
        const char* label;
        QAction* selected;
        QColor liveInk;
        // The live row is never the selected one, so its ink is dark brown in both cases. The away
        // row has a lighter ground than the usual 153 grey until selection turns it dark brown.
        QColor awayGround;
    } const cases[] = {
        {"nothing selected", nullptr, DarkBrown, QColor(204, 204, 204)},
        {"the away entry selected", away, DarkBrown, DarkBrown},
    };
    for (const Case& c : cases) {
        menu.setActiveAction(c.selected);
        const QImage shot = grabImage(&menu);
        const TextLook liveRow = textLook(shot, menu.actionGeometry(live));
        const TextLook awayRow = textLook(shot, menu.actionGeometry(away));
        EXPECT_EQ(liveRow.ink, c.liveInk) << c.label;
        EXPECT_EQ(awayRow.ground, c.awayGround) << c.label;
        const QColor ink = awayRow.ink;
        // Equal channels mean a neutral grey of any brightness. This rules out both the dark brown
        // of ordinary text and the green (0, 204, 0) of selected text, while the contrast check
        // below keeps the grey readable on either ground.
        EXPECT_TRUE(ink.red() == ink.green() && ink.green() == ink.blue())
            << c.label << ": " << ink.name().toStdString();
        EXPECT_GE(awayRow.contrast, 4.5) << c.label;
        // Guards the ink and contrast results against resting on a few stray pixels: the row must
        // really contain drawn text.
        EXPECT_GT(awayRow.inkPixels, 20) << c.label;
    }
    // The field's grey reads on the fields' light ground.
    EXPECT_GE(contrastRatio(CorvaneStyle::awayText(), QColor(204, 204, 204)), 4.5);
}
