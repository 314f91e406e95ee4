/*
 * Draws menus, menu bars, scroll bars, line edits and two named popup views in a look of its own
 * and leaves other widgets to the style that was active before. The methods that get a widget
 * route by isStyledWidget: a no goes to m_inner, a yes to the code here or to the QProxyStyle
 * base, which wraps the Windows style. Measuring and drawing must agree: drawScrollBar takes its
 * rectangles from subControlRect, and that takes sizes from pixelMetric. polish gives the popup
 * views and menus the palettes that the constructor prepared.
 */
#include "widgets/CorvaneStyle.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTreeView>

#include <algorithm>
#include <climits>

namespace {

const QColor Grey(153, 153, 153);
const QColor DarkBrown(24, 15, 2);
const QColor Green(0, 204, 0);
const QColor White(255, 255, 255);
const QColor ScrollBarBackground(102, 102, 102);
const QColor MenuBarItemBackground(35, 35, 35);
const QColor MenuBarText(220, 220, 220);
const QColor DisabledText(102, 102, 102);
const QColor PressedMenuItem(0, 0, 0);
// A name that is away: the lightest grey that still reads as text does
// (4.5:1 and more) on the light fields' ground, so that it differs most
// from a live name there (55, 55, 55); light on the dark ground of a
// selected entry.
const QColor AwayText(86, 86, 86);
const QColor AwayGround(204, 204, 204);
const QColor AwaySelectedText(170, 170, 170);
// Name of the dynamic QAction property that setAwayEntry writes and isAwayEntry reads; both have
// to use the same one.
const char* const AwayEntryProperty = "corvaneAwayEntry";

// The small pictures of the look, as pixel data of two colours: '#' is the
// shape, '.' the background.
const char* const CheckBox[] = {"#####", "#...#", "#...#", "#...#", "#####"};
const char* const BranchClosed[] = {"#########", "#.......#", "#...#...#", "#...#...#", "#.#####.#",
                                    "#...#...#", "#...#...#", "#.......#", "#########"};
const char* const BranchOpen[] = {"#########", "#.......#", "#.......#", "#.......#", "#.#####.#",
                                  "#.......#", "#.......#", "#.......#", "#########"};
// The up and down arrows are 10 wide and 7 high, the left and right ones 7 by 10. scrollBarRect
// hands out arrow fields of exactly that size, so the pixels are not scaled.
const char* const ArrowUp[]
    = {"..........", "....##....", "...####...", "..######..", ".########.", "..........", ".........."};
const char* const ArrowDown[]
    = {"..........", "..........", ".########.", "..######..", "...####...", "....##....", ".........."};
const char* const ArrowLeft[]
    = {".......", ".......", "...#...", "..##...", ".###...", "####...", ".###...", "..##...", "...#...", "......."};
const char* const ArrowRight[]
    = {".......", "..#....", "..##...", "..###..", "..####.", "..###..", "..##...", "..#....", ".......", "......."};

// Rows comes from the array itself; the width is taken from the first row, so the other rows must
// be at least as long or the loop reads past their end.
template <int Rows>
QImage twoColourImage(const char* const (&rows)[Rows], const QColor& shape, const QColor& background)
{
    const int width = int(qstrlen(rows[0]));
    QImage image(width, Rows, QImage::Format_RGB32);
    for (int y = 0; y < Rows; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, (rows[y][x] == '#' ? shape : background).rgb());
    return image;
}

QImage checkBoxImage(bool checked)
{
    // The frame is the shape; the inside shows the state.
    return twoColourImage(CheckBox, QColor(102, 102, 102), checked ? Green : QColor(55, 55, 55));
}

QImage arrowImage(QStyle::PrimitiveElement direction, bool pressed)
{
    const QColor triangle = pressed ? QColor(0, 255, 0) : QColor(102, 102, 102);
    switch (direction) {
    case QStyle::PE_IndicatorArrowUp:
        return twoColourImage(ArrowUp, triangle, DarkBrown);
    case QStyle::PE_IndicatorArrowDown:
        return twoColourImage(ArrowDown, triangle, DarkBrown);
    case QStyle::PE_IndicatorArrowLeft:
        return twoColourImage(ArrowLeft, triangle, DarkBrown);
    default:
        return twoColourImage(ArrowRight, triangle, DarkBrown);
    }
}

// Sets the colours of one group. Roles that are not listed, such as ToolTipBase, keep what the
// given palette holds.
void applyColorScheme(QPalette& palette, QPalette::ColorGroup group)
{
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button})
        palette.setBrush(group, role, QBrush(Grey));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setBrush(group, role, QBrush(DarkBrown));
    for (auto role : {QPalette::BrightText, QPalette::HighlightedText})
        palette.setBrush(group, role, QBrush(Green));
    for (auto role : {QPalette::Light, QPalette::Midlight, QPalette::Dark, QPalette::Mid, QPalette::Shadow})
        palette.setBrush(group, role, QBrush(White));
    for (auto role : {QPalette::Highlight, QPalette::Link, QPalette::LinkVisited})
        palette.setBrush(group, role, QBrush(DarkBrown));
}

QPalette schemedPalette(const QPalette& standard)
{
    // The three groups get the same colours, so what is drawn from this palette looks the same in
    // an inactive window.
    QPalette palette = standard;
    applyColorScheme(palette, QPalette::Disabled);
    applyColorScheme(palette, QPalette::Active);
    applyColorScheme(palette, QPalette::Inactive);
    return palette;
}

int textFlags(int base, const QStyle* style, const QStyleOption* option, const QWidget* widget)
{
    // TextShowMnemonic treats an ampersand as a mark: "&File" shows as File with the F underlined.
    // TextHideMnemonic still removes the ampersand but draws no underline. TextDontClip lets a
    // text that is too long run over its rectangle.
    int flags = base | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
    if (!style->styleHint(QStyle::SH_UnderlineShortcut, option, widget))
        flags |= Qt::TextHideMnemonic;
    return flags;
}

} // namespace

CorvaneStyle::CorvaneStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows")))
{
    // Taken before this style is installed, so it is the style in use until now; afterwards
    // QApplication::style() would return this object itself.
    m_inner = QApplication::style();
    const QPalette standard = m_inner ? m_inner->standardPalette() : QProxyStyle::standardPalette();
    m_popupPalette = schemedPalette(standard);
    m_menuPalette = schemedPalette(standard);
}

CorvaneStyle::~CorvaneStyle() = default;

bool CorvaneStyle::isPopupTreeView(const QWidget* widget) const
{
    // Matches by class and object name together: a QTreeView that lacks this exact name is drawn
    // by the wrapped style.
    return widget && qobject_cast<const QTreeView*>(widget)
        && widget->objectName() == QLatin1String("CPopupTreeWidget");
}

bool CorvaneStyle::isPopupListView(const QWidget* widget) const
{
    return widget && qobject_cast<const QListView*>(widget)
        && widget->objectName() == QLatin1String("CPopupListWidget");
}

bool CorvaneStyle::isInStandardDialog(const QWidget* widget)
{
    // Begins with the widget itself, so a QDialog counts as being inside one, and climbs through
    // the parents until one is a dialog or none is left.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const QDialog*>(w))
            return true;
    }
    return false;
}

bool CorvaneStyle::isStyledWidget(const QWidget* widget) const
{
    // The editor's forms are frames of its own and never dialogs; a dialog
    // is one of the toolkit's (a file dialog, a message box), laid out for
    // the wrapped style: drawn with the editor's look, its text fields
    // would lose their fields' ground and frame.
    if (!widget || isInStandardDialog(widget))
        return false;
    // qobject_cast accepts subclasses too. The answer depends on the object name and the parents
    // at the moment of the call; if either changes after polish, unpolish may go to the other
    // style.
    return qobject_cast<const QMenuBar*>(widget) || qobject_cast<const QMenu*>(widget)
        || qobject_cast<const QScrollBar*>(widget) || qobject_cast<const QLineEdit*>(widget) || isPopupTreeView(widget)
        || isPopupListView(widget);
}

// Marks a menu entry for drawMenuItem, which gives it its own ground and text colour; a null
// action is ignored.
void CorvaneStyle::setAwayEntry(QAction* action, bool away)
{
    if (action)
        action->setProperty(AwayEntryProperty, away);
}

bool CorvaneStyle::isAwayEntry(const QAction* action)
{
    return action && action->property(AwayEntryProperty).toBool();
}

QColor CorvaneStyle::awayText()
{
    return AwayText;
}

// --- polish --------------------------------------------------------------------

void CorvaneStyle::polish(QPalette& palette)
{
    // Both styles work on the same palette in turn, so where both set a colour the base class,
    // which comes last, wins.
    if (m_inner)
        m_inner->polish(palette);
    QProxyStyle::polish(palette);
}

void CorvaneStyle::polish(QApplication* application)
{
    // Installed: from now on the wrapped style lives exactly as long as this
    // one, and the application, which deletes the style it replaces, must
    // not delete it. Until then it is the application's live style and not
    // ours to delete.
    if (m_inner && QApplication::style() == this && m_inner->parent() != this)
        m_inner->setParent(this);
    if (m_inner)
        m_inner->polish(application);
    QProxyStyle::polish(application);
}

void CorvaneStyle::polish(QWidget* widget)
{
    // Widgets outside the look get their polish from the wrapped style alone, which also has to be
    // the one to unpolish them.
    if (!isStyledWidget(widget)) {
        if (m_inner)
            m_inner->polish(widget);
        return;
    }
    QProxyStyle::polish(widget);
    // What the base class draws for these widgets takes its colours from the palette, so the
    // scheme has to be set there. Menu bars, scroll bars and line edits are given no palette here.
    if (isPopupTreeView(widget) || isPopupListView(widget))
        widget->setPalette(m_popupPalette);
    else if (qobject_cast<QMenu*>(widget))
        widget->setPalette(m_menuPalette);
}

void CorvaneStyle::unpolish(QApplication* application)
{
    if (m_inner)
        m_inner->unpolish(application);
    QProxyStyle::unpolish(application);
}

void CorvaneStyle::unpolish(QWidget* widget)
{
    if (isStyledWidget(widget))
        QProxyStyle::unpolish(widget);
    else if (m_inner)
        m_inner->unpolish(widget);
}

// --- requests without a widget: always the wrapped style ------------------------

QRect CorvaneStyle::itemTextRect(const QFontMetrics& metrics, const QRect& rect, int flags, bool enabled,
                                 const QString& text) const
{
    // Without m_inner the base class answers, unlike the requests for an unstyled widget, which
    // then get an empty or fixed answer or draw nothing.
    return m_inner ? m_inner->itemTextRect(metrics, rect, flags, enabled, text)
                   : QProxyStyle::itemTextRect(metrics, rect, flags, enabled, text);
}

QRect CorvaneStyle::itemPixmapRect(const QRect& rect, int flags, const QPixmap& pixmap) const
{
    return m_inner ? m_inner->itemPixmapRect(rect, flags, pixmap) : QProxyStyle::itemPixmapRect(rect, flags, pixmap);
}

void CorvaneStyle::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                                const QString& text, QPalette::ColorRole textRole) const
{
    if (m_inner)
        m_inner->drawItemText(painter, rect, flags, palette, enabled, text, textRole);
    else
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
}

void CorvaneStyle::drawItemPixmap(QPainter* painter, const QRect& rect, int alignment, const QPixmap& pixmap) const
{
    // Used by drawMenuBarItem as well: an icon in the menu bar is placed and drawn by the wrapped
    // style.
    if (m_inner)
        m_inner->drawItemPixmap(painter, rect, alignment, pixmap);
    else
        QProxyStyle::drawItemPixmap(painter, rect, alignment, pixmap);
}

QPalette CorvaneStyle::standardPalette() const
{
    return m_inner ? m_inner->standardPalette() : QProxyStyle::standardPalette();
}

QPixmap CorvaneStyle::generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap, const QStyleOption* option) const
{
    return m_inner ? m_inner->generatedIconPixmap(mode, pixmap, option)
                   : QProxyStyle::generatedIconPixmap(mode, pixmap, option);
}

// --- primitives --------------------------------------------------------------------

void CorvaneStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    // Decides the route and nothing more; the calls below still pass on the widget they were
    // given.
    const QWidget* tested = widget;
    if (element == PE_FrameFocusRect && !widget) {
        // A view's viewport belongs to its view.
        QPaintDevice* device = painter ? painter->device() : nullptr;
        // The cast is valid because devType() has confirmed that the device is a widget. When that
        // is the viewport of a popup list, its parent is the list itself, which isStyledWidget
        // knows, and the focus frame is left out below.
        tested = (device && device->devType() == QInternal::Widget) ? static_cast<QWidget*>(device)->parentWidget()
                                                                    : nullptr;
    }
    if (!isStyledWidget(tested)) {
        if (m_inner)
            m_inner->drawPrimitive(element, option, painter, widget);
        return;
    }

    painter->setRenderHint(QPainter::TextAntialiasing, false);
    switch (element) {
    case PE_Frame:
    case PE_FrameMenu:
        // Fills the whole rectangle, not an outline, so whatever was drawn in it before is covered
        // unless the painter is clipped.
        painter->fillRect(option->rect, White);
        break;
    case PE_FrameFocusRect:
    case PE_PanelMenuBar:
    case PE_PanelLineEdit:
        // These stay empty: no focus frame, and no ground or frame behind menu bars and line
        // edits.
        break;
    case PE_IndicatorBranch:
        drawBranch(option, painter);
        break;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        break;
    }
}

void CorvaneStyle::drawBranch(const QStyleOption* option, QPainter* painter) const
{
    painter->save();
    painter->setPen(DarkBrown);
    const QRect r = option->rect;
    // The lines meet at left + width / 2, while the box below is centred on (left + right) / 2.
    // For a width of 20 from 0 that is 10 and 9; for 19 both are 9.
    const int xc = r.left() + r.width() / 2;
    const int yc = r.top() + r.height() / 2;
    const State state = option->state;
    // State_Item marks the column next to the item itself, so the line runs from the centre
    // towards the text: right, or left in a right-to-left layout.
    if (state & State_Item) {
        if (option->direction == Qt::RightToLeft)
            painter->drawLine(r.left(), yc, xc, yc);
        else
            painter->drawLine(xc, yc, r.right(), yc);
    }
    if (state & State_Sibling)
        painter->drawLine(xc, yc, xc, r.bottom());
    if (state & (State_Open | State_Children | State_Item | State_Sibling))
        painter->drawLine(xc, r.top(), xc, yc);
    if (state & State_Children) {
        const int cx = (r.left() + r.right()) / 2;
        const int cy = (r.top() + r.bottom()) / 2;
        // Drawn last: its grey ground covers the crossing lines, and they appear to end at the
        // box.
        const QImage box = (state & State_Open) ? twoColourImage(BranchOpen, DarkBrown, Grey)
                                                : twoColourImage(BranchClosed, DarkBrown, Grey);
        painter->drawImage(QRect(QPoint(cx - 4, cy - 4), QPoint(cx + 4, cy + 4)), box);
    }
    painter->restore();
}

// --- controls ------------------------------------------------------------------------

void CorvaneStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    if (!isStyledWidget(widget)) {
        if (m_inner)
            m_inner->drawControl(element, option, painter, widget);
        return;
    }
    switch (element) {
    case CE_MenuBarEmptyArea:
        // An alpha of 0 leaves the pixels as they are under the painter's normal mode, so the area
        // shows what lies beneath.
        painter->fillRect(option->rect, QColor(0, 0, 0, 0));
        break;
    case CE_MenuBarItem:
        drawMenuBarItem(option, painter, widget);
        break;
    case CE_MenuItem:
        drawMenuItem(option, painter, widget);
        break;
    default:
        QProxyStyle::drawControl(element, option, painter, widget);
        break;
    }
}

void CorvaneStyle::drawMenuBarItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (!item || item->version < 1)
        return;
    painter->save();
    painter->setRenderHint(QPainter::TextAntialiasing, false);
    const bool enabled = item->state & State_Enabled;
    painter->fillRect(item->rect, MenuBarItemBackground);
    if (enabled && (item->state & State_Selected))
        painter->setPen(Green);
    else if (enabled)
        painter->setPen(MenuBarText);
    else
        painter->setPen(DisabledText);

    const int flags = textFlags(Qt::AlignCenter, this, option, widget);
    const int iconSize = pixelMetric(PM_SmallIconSize, option, widget);
    const QPixmap pixmap = item->icon.pixmap(iconSize, enabled ? QIcon::Normal : QIcon::Disabled, QIcon::Off);
    // Icon or text, not both; an entry without an icon yields a null pixmap and so shows its text.
    if (!pixmap.isNull())
        drawItemPixmap(painter, item->rect, flags, pixmap);
    else
        painter->drawText(item->rect, flags, item->text);
    painter->restore();
}

void CorvaneStyle::drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (!item || item->version < 1)
        return;
    painter->save();
    painter->setRenderHint(QPainter::TextAntialiasing, false);
    const QRect r = item->rect;
    const bool enabled = item->state & State_Enabled;
    const bool selected = item->state & State_Selected;
    const bool pressed = item->state & State_Sunken;
    const bool rightToLeft = item->direction == Qt::RightToLeft;

    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        painter->fillRect(r, Grey);
        int textWidth = 0;
        if (!item->text.isEmpty()) {
            painter->setFont(item->font);
            drawItemText(painter, r.adjusted(5, 0, -5, 0), Qt::AlignLeft | Qt::AlignVCenter, item->palette, enabled,
                         item->text, QPalette::Text);
            // The text starts 5 pixels in and the line leaves 5 more after it: with a text 40 wide
            // textWidth is 45, and the line begins at left + 50.
            textWidth = item->fontMetrics.horizontalAdvance(item->text) + 5;
        }
        painter->setPen(DarkBrown);
        const int y = (r.top() + r.bottom()) / 2;
        if (rightToLeft)
            painter->drawLine(r.left() + 5, y, r.right() - 5 - textWidth, y);
        else
            painter->drawLine(r.left() + 5 + textWidth, y, r.right() - 5, y);
        painter->restore();
        return;
    }

    // The option does not name its entry; the menu finds it by its place.
    const auto* menu = qobject_cast<const QMenu*>(widget);
    // actionAt works because the option's rectangle is in the menu's own coordinates; with another
    // widget the entry counts as not away.
    const bool away = menu && isAwayEntry(menu->actionAt(r.center()));
    // The first match wins: pressed, then selected, then away, so an away entry shows its own
    // ground only while it is neither pressed nor selected.
    painter->fillRect(r, pressed ? PressedMenuItem : selected ? DarkBrown : away ? AwayGround : Grey);

    const bool checkable = item->checkType != QStyleOptionMenuItem::NotCheckable;
    // The box stands for the check state where there is no icon; an icon shows it by its On
    // picture and a shift of one pixel.
    if (checkable && item->icon.isNull()) {
        const int cy = (r.top() + r.bottom()) / 2;
        // Five by five pixels, like the CheckBox picture. In a row from 0 to 19 the centre is 9
        // and the box covers 7 to 11.
        const QRect box
            = visualRect(item->direction, r, QRect(QPoint(r.left() + 5, cy - 2), QPoint(r.left() + 9, cy + 2)));
        painter->drawImage(box, checkBoxImage(item->checked || (enabled && pressed)));
    }

    // Text begins at checkColumn + 5. Without icons that is 12, which clears the check box ending
    // at 9.
    const int checkColumn = std::max(item->maxIconWidth, 7);
    if (!item->icon.isNull()) {
        const QIcon::Mode mode = !enabled ? QIcon::Disabled : selected ? QIcon::Active : QIcon::Normal;
        const QPixmap pixmap = item->icon.pixmap(pixelMetric(PM_SmallIconSize, option, widget), mode,
                                                 item->checked ? QIcon::On : QIcon::Off);
        const QRect checkRect = visualRect(item->direction, r, QRect(r.left(), r.top(), checkColumn, r.height()));
        QRect pixmapRect(QPoint(0, 0), pixmap.size() / pixmap.devicePixelRatio());
        pixmapRect.moveCenter(checkRect.center());
        if (checkable && item->checked)
            pixmapRect.translate(1, 1);
        painter->drawPixmap(pixmapRect.topLeft(), pixmap);
    }

    // A disabled away entry falls through to DisabledText, although its ground may still be
    // AwayGround.
    if (enabled && away)
        painter->setPen(pressed || selected ? AwaySelectedText : AwayText);
    else if (enabled && (pressed || selected))
        painter->setPen(Green);
    else if (enabled)
        painter->setPen(DarkBrown);
    else
        painter->setPen(DisabledText);

    // The right end leaves room for the shortcut. For a row 200 wide with a column of 16 and a
    // tabWidth of 40 the text takes 21 to 145, and the shortcut runs from 145 to 199.
    const QRect textRect(r.left() + checkColumn + 5, r.top() + 2, r.width() - checkColumn - 5 - item->tabWidth - 14,
                         r.height() - 4);
    const QRect visualTextRect = visualRect(item->direction, r, textRect);
    if (!item->text.isEmpty()) {
        const int flags = textFlags(Qt::AlignLeft | Qt::AlignVCenter, this, option, widget);
        QString text = item->text;
        // Qt puts the shortcut behind a tab: "Save\tCtrl+S" splits into Save and Ctrl+S. The
        // shortcut is drawn before setFont, so the bold of a default entry touches the label
        // alone.
        const int tab = text.indexOf(QLatin1Char('\t'));
        if (tab >= 0) {
            const QRect shortcutRect = visualRect(
                item->direction, r, QRect(QPoint(textRect.right(), textRect.top()), QPoint(r.right(), r.bottom())));
            painter->drawText(shortcutRect, flags, text.mid(tab + 1));
            text = text.left(tab);
        }
        QFont font = item->font;
        if (item->menuItemType == QStyleOptionMenuItem::DefaultItem)
            font.setBold(true);
        painter->setFont(font);
        painter->drawText(visualTextRect, flags, text);
    }

    if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
        // A row 20 high gives an arrow field of 8 by 8, centred in height and with 8 free pixels
        // to its right.
        const int dim = (r.height() - 4) / 2;
        const QRect arrowRect
            = visualRect(item->direction, r, QRect(r.right() - 7 - dim, r.top() + r.height() / 2 - dim / 2, dim, dim));
        // A copy, so that rectangle, state and palette can change without touching the caller's
        // option.
        QStyleOptionMenuItem arrow = *item;
        arrow.rect = arrowRect;
        arrow.state = enabled ? State_Enabled : State_None;
        // drawPrimitive leaves the arrows of a styled widget to the base class, so the colour has
        // to travel in the palette.
        if (selected)
            arrow.palette.setColor(QPalette::ButtonText, Green);
        const PrimitiveElement arrowElement
            = QApplication::layoutDirection() == Qt::RightToLeft ? PE_IndicatorArrowLeft : PE_IndicatorArrowRight;
        drawPrimitive(arrowElement, &arrow, painter, widget);
    }
    painter->restore();
}

QRect CorvaneStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    if (!isStyledWidget(widget))
        return m_inner ? m_inner->subElementRect(element, option, widget) : QRect();
    // Starts one row above the widget and uses its full width: a field of 100 by 20 gets 100 by 21
    // from y = -1. No frame margin is kept, as PE_PanelLineEdit draws none. The widget is not null
    // here, since isStyledWidget refuses null.
    if (element == SE_LineEditContents)
        return QRect(QPoint(0, -1), QPoint(widget->width() - 1, widget->height() - 1));
    return QProxyStyle::subElementRect(element, option, widget);
}

// --- complex controls: the scroll bar ----------------------------------------------------

void CorvaneStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                      const QWidget* widget) const
{
    if (!isStyledWidget(widget)) {
        if (m_inner)
            m_inner->drawComplexControl(control, option, painter, widget);
        return;
    }
    if (control == CC_ScrollBar)
        drawScrollBar(option, painter, widget);
    else
        QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void CorvaneStyle::drawScrollBar(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (!bar || bar->version < 1 || !widget)
        return;
    painter->save();
    painter->fillRect(bar->rect, ScrollBarBackground);
    // False for an empty range: then the bar shows its ground and groove but neither slider nor
    // arrows.
    const bool movable = bar->sliderValue > bar->minimum || bar->sliderValue < bar->maximum;

    if (bar->subControls & SC_ScrollBarGroove) {
        const QRect track = subControlRect(CC_ScrollBar, bar, SC_ScrollBarGroove, widget);
        if (track.isValid()) {
            painter->setPen(DarkBrown);
            painter->setBrush(Qt::NoBrush);
            // drawRect with a thin pen covers one pixel more than the rectangle's width and
            // height, so the frame lies just outside the track on all four sides.
            painter->drawRect(QRect(QPoint(track.left() - 1, track.top() - 1), QPoint(track.right(), track.bottom())));
        }
    }
    if (movable) {
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const bool sunken = bar->state & State_Sunken;
        if (bar->subControls & SC_ScrollBarSlider) {
            const QRect slider = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
            if (slider.isValid())
                painter->fillRect(slider.adjusted(1, 1, -1, -1), DarkBrown);
        }
        // A step arrow shows pressed only while it can still step.
        auto drawStepArrow = [&](SubControl step, bool canStep, PrimitiveElement direction) {
            if (!(bar->subControls & step))
                return;
            const QRect r = subControlRect(CC_ScrollBar, bar, step, widget);
            if (r.isValid())
                painter->drawImage(r, arrowImage(direction, canStep && (bar->activeSubControls & step) && sunken));
        };
        drawStepArrow(SC_ScrollBarSubLine, bar->sliderValue > bar->minimum,
                      horizontal ? PE_IndicatorArrowLeft : PE_IndicatorArrowUp);
        drawStepArrow(SC_ScrollBarAddLine, bar->sliderValue < bar->maximum,
                      horizontal ? PE_IndicatorArrowRight : PE_IndicatorArrowDown);
    }
    painter->restore();
}

QStyle::SubControl CorvaneStyle::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                                       const QPoint& pos, const QWidget* widget) const
{
    if (!isStyledWidget(widget))
        return m_inner ? m_inner->hitTestComplexControl(control, option, pos, widget) : SC_None;
    // The base asks this style's subControlRect, so clicks follow our geometry.
    return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
}

QRect CorvaneStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                                   const QWidget* widget) const
{
    if (!isStyledWidget(widget))
        return m_inner ? m_inner->subControlRect(control, option, subControl, widget) : QRect();
    if (control == CC_ScrollBar) {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        // scrollBarRect makes the same cast without testing it, so this check has to stay ahead of
        // it.
        if (bar && bar->version >= 1)
            return scrollBarRect(option, subControl, widget);
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

QRect CorvaneStyle::scrollBarRect(const QStyleOptionComplex* option, SubControl subControl, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    const QRect r = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? r.width() : r.height();
    const int thickness = horizontal ? r.height() : r.width();
    const int extent = pixelMetric(PM_ScrollBarExtent, option, widget);
    // 21 pixels before the track hold both arrows and 4 stay free behind it: a bar of 125 leaves a
    // track of 100, from 21 to 120.
    const int maxlen = length - 25;

    // 64-bit arithmetic: a huge range must not overflow the slider length.
    const qint64 range = qint64(bar->maximum) - qint64(bar->minimum);
    int sliderLength = maxlen;
    if (range != 0) {
        // With a track of 100, a range of 300 and a pageStep of 100 the slider gets 100 * 100 /
        // 400 = 25 pixels. A pageStep of 10 would give 3 and is raised to sliderMin, 10.
        qint64 computed = qint64(bar->pageStep) * maxlen / (range + bar->pageStep);
        const int sliderMin = pixelMetric(PM_ScrollBarSliderMin, option, widget);
        if (computed < sliderMin || range > INT_MAX / 2)
            computed = sliderMin;
        // On a very short bar the track can be smaller than sliderMin; the slider then takes the
        // track's length, and with none left its rectangle is invalid and drawScrollBar skips it.
        sliderLength = int(std::min<qint64>(computed, maxlen));
    }
    // In the same example the free way is 75, so the slider starts at 21 for the minimum and at 96
    // for the maximum, where it ends at 120, the last pixel of the track.
    const int sliderStart = 21
        + sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, maxlen - sliderLength,
                                  bar->upsideDown);

    // Along the bar and across it, both inclusive.
    auto make = [&](int along0, int along1, int across0, int across1) {
        QRect logical = horizontal ? QRect(QPoint(along0, across0), QPoint(along1, across1))
                                   : QRect(QPoint(across0, along0), QPoint(across1, along1));
        logical.translate(r.topLeft());
        return visualRect(bar->direction, r, logical);
    };

    switch (subControl) {
    case SC_ScrollBarSubLine:
        // Both arrows sit side by side at the start of the bar. With an extent of 16 the field
        // runs across from 3 to 12, the 10 pixels of the arrow pictures.
        return make(3, 9, 3, extent - 4);
    case SC_ScrollBarAddLine:
        return make(11, 17, 3, extent - 4);
    case SC_ScrollBarSubPage:
        // With the slider at the start of the track this runs from 21 to 20 and so is an invalid
        // rectangle.
        return make(21, sliderStart - 1, 4, extent - 5);
    case SC_ScrollBarSlider:
        return make(sliderStart, sliderStart + sliderLength - 1, 4, extent - 5);
    case SC_ScrollBarAddPage:
        return make(sliderStart + sliderLength, length - 5, 4, extent - 5);
    case SC_ScrollBarGroove:
        return make(21, length - 5, 4, thickness - 5);
    default:
        return QRect();
    }
}

// --- metrics and hints -------------------------------------------------------------------

int CorvaneStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (!isStyledWidget(widget))
        return m_inner ? m_inner->pixelMetric(metric, option, widget) : 0;
    switch (metric) {
    case PM_DefaultFrameWidth:
        return 1;
    case PM_ScrollBarExtent:
        // The arrow fields in scrollBarRect are counted from this; at another value the arrow
        // pictures would be scaled.
        return 16;
    case PM_ScrollBarSliderMin:
        return 10;
    case PM_MenuHMargin:
    case PM_MenuVMargin:
    case PM_MenuBarPanelWidth:
        return 0;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QSize CorvaneStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                     const QWidget* widget) const
{
    if (!isStyledWidget(widget))
        return m_inner ? m_inner->sizeFromContents(type, option, size, widget) : size;
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

int CorvaneStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const
{
    if (!isStyledWidget(widget))
        return m_inner ? m_inner->styleHint(hint, option, widget, returnData) : 0;
    if (hint == SH_ItemView_ShowDecorationSelected) {
        // Zero keeps the selection colour of a row off the branch column of the tree.
        if (isPopupTreeView(widget))
            return 0;
        if (isPopupListView(widget))
            return 1;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QPixmap CorvaneStyle::standardPixmap(StandardPixmap pixmap, const QStyleOption* option, const QWidget* widget) const
{
    if (!isStyledWidget(widget))
        return m_inner ? m_inner->standardPixmap(pixmap, option, widget) : QPixmap();
    return QProxyStyle::standardPixmap(pixmap, option, widget);
}

QIcon CorvaneStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    if (!isStyledWidget(widget))
        return m_inner ? m_inner->standardIcon(icon, option, widget) : QIcon();
    return QProxyStyle::standardIcon(icon, option, widget);
}

int CorvaneStyle::layoutSpacing(QSizePolicy::ControlType control1, QSizePolicy::ControlType control2,
                                Qt::Orientation orientation, const QStyleOption* option, const QWidget* widget) const
{
    if (!isStyledWidget(widget))
        return m_inner ? m_inner->layoutSpacing(control1, control2, orientation, option, widget) : -1;
    return QProxyStyle::layoutSpacing(control1, control2, orientation, option, widget);
}
