/*
 * Declares a custom-painted list of text rows that reuses the slider's value as its current row,
 * so the inherited range, setValue() and valueChanged() serve row selection. Row texts sit in
 * m_rows, and the slider range has to keep step with them. Input arrives through the Qt event
 * handlers, changes of the slider itself through sliderChange(), and painting through
 * drawBuffer(). Scrolling is kept apart from selection in an external scroll bar, which is
 * optional and can disappear while the list lives on.
 */
#pragma once

#include "widgets/DoubleBuffer.h"

#include <QAbstractSlider>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <QScrollBar>

// Custom-drawn multi-column text list. The slider value is the current row;
// an attached scroll bar's value is the first visible row and moves on its own.
class CListView : public QAbstractSlider, public DoubleBuffer {
    Q_OBJECT
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(QColor foregroundColor READ foregroundColor WRITE setForegroundColor)
    Q_PROPERTY(QColor foregroundFocusColor READ foregroundFocusColor WRITE setForegroundFocusColor)
    Q_PROPERTY(
        QColor foregroundSelectedFocusColor READ foregroundSelectedFocusColor WRITE setForegroundSelectedFocusColor)
    Q_PROPERTY(QColor backgroundOddRowColor READ backgroundOddRowColor WRITE setBackgroundOddRowColor)
    Q_PROPERTY(QColor backgroundEvenRowColor READ backgroundEvenRowColor WRITE setBackgroundEvenRowColor)
    Q_PROPERTY(QColor backgroundFocusColor READ backgroundFocusColor WRITE setBackgroundFocusColor)
    Q_PROPERTY(QColor markedFrameColor READ markedFrameColor WRITE setMarkedFrameColor)
    Q_PROPERTY(QString columnWidthHint READ columnWidthHint WRITE setColumnWidthHint)
    Q_PROPERTY(int rowHeight READ rowHeight WRITE setRowHeight)
    Q_PROPERTY(int marginWidth READ marginWidth WRITE setMarginWidth)
    Q_PROPERTY(int marginHeight READ marginHeight WRITE setMarginHeight)
    Q_PROPERTY(int spacingWidth READ spacingWidth WRITE setSpacingWidth)
    Q_PROPERTY(int spacingHeight READ spacingHeight WRITE setSpacingHeight)
    Q_PROPERTY(int textDrawXPointOffset READ textDrawXPointOffset WRITE setTextDrawXPointOffset)
    Q_PROPERTY(int textDrawYPointOffset READ textDrawYPointOffset WRITE setTextDrawYPointOffset)
    Q_PROPERTY(int itemMarginWidth READ itemMarginWidth WRITE setItemMarginWidth)
    Q_PROPERTY(int itemMarginHeight READ itemMarginHeight WRITE setItemMarginHeight)
    Q_PROPERTY(int iconMarginWidth READ iconMarginWidth WRITE setIconMarginWidth)
    Q_PROPERTY(int columnCount READ columnCount WRITE setColumnCount)
    Q_PROPERTY(int columnIcon READ columnIcon WRITE setColumnIcon)
    Q_PROPERTY(bool trim READ trim WRITE setTrim)
    Q_PROPERTY(QString trimLabel READ trimLabel WRITE setTrimLabel)

public:
    explicit CListView(QWidget* parent = nullptr);
    ~CListView() override;

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    QColor foregroundColor() const { return m_foregroundColor; }
    void setForegroundColor(const QColor& color);
    QColor foregroundFocusColor() const { return m_foregroundFocusColor; }
    void setForegroundFocusColor(const QColor& color);
    QColor foregroundSelectedFocusColor() const { return m_foregroundSelectedFocusColor; }
    void setForegroundSelectedFocusColor(const QColor& color);
    QColor backgroundOddRowColor() const { return m_backgroundOddRowColor; }
    void setBackgroundOddRowColor(const QColor& color);
    QColor backgroundEvenRowColor() const { return m_backgroundEvenRowColor; }
    void setBackgroundEvenRowColor(const QColor& color);
    QColor backgroundFocusColor() const { return m_backgroundFocusColor; }
    void setBackgroundFocusColor(const QColor& color);
    QColor markedFrameColor() const { return m_markedFrameColor; }
    void setMarkedFrameColor(const QColor& color);
    QString columnWidthHint() const { return m_columnWidthHint; }
    void setColumnWidthHint(const QString& hint);
    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height);
    int marginWidth() const { return m_marginWidth; }
    void setMarginWidth(int width);
    int marginHeight() const { return m_marginHeight; }
    void setMarginHeight(int height);
    int spacingWidth() const { return m_spacingWidth; }
    void setSpacingWidth(int width);
    int spacingHeight() const { return m_spacingHeight; }
    void setSpacingHeight(int height);
    int textDrawXPointOffset() const { return m_textDrawXPointOffset; }
    void setTextDrawXPointOffset(int offset);
    int textDrawYPointOffset() const { return m_textDrawYPointOffset; }
    void setTextDrawYPointOffset(int offset);
    int itemMarginWidth() const { return m_itemMarginWidth; }
    void setItemMarginWidth(int width);
    int itemMarginHeight() const { return m_itemMarginHeight; }
    void setItemMarginHeight(int height);
    int iconMarginWidth() const { return m_iconMarginWidth; }
    void setIconMarginWidth(int width);
    int columnCount() const { return m_columnCount; }
    void setColumnCount(int count);
    int columnIcon() const { return m_columnIcon; }
    void setColumnIcon(int column);
    bool trim() const { return m_trim; }
    void setTrim(bool trim);
    QString trimLabel() const { return m_trimLabel; }
    void setTrimLabel(const QString& label);

    // Appends a row and widens the slider range to it; returns its index.
    int appendRow(const QStringList& texts);
    // Replaces an existing row; false (and no change) for an index out of range.
    bool setRow(int row, const QStringList& texts);
    // Counts the stored rows; visibleRowCount() reads a separate number that says nothing about
    // how many rows exist.
    int rowCount() const { return m_rows.size(); }
    QString itemText(int row, int column) const;

    // Takes only the y coordinate, so finding the cell under a point needs this together with
    // columnAt() for x.
    int rowAt(int y) const;
    QRect rowRect(int row) const;
    int columnAt(int x) const;
    int visibleRowCount() const { return m_visibleRows; }
    // Returned by value: a vector that a caller keeps does not follow later changes of the widths.
    QVector<int> columnWidths() const { return m_columnWidths; }

    void setScrollBar(QScrollBar* scrollBar);
    // Null until a scroll bar is attached and null again once that scroll bar has been destroyed,
    // so check the result before use.
    QScrollBar* scrollBar() const { return m_scrollBar; }
    void clearListSelected();
    // Kept apart from the slider value, because a slider has a value at any time and that alone
    // cannot tell whether the list is selected.
    bool isListSelected() const { return m_listSelected; }

    // Layouts cache both size hints until updateGeometry() is called, so a change to anything the
    // hints depend on has to call it to take effect.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void itemDoubleClick(int row, int column);
    void listSelected(CListView* list);

public slots:
    // Takes no argument, yet it can be connected to signals such as valueChanged(int), because Qt
    // drops surplus signal arguments.
    void adjustScroll();

private slots:
    void updateValue();

protected:
    // Sees events before the specific handlers below, which are dispatched from the base class's
    // event(). An event that is not passed on there never reaches its handler.
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // QAbstractSlider calls this for changes of range, orientation, steps and value, whether they
    // come from input or from code. A reaction placed here therefore covers setValue() and
    // setRange() as well as the mouse and keyboard.
    void sliderChange(SliderChange change) override;
    void drawBuffer(QPainter& painter) override;

private:
    void layoutColumns();
    void updateScrollBarRange();
    void selectByPosition(const QPoint& pos);
    int firstVisibleRow() const;

    // The members from here to m_trimLabel back the properties declared above, so these defaults
    // hold until a setter or a qproperty- entry in a style sheet replaces them.
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QColor m_foregroundColor {182, 182, 182};
    QColor m_foregroundFocusColor {178, 178, 178};
    QColor m_foregroundSelectedFocusColor {255, 255, 255};
    QColor m_backgroundOddRowColor {89, 89, 89};
    QColor m_backgroundEvenRowColor {72, 71, 71};
    QColor m_backgroundFocusColor {0, 102, 0};
    QColor m_markedFrameColor {0, 255, 0};
    QString m_columnWidthHint;
    int m_rowHeight = 15;
    int m_marginWidth = 0;
    int m_marginHeight = 0;
    int m_spacingWidth = 2;
    int m_spacingHeight = 2;
    int m_textDrawXPointOffset = 0;
    int m_textDrawYPointOffset = 0;
    int m_itemMarginWidth = 0;
    int m_itemMarginHeight = 0;
    int m_iconMarginWidth = 5;
    // The string list of a row has its own length, which its type does not tie to this count.
    // Check the list's size before indexing it by column.
    int m_columnCount = 1;
    int m_columnIcon = 0;
    bool m_trim = false;
    QString m_trimLabel = QStringLiteral("...");

    // A row's index is its position in this list. The slider clamps its value to its range, so a
    // row beyond the maximum cannot become current: with a range of 0 to 4, setValue(7) gives 4.
    QList<QStringList> m_rows;
    // Starts at zero, so do not divide by it or page by it without a check.
    int m_visibleRows = 0;
    // Starts empty although m_columnCount starts at 1, so take the number of entries from the
    // vector itself.
    QVector<int> m_columnWidths;
    QVector<int> m_columnHints;
    // Not owned: a QPointer does not delete its target, and it turns null when the scroll bar is
    // destroyed elsewhere, which avoids a dangling pointer.
    QPointer<QScrollBar> m_scrollBar;
    bool m_listSelected = false;
};
