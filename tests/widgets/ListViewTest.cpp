// The custom-drawn list view.
#include "tests/support/gui/WidgetTestSupport.h"
#include "widgets/CListView.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace widgettest;

namespace {

// The library page's bank list: 50 rows in a list 195 pixels high, with its
// own scroll bar.
class BankList : public ::testing::Test {
protected:
    // Eleven rows fit because rows are 15 pixels high with a gap of 2: (195 - 2 * 5 + 2) / 17 =
    // 11. The tests below build their pixel positions from the same numbers, so visible row n
    // starts at y = 5 + 17 * n. Changing the height, the margin or the row pitch breaks those
    // positions.
    void SetUp() override
    {
        parent.resize(300, 260);
        list = new CListView(&parent);
        list->setGeometry(10, 10, 200, 195);
        list->setMarginHeight(5);
        list->setColumnCount(2);
        list->setColumnWidthHint(QStringLiteral("30"));
        // Matches the eleven visible rows, so Page Up and Page Down move by one full view.
        list->setPageStep(11);
        bar = new QScrollBar(Qt::Vertical, &parent);
        bar->setGeometry(212, 10, 16, 195);
        list->setScrollBar(bar);
        for (int i = 0; i < 50; ++i)
            list->appendRow({QString::number(i + 1), QStringLiteral("Template %1").arg(i + 1)});
        // The window must be on screen before the tests send keys, wheel and mouse events or grab
        // pixels.
        showAndWait(&parent);
    }

    // Parent of both the list and the bar, so it owns and deletes them. It also counts the key
    // events that the list lets through.
    EventCounter parent;
    CListView* list = nullptr;
    QScrollBar* bar = nullptr;
};

} // namespace

TEST_F(BankList, ShowsElevenRowsAndSizesItsScrollBar)
{
    EXPECT_EQ(list->visibleRowCount(), 11);
    EXPECT_EQ(bar->minimum(), 0);
    // The bar counts top rows, so it ends at 50 - 11 = 39, where row 49 is the last one visible.
    // The list's own maximum below is the last row index, 49.
    EXPECT_EQ(bar->maximum(), 39);
    EXPECT_EQ(bar->pageStep(), 11);
    EXPECT_EQ(list->maximum(), 49);
    EXPECT_EQ(list->itemText(3, 1), QStringLiteral("Template 4"));
    // Reading a column or row past the end gives a null string, and writing a row past the end is
    // refused with false. Indexes start at 0, so row 50 is the first one that does not exist.
    EXPECT_EQ(list->itemText(3, 2), QString());
    EXPECT_EQ(list->itemText(50, 0), QString());
    EXPECT_FALSE(list->setRow(50, {QStringLiteral("x")}));
    EXPECT_TRUE(list->setRow(0, {QStringLiteral("1"), QStringLiteral("Renamed")}));
    EXPECT_EQ(list->itemText(0, 1), QStringLiteral("Renamed"));
}

TEST_F(BankList, KeysStepTheRowAndBringItIntoView)
{
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->value(), 1);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->value(), 0);
    // From row 0 a page of 11 leads to row 11. The view shows rows 0 to 10 at that time, so it
    // scrolls by the least that is needed, to 11 - 11 + 1 = 1.
    QTest::keyClick(list, Qt::Key_PageDown);
    EXPECT_EQ(list->value(), 11);
    EXPECT_EQ(bar->value(), 1) << "row 11 becomes the last visible row";
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(list->value(), 49);
    EXPECT_EQ(bar->value(), 39);
    // From 49 the page leads to 38, one row above the view that starts at 39. The row therefore
    // becomes the top row instead of the bottom one.
    QTest::keyClick(list, Qt::Key_PageUp);
    EXPECT_EQ(list->value(), 38);
    EXPECT_EQ(bar->value(), 38);
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(list->value(), 0);
    EXPECT_EQ(bar->value(), 0);

    QTest::keyClick(list, Qt::Key_Left);
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_EQ(list->value(), 0);
    // A key event that a widget ignores goes on to its parent, so a count of zero here proves that
    // the list accepted both keys.
    EXPECT_EQ(parent.keys, 0) << "Left and Right are swallowed";
}

TEST_F(BankList, WheelScrollsTheViewButKeepsTheCurrentRow)
{
    // The current row is not 0, so a wheel step that wrongly moved or reset it would show up.
    list->setValue(2);
    sendWheel(list, QPoint(50, 50), -120);
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(list->value(), 2);
    EXPECT_TRUE(list->hasFocus()) << "the wheel gives click focus";

    // Scrolled out of view; the next key brings it back.
    bar->setValue(20);
    // The key steps from the current row 2, not from the visible rows 20 to 30. Row 3 lies above
    // that view, so it is scrolled to the top and the bar follows to 3.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->value(), 3);
    EXPECT_EQ(bar->value(), 3);
}

TEST_F(BankList, ClicksFollowTheScrolledView)
{
    bar->setValue(10);
    // y = 42 falls in the third visible row. With the view starting at row 10, that is row 10 + 2
    // = 12.
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, QPoint(50, 5 + 17 * 2 + 3));
    EXPECT_EQ(list->value(), 12);
    // The rectangle is in view coordinates and moves with the scrolling. It covers the 15 pixels
    // of the row without the gap. Rows 9 and 21 lie just outside the visible rows 10 to 20 and get
    // a null rectangle.
    EXPECT_EQ(list->rowRect(12), QRect(0, 5 + 34, 200, 15));
    EXPECT_TRUE(list->rowRect(9).isNull());
    EXPECT_TRUE(list->rowRect(21).isNull());
}

TEST_F(BankList, ExternalScrollBarRedrawsTheList)
{
    // Taken before the bar moves, to show that moving the bar alone repaints the list, with no
    // call on the list itself.
    const QImage top = grabImage(list);
    bar->setValue(5);
    EXPECT_NE(grabImage(list), top);
}

TEST_F(BankList, DoubleClickOnTheCurrentRowEmitsItsRowAndColumn)
{
    QSignalSpy spy(list, &CListView::itemDoubleClick);
    // Row 3 starts at y = 5 + 51. The first column is 30 pixels wide with a gap of 2 after it, so
    // x = 100 lies in column 1.
    const QPoint rowThreeName(100, 5 + 17 * 3 + 5);
    doubleClick(list, rowThreeName);
    // The press of the double click already selects the row, so the
    // double-click event finds it current.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 3);
    EXPECT_EQ(spy.at(0).at(1).toInt(), 1);

    // The double-click event alone on a row that is not current only selects it.
    sendMouse(list, QEvent::MouseButtonDblClick, QPoint(10, 5 + 17 * 6 + 5), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(list->value(), 6);
    EXPECT_EQ(spy.count(), 1);
    // The same event again finds row 6 current and so emits the signal. x = 10 lies in the first
    // column, hence column 0.
    sendMouse(list, QEvent::MouseButtonDblClick, QPoint(10, 5 + 17 * 6 + 5), Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 6);
    EXPECT_EQ(spy.at(1).at(1).toInt(), 0);

    // Right button: nothing.
    sendMouse(list, QEvent::MouseButtonDblClick, QPoint(10, 5 + 17 * 6 + 5), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(BankList, FocusMarksTheListAndColoursTheCurrentRow)
{
    QSignalSpy spy(list, &CListView::listSelected);
    list->setValue(1);
    // Near the right edge of row 1, clear of the left-aligned text, so that the pixel read is the
    // row's background and not part of a letter.
    const QPoint inRowOne(190, 5 + 17 + 7);
    // Without the mark the current row has the darker green. The click below sets the mark, and
    // the same pixel turns to the brighter one.
    EXPECT_EQ(QColor(grabImage(list).pixel(inRowOne)), QColor(0, 102, 0));
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, inRowOne);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<CListView*>(), list);
    EXPECT_TRUE(list->isListSelected());
    EXPECT_EQ(QColor(grabImage(list).pixel(inRowOne)), QColor(0, 162, 0));
    // Other rows alternate.
    EXPECT_EQ(QColor(grabImage(list).pixel(190, 5 + 7)), QColor(89, 89, 89));
    // Rows 0 and 2 share one grey and row 3 has the other. Row 1 cannot be used for this check,
    // because as the current row it is green.
    EXPECT_EQ(QColor(grabImage(list).pixel(190, 5 + 34 + 7)), QColor(89, 89, 89));
    EXPECT_EQ(QColor(grabImage(list).pixel(190, 5 + 51 + 7)), QColor(72, 71, 71));

    // Focus and mark are separate states: the mark, and the bright colour with it, goes away when
    // clearListSelected() is called.
    list->clearFocus();
    EXPECT_TRUE(list->isListSelected()) << "losing the focus keeps the mark";
    list->clearListSelected();
    EXPECT_EQ(QColor(grabImage(list).pixel(inRowOne)), QColor(0, 102, 0));
}

TEST(CListView, RowHitTestSharesTheGapBetweenRows)
{
    CListView list;
    list.resize(100, 100);
    for (int i = 0; i < 10; ++i)
        list.appendRow({QString::number(i)});
    showAndWait(&list);
    // 100 pixels of rows 15 + 2 high: (100 + 2) / 17 = 6 visible rows.
    ASSERT_EQ(list.visibleRowCount(), 6);
    // Row 0 covers y 0 to 14 and row 1 covers 17 to 31. Of the two gap pixels, 15 belongs to the
    // row above and 16 to the row below. Row 5 ends exactly at 99, so 100 is already outside, as
    // is -1.
    struct Case {
        int y;
        int row;
    } const cases[] = {{0, 0}, {14, 0}, {15, 0}, {16, 1}, {31, 1}, {32, 1}, {33, 2}, {-1, -1}, {99, 5}, {100, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(list.rowAt(c.y), c.row) << "y " << c.y;

    // With a side margin of 4 in a width of 100, x 4 to 95 belong to the rows. y = 20 lies in row
    // 1, so a value still at 0 means that the click was refused.
    list.setMarginWidth(4);
    QTest::mouseClick(&list, Qt::LeftButton, Qt::NoModifier, QPoint(2, 20));
    EXPECT_EQ(list.value(), 0) << "a click in the side margin selects nothing";
    QTest::mouseClick(&list, Qt::LeftButton, Qt::NoModifier, QPoint(97, 20));
    EXPECT_EQ(list.value(), 0);
    QTest::mouseClick(&list, Qt::LeftButton, Qt::NoModifier, QPoint(95, 20));
    EXPECT_EQ(list.value(), 1);
}

TEST(CListView, RowsBeyondTheLastAreNoRows)
{
    CListView list;
    list.resize(100, 100);
    list.appendRow({QStringLiteral("a")});
    list.appendRow({QStringLiteral("b")});
    showAndWait(&list);
    EXPECT_EQ(list.rowAt(20), 1);
    // y = 40 would be row 2 by its height, but the list holds two rows. The hit test must check
    // the row count as well as the visible area.
    EXPECT_EQ(list.rowAt(40), -1);
}

TEST(CListView, ColumnWidthsFollowTheHints)
{
    // Two columns have one 2 pixel gap, three have two. The last column takes what is left
    // whatever the hint says: 200 - 4 - 40 - 20 = 136. A width too large for the list is cut:
    // after 150 and a gap, 48 pixels remain, and the third column gets 0. An unreadable, empty or
    // negative entry discards the whole hint for an even split, while 0 is accepted as a width.
    struct Case {
        const char* hint;
        int columns;
        int width;
        QVector<int> widths;
    } cases[] = {
        {"", 2, 100, {51, 47}},
        {"", 1, 100, {100}},
        {"40,20", 3, 200, {40, 20, 136}},
        {"40,20", 2, 200, {40, 158}},
        {"150,150", 3, 200, {150, 48, 0}},
        {"a,20", 3, 200, {67, 67, 62}},
        {",20", 3, 200, {67, 67, 62}},
        {"-5,20", 3, 200, {67, 67, 62}},
        {"0", 2, 100, {0, 98}},
    };
    for (const Case& c : cases) {
        CListView list;
        list.resize(c.width, 50);
        list.setColumnCount(c.columns);
        list.setColumnWidthHint(QString::fromLatin1(c.hint));
        list.setColumnCount(c.columns); // lay out again whatever the hint did
        EXPECT_EQ(list.columnWidths(), c.widths) << "hint '" << c.hint << "'";
        // The hint is kept as it was given, even when the layout could not use it.
        EXPECT_EQ(list.columnWidthHint(), QString::fromLatin1(c.hint));
    }
}

TEST(CListView, ColumnHitTestSharesTheSpacing)
{
    CListView list;
    list.resize(104, 50);
    list.setMarginWidth(2);
    list.setColumnCount(2);
    list.setColumnWidthHint(QStringLiteral("40"));
    // Inside the margins 100 pixels remain: 40, a gap of 2, and 58. Column 0 covers x 2 to 41 and
    // column 1 covers 44 to 101, so the gap pixels 42 and 43 go one to each side.
    ASSERT_EQ(list.columnWidths(), (QVector<int> {40, 58}));
    struct Case {
        int x;
        int column;
    } cases[] = {{1, -1}, {2, 0}, {42, 0}, {43, 1}, {101, 1}, {102, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(list.columnAt(c.x), c.column) << "x " << c.x;
}

TEST(CListView, SettersClampTheirValues)
{
    CListView list;
    // The row height and the column count stop at 1, the margins and spacings at 0. The text
    // offset is the exception: it may be negative, so it comes back unchanged.
    list.setRowHeight(0);
    list.setMarginWidth(-3);
    list.setMarginHeight(-3);
    list.setSpacingWidth(-1);
    list.setSpacingHeight(-1);
    list.setItemMarginWidth(-1);
    list.setItemMarginHeight(-1);
    list.setIconMarginWidth(-1);
    list.setColumnCount(0);
    list.setTextDrawXPointOffset(-4);
    EXPECT_EQ(list.rowHeight(), 1);
    EXPECT_EQ(list.marginWidth(), 0);
    EXPECT_EQ(list.marginHeight(), 0);
    EXPECT_EQ(list.spacingWidth(), 0);
    EXPECT_EQ(list.spacingHeight(), 0);
    EXPECT_EQ(list.itemMarginWidth(), 0);
    EXPECT_EQ(list.itemMarginHeight(), 0);
    EXPECT_EQ(list.iconMarginWidth(), 0);
    EXPECT_EQ(list.columnCount(), 1);
    EXPECT_EQ(list.textDrawXPointOffset(), -4);
    // These defaults are read by property name, which also fails if a property is renamed or no
    // longer declared.
    EXPECT_EQ(list.property("foregroundColor").value<QColor>(), QColor(182, 182, 182));
    EXPECT_EQ(list.property("trimLabel").toString(), QStringLiteral("..."));
    EXPECT_EQ(list.property("alignment").toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    EXPECT_TRUE(list.invertedControls());
    EXPECT_EQ(list.orientation(), Qt::Vertical);
}

TEST(CListView, TrimmedTextIsCutBeforeTheTrimLabel)
{
    // A long text trimmed in a narrow column draws no more ink than the
    // trim label plus what fits, and never past the column.
    CListView list;
    QFont pixelFont = list.font();
    // Without antialiasing each text pixel has the exact text colour, so the search below can
    // compare for equality with pure red.
    pixelFont.setStyleStrategy(QFont::NoAntialias);
    list.setFont(pixelFont);
    list.resize(60, 17);
    // Both focus colours get the same red, so the ink is found whichever of them the row is drawn
    // with.
    list.setForegroundFocusColor(QColor(255, 0, 0));
    list.setForegroundSelectedFocusColor(QColor(255, 0, 0));
    list.appendRow({QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWW")});
    list.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list.setColumnCount(2);
    list.setColumnWidthHint(QStringLiteral("30"));
    list.setTrim(true);
    list.setTrimLabel(QStringLiteral("|"));
    showAndWait(&list);
    const QImage image = list.bufferPixmap().toImage();
    // Stays at -1 if no red pixel is found, so the first check below also rejects a picture
    // without text.
    int rightmostInk = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor::fromRgba(image.pixel(x, y)) == QColor(255, 0, 0))
                rightmostInk = std::max(rightmostInk, x);
    EXPECT_GE(rightmostInk, 0);
    // The first column covers x 0 to 29. Ink at 30 or beyond would mean that the text ran into the
    // gap or the next column.
    EXPECT_LT(rightmostInk, 30);
}
