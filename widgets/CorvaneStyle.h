#pragma once

#include <QColor>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>

// The application style. It wraps the application style of the moment it is
// created: the few standard widgets the editor still uses (menu bar, menus,
// scroll bars, line edits and the popup pickers' views) get the program's
// look; every request about any other widget, and about every widget of the
// toolkit's standard dialogs (file dialogs, message boxes, and the menus
// opened from them), goes to the wrapped style.
class QAction;

class CorvaneStyle : public QProxyStyle {
    Q_OBJECT

public:
    CorvaneStyle();
    ~CorvaneStyle() override;

    // The wrapped style; once this style is installed it is a child of this
    // style and dies with it (a style never installed leaves it alone).
    QStyle* innerStyle() const { return m_inner; }
    // True for the widgets this style draws itself.
    bool isStyledWidget(const QWidget* widget) const;
    // The widget is, or lies in, a dialog (the editor's own forms never are)
    // or a menu opened from one.
    static bool isInStandardDialog(const QWidget* widget);
    QPalette popupPalette() const { return m_popupPalette; }

    // A menu entry that names something away for now (a chosen keyboard
    // that the system does not list): drawn in grey on the ground of the
    // light fields that show such a name, as readable as any text, and still
    // choosable. Selected or pressed, its grey is light on the entry's dark
    // ground.
    static void setAwayEntry(QAction* action, bool away);
    static bool isAwayEntry(const QAction* action);
    // The grey of a name that is away, on the light ground of a field.
    static QColor awayText();
    QPalette menuPalette() const { return m_menuPalette; }

    void polish(QPalette& palette) override;
    void polish(QApplication* application) override;
    void polish(QWidget* widget) override;
    void unpolish(QApplication* application) override;
    void unpolish(QWidget* widget) override;

    QRect itemTextRect(const QFontMetrics& metrics, const QRect& rect, int flags, bool enabled,
                       const QString& text) const override;
    QRect itemPixmapRect(const QRect& rect, int flags, const QPixmap& pixmap) const override;
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
    void drawItemPixmap(QPainter* painter, const QRect& rect, int alignment, const QPixmap& pixmap) const override;
    QPalette standardPalette() const override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option, const QPoint& pos,
                                     const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QPixmap standardPixmap(StandardPixmap pixmap, const QStyleOption* option = nullptr,
                           const QWidget* widget = nullptr) const override;
    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap, const QStyleOption* option) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    int layoutSpacing(QSizePolicy::ControlType control1, QSizePolicy::ControlType control2, Qt::Orientation orientation,
                      const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;

private:
    bool isPopupTreeView(const QWidget* widget) const;
    bool isPopupListView(const QWidget* widget) const;
    void drawBranch(const QStyleOption* option, QPainter* painter) const;
    void drawMenuBarItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawScrollBar(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
    QRect scrollBarRect(const QStyleOptionComplex* option, SubControl subControl, const QWidget* widget) const;

    QPointer<QStyle> m_inner;
    QPalette m_popupPalette;
    QPalette m_menuPalette;
};
