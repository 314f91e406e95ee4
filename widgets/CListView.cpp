/*
 * Draws rows of texts in columns and lets the user pick one, with the slider's value as the
 * current row. Setters either just redraw or go through layoutColumns, which works out the column
 * widths and the number of whole rows in view that drawing, hit tests and the scroll bar rely on.
 * The optional scroll bar holds the first row in view, apart from the current row: the wheel moves
 * only the scroll bar, while the keys move the current row and then scroll it into view. A change
 * of either value ends in updateValue, which invalidates the drawing.
 */
#include "widgets/CListView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace {
// Fill of the current row while the list holds the list-selected mark.
const QColor SelectedRowFill(0, 162, 0);
} // namespace

CListView::CListView(QWidget* parent) : QAbstractSlider(parent), DoubleBuffer(this)
{
    setFocusPolicy(Qt::ClickFocus);
    setOrientation(Qt::Vertical);
    // Row 0 is at the top, so Up and Page Up must lower the value; by default a slider raises it.
    setInvertedControls(true);
    // An empty list has no row to step to.
    setRange(0, 0);
    connect(this, &QAbstractSlider::valueChanged, this, &CListView::updateValue);
    invalidate();
}

CListView::~CListView() = default;

// --- properties that only redraw -------------------------------------------

void CListView::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    invalidate();
}

void CListView::setForegroundColor(const QColor& color)
{
    m_foregroundColor = color;
    invalidate();
}

void CListView::setForegroundFocusColor(const QColor& color)
{
    m_foregroundFocusColor = color;
    invalidate();
}

void CListView::setForegroundSelectedFocusColor(const QColor& color)
{
    m_foregroundSelectedFocusColor = color;
    invalidate();
}

void CListView::setBackgroundOddRowColor(const QColor& color)
{
    m_backgroundOddRowColor = color;
    invalidate();
}

void CListView::setBackgroundEvenRowColor(const QColor& color)
{
    m_backgroundEvenRowColor = color;
    invalidate();
}

void CListView::setBackgroundFocusColor(const QColor& color)
{
    m_backgroundFocusColor = color;
    invalidate();
}

void CListView::setMarkedFrameColor(const QColor& color)
{
    m_markedFrameColor = color;
    invalidate();
}

void CListView::setTextDrawXPointOffset(int offset)
{
    m_textDrawXPointOffset = offset;
    invalidate();
}

void CListView::setTextDrawYPointOffset(int offset)
{
    m_textDrawYPointOffset = offset;
    invalidate();
}

// The item margins inset the text inside its cell and leave the column widths alone, so a redraw
// is enough.
void CListView::setItemMarginWidth(int width)
{
    m_itemMarginWidth = std::max(width, 0);
    invalidate();
}

void CListView::setItemMarginHeight(int height)
{
    m_itemMarginHeight = std::max(height, 0);
    invalidate();
}

void CListView::setIconMarginWidth(int width)
{
    m_iconMarginWidth = std::max(width, 0);
    invalidate();
}

void CListView::setColumnIcon(int column)
{
    // Keeps the column between 1 and the last one: with 3 columns, 5 becomes 2 and 0 becomes 1.
    // With a single column the result is still 1. The column count at the time of the call
    // decides; a later setColumnCount does not repeat this.
    int clamped = std::min(column, m_columnCount - 1);
    if (clamped <= 0)
        clamped = 1;
    m_columnIcon = clamped;
    invalidate();
}

void CListView::setTrim(bool trim)
{
    m_trim = trim;
    invalidate();
}

void CListView::setTrimLabel(const QString& label)
{
    m_trimLabel = label;
    invalidate();
}

// --- properties that change the layout -------------------------------------

void CListView::setColumnWidthHint(const QString& hint)
{
    m_columnWidthHint = hint;
    // Cleared before parsing, so one bad part drops the whole hint: "50,,20" leaves no hints in
    // force because its middle part is no number. The hint text itself is kept all the same.
    m_columnHints.clear();
    if (hint.isEmpty()) {
        layoutColumns();
        return;
    }
    QVector<int> hints;
    const QStringList parts = hint.split(QLatin1Char(','));
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        if (!ok || value < 0)
            return; // no hints in force; the widths stay until the next layout
        hints.append(value);
    }
    m_columnHints = hints;
    layoutColumns();
}

void CListView::setRowHeight(int height)
{
    // At least 1, because layoutColumns and rowAt divide by the row height plus the spacing.
    m_rowHeight = std::max(height, 1);
    layoutColumns();
}

void CListView::setMarginWidth(int width)
{
    m_marginWidth = std::max(width, 0);
    layoutColumns();
}

void CListView::setMarginHeight(int height)
{
    m_marginHeight = std::max(height, 0);
    layoutColumns();
}

void CListView::setSpacingWidth(int width)
{
    m_spacingWidth = std::max(width, 0);
    layoutColumns();
}

void CListView::setSpacingHeight(int height)
{
    m_spacingHeight = std::max(height, 0);
    layoutColumns();
}

void CListView::setColumnCount(int count)
{
    m_columnCount = std::max(count, 1);
    layoutColumns();
}

// --- rows --------------------------------------------------------------------

int CListView::appendRow(const QStringList& texts)
{
    const int index = m_rows.size();
    // The row must be in the list before the range grows: setRange calls sliderChange at once,
    // which sizes the scroll bar from m_rows.
    m_rows.append(texts);
    setRange(0, index);
    return index;
}

bool CListView::setRow(int row, const QStringList& texts)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    m_rows[row] = texts;
    invalidate();
    return true;
}

// A row may hold fewer texts than there are columns; a missing cell gives a null string, just as a
// row out of range does.
QString CListView::itemText(int row, int column) const
{
    if (row < 0 || row >= m_rows.size())
        return QString();
    const QStringList& texts = m_rows.at(row);
    if (column < 0 || column >= texts.size())
        return QString();
    return texts.at(column);
}

// --- geometry ------------------------------------------------------------------

int CListView::firstVisibleRow() const
{
    // Without a scroll bar the view stays at the top, and rows beyond the visible ones are not
    // drawn.
    return m_scrollBar ? m_scrollBar->value() : 0;
}

void CListView::layoutColumns()
{
    const int pitch = m_rowHeight + m_spacingHeight;
    // The last row needs no spacing below it, hence the one spacing added. With height 95, no
    // margin, row height 20 and spacing 5 this gives 100 / 25 = 4 rows; without it the fourth,
    // which just fits, would be lost.
    m_visibleRows = (height() - 2 * m_marginHeight + m_spacingHeight) / pitch;

    const int available = width() - 2 * m_marginWidth;
    int used = 0;
    m_columnWidths.clear();
    for (int c = 0; c < m_columnCount - 1 && c < m_columnHints.size(); ++c) {
        // A hint is cut to the space still left, so earlier columns win: of 100 pixels without
        // spacing, hints of 70 and 50 get 70 and 30. The last column never takes a hint.
        const int w = std::max(std::min(m_columnHints.at(c), available - used), 0);
        m_columnWidths.append(w);
        used += w + m_spacingWidth;
    }
    const int placed = m_columnWidths.size();
    // At most m_columnCount - 1 columns are placed by now, so the divisor is at least 1.
    const int share = std::max((m_spacingWidth + available - used) / (m_columnCount - placed), 0);
    while (m_columnWidths.size() < m_columnCount - 1) {
        m_columnWidths.append(share);
        used += share + m_spacingWidth;
    }
    // The last column takes what remains, rounding included: 100 pixels for 3 columns without
    // hints or spacing become 33, 33 and 34. The list of widths thus ends up with one entry per
    // column.
    m_columnWidths.append(std::max(available - used, 0));

    if (m_scrollBar)
        m_scrollBar->setPageStep(m_visibleRows);
    updateScrollBarRange();
    invalidate();
}

void CListView::updateScrollBarRange()
{
    // The scroll range stops where the last row reaches the bottom of the view: 20 rows with 8
    // visible give 0 to 12, and at 12 rows 12 to 19 show.
    if (m_scrollBar)
        m_scrollBar->setRange(0, std::max(0, int(m_rows.size()) - m_visibleRows));
}

int CListView::rowAt(int y) const
{
    const int pitch = m_rowHeight + m_spacingHeight;
    if (y < m_marginHeight || y >= m_marginHeight + m_visibleRows * pitch - m_spacingHeight)
        return -1;
    // Half of each gap belongs to the row above and half to the row below. With row height 20 and
    // spacing 4, an offset of 21 gives 23 / 24 = row 0 and 22 gives 24 / 24 = row 1, counted from
    // the first visible row.
    const int row = (y - m_marginHeight + m_spacingHeight / 2) / pitch + firstVisibleRow();
    return (row >= minimum() && row <= maximum()) ? row : -1;
}

QRect CListView::rowRect(int row) const
{
    // The place in the view, not in the list; a row scrolled out of view has an empty rectangle.
    const int v = row - firstVisibleRow();
    if (v < 0 || v >= m_visibleRows)
        return QRect();
    return QRect(m_marginWidth, m_marginHeight + v * (m_rowHeight + m_spacingHeight), width() - 2 * m_marginWidth,
                 m_rowHeight);
}

int CListView::columnAt(int x) const
{
    if (x < m_marginWidth || x >= width() - m_marginWidth)
        return -1;
    int start = m_marginWidth;
    for (int c = 0; c < m_columnWidths.size(); ++c) {
        // As with rows, a column also answers for half the gap to its right: 50 wide with spacing
        // 10, it takes 55 pixels.
        if (x < start + m_columnWidths.at(c) + m_spacingWidth / 2)
            return c;
        start += m_columnWidths.at(c) + m_spacingWidth;
    }
    return -1;
}

void CListView::selectByPosition(const QPoint& pos)
{
    if (pos.x() < m_marginWidth || pos.x() >= width() - m_marginWidth)
        return;
    const int row = rowAt(pos.y());
    // No scrolling is needed here, since a row that was hit is already in full view.
    if (row >= 0)
        setValue(row);
}

// --- scroll bar and marks ------------------------------------------------------

void CListView::setScrollBar(QScrollBar* scrollBar)
{
    if (m_scrollBar)
        disconnect(m_scrollBar.data(), &QAbstractSlider::valueChanged, this, &CListView::updateValue);
    m_scrollBar = scrollBar;
    // Laid out before connecting, so the new scroll bar's page step and range are set without
    // calling updateValue; the layout redraws anyway.
    layoutColumns();
    if (m_scrollBar)
        connect(m_scrollBar.data(), &QAbstractSlider::valueChanged, this, &CListView::updateValue);
}

void CListView::clearListSelected()
{
    m_listSelected = false;
    invalidate();
}

void CListView::adjustScroll()
{
    if (!m_scrollBar)
        return;
    // Scrolls by the least that shows the current row. With 5 visible rows, the scroll bar at 0
    // and current row 7, it moves to 3, so rows 3 to 7 show.
    const int current = value();
    if (current < m_scrollBar->value())
        m_scrollBar->setValue(current);
    else if (m_scrollBar->value() < current - m_visibleRows + 1)
        m_scrollBar->setValue(current - m_visibleRows + 1);
}

void CListView::updateValue()
{
    invalidate();
}

QSize CListView::sizeHint() const
{
    return QSize(100, 200);
}

QSize CListView::minimumSizeHint() const
{
    return QSize(0, 0);
}

// --- events --------------------------------------------------------------------

bool CListView::event(QEvent* event)
{
    if (handleEvent(event))
        return false;
    return QWidget::event(event);
}

void CListView::mousePressEvent(QMouseEvent* event)
{
    selectByPosition(event->pos());
}

void CListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const int row = rowAt(event->pos().y());
    if (row < 0)
        return;
    // Qt sends this event in place of the second press, so when that click lands on another row it
    // has to select it, as a press would. The column sent is -1 when the click is in a side
    // margin.
    if (row == value())
        emit itemDoubleClick(row, columnAt(event->pos().x()));
    else
        selectByPosition(event->pos());
}

void CListView::wheelEvent(QWheelEvent* event)
{
    // Tests the flag rather than equality, so that policies which include click focus count too.
    if (focusPolicy() & Qt::ClickFocus)
        setFocus(Qt::MouseFocusReason);
    // The slider's own wheel handling would change the current row; passing the event on scrolls
    // the view instead. It is accepted afterwards whatever the scroll bar made of it.
    if (m_scrollBar)
        QApplication::sendEvent(m_scrollBar.data(), event);
    event->accept();
}

void CListView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        // The slider would step the current row on these keys, so they are swallowed here.
        event->accept();
        return;
    default:
        break;
    }
    // The slider moves the current row first, because adjustScroll reads the new value. It runs
    // even when the value stays the same, so Home on row 0 brings back a row the wheel had
    // scrolled away.
    QAbstractSlider::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        adjustScroll();
        break;
    default:
        break;
    }
}

void CListView::focusInEvent(QFocusEvent* event)
{
    // Sent before the mark is set, so a directly connected receiver may clear the mark on every
    // list, this one included, and this list still ends up marked.
    emit listSelected(this);
    m_listSelected = true;
    invalidate();
    QAbstractSlider::focusInEvent(event);
}

void CListView::resizeEvent(QResizeEvent* event)
{
    QAbstractSlider::resizeEvent(event);
    layoutColumns();
}

void CListView::sliderChange(SliderChange change)
{
    // Value changes need nothing here, as valueChanged already leads to updateValue.
    if (change == SliderRangeChange) {
        updateScrollBarRange();
        invalidate();
    }
}

// --- drawing ---------------------------------------------------------------------

void CListView::drawBuffer(QPainter& painter)
{
    if (m_visibleRows <= 0)
        return;
    const QFontMetrics metrics(font());
    const int first = firstVisibleRow();
    for (int i = 0; i < m_visibleRows; ++i) {
        const int row = first + i;
        if (row < 0)
            continue;
        if (row >= m_rows.size())
            break;
        const int y = m_marginHeight + i * (m_rowHeight + m_spacingHeight);

        QColor text;
        QColor fill;
        if (row == value() && m_listSelected) {
            text = m_foregroundSelectedFocusColor;
            fill = SelectedRowFill;
        } else if (row == value()) {
            text = m_foregroundFocusColor;
            fill = m_backgroundFocusColor;
        } else {
            text = m_foregroundColor;
            // The stripes count rows from 1, so index 0 is an odd row. They follow the row's
            // index, not its place in the view, and so move with the text when scrolling.
            fill = (row % 2 == 0) ? m_backgroundOddRowColor : m_backgroundEvenRowColor;
        }

        const QStringList& texts = m_rows.at(row);
        int x = m_marginWidth;
        for (int c = 0; c < m_columnWidths.size(); ++c) {
            const int columnWidth = m_columnWidths.at(c);
            // Filled even when the row has no text for this column; the spacing between columns
            // and rows is left unfilled.
            painter.fillRect(QRect(x, y, columnWidth, m_rowHeight), fill);
            if (c < texts.size()) {
                const int available = columnWidth - 2 * m_itemMarginWidth;
                QString shown = texts.at(c);
                if (m_trim && metrics.horizontalAdvance(shown) > available) {
                    // The label counts towards the width while characters are dropped from the
                    // end. With 10 pixels for each character and for the label, 7 characters in 50
                    // pixels become 4 plus the label. If nothing fits, the label stands alone.
                    while (!shown.isEmpty() && metrics.horizontalAdvance(shown + m_trimLabel) > available)
                        shown.chop(1);
                    shown += m_trimLabel;
                }
                painter.setPen(text);
                painter.drawText(QRect(x + m_itemMarginWidth + m_textDrawXPointOffset,
                                       y + m_itemMarginHeight + m_textDrawYPointOffset, available,
                                       m_rowHeight - 2 * m_itemMarginHeight),
                                 int(m_alignment), shown);
            }
            x += columnWidth + m_spacingWidth;
        }
    }
}
