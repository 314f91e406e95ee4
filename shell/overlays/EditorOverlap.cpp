/*
 * Gives the editor's dialogs their common behaviour: reporting to the main window on construction
 * and destruction, the busy state, keys, the port name display and pull-down lists. A subclass
 * builds its form, calls adoptForm() and then adds its keys, which usually click a button so that
 * key and mouse share one path. The activity stripe is separate and is driven by the timer events
 * of the object that started it.
 */
#include "EditorOverlap.h"

#include "shell/EditorMainWindow.h"
#include "ui/InterfaceUtilities.h"
#include "widgets/CText.h"
#include "widgets/CorvaneStyle.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QScreen>

namespace {

constexpr int AnimatedClickMs = 100;

// The choice popup: its width, the width its entries are padded to with
// blanks, and how far it may reach right of its anchor.
constexpr int PopupWidth = 265;
constexpr int PopupPaddedWidth = 230;
constexpr int PopupReach = 270;

constexpr int StripeStepPixels = 7;
constexpr int StripeIntervalMs = 50;
const char* const StripeImage = ":/images/ruv_led_autosync.png";

} // namespace

EditorOverlap::EditorOverlap(EditorMainWindow* window)
    : CFrame(window, Qt::WindowFlags())
    , m_mainWindow(window)
    , m_memApi(window->memApi())
{
    // This runs before the subclass has built its form, so the main window counts the overlay
    // while it is still an empty frame.
    m_mainWindow->overlayOpened();
    m_mainWindow->updateWindowBackground();
    setFocus();
}

EditorOverlap::~EditorOverlap()
{
    // While the main window is being destroyed it deletes its overlays
    // itself and wants nothing back.
    if (m_mainWindow->isTearingDown())
        return;
    // An overlay deleted while busy would otherwise leave the main window's close button hidden.
    if (m_busy) {
        m_busy = false;
        m_mainWindow->btnWindowClose->show();
    }
    // The subclass and its form are already destroyed here. The book entry goes before
    // overlayClosed(), which may replay deferred requests.
    m_mainWindow->m_overlayBook.forget(this);
    m_mainWindow->overlayClosed();
    m_mainWindow->updateWindowBackground();
}

void EditorOverlap::closeEvent(QCloseEvent* event)
{
    // An ignored close event keeps the widget visible and makes close() return false.
    if (m_busy)
        event->ignore();
}

void EditorOverlap::beginBusy()
{
    // Busy is a flag and not a counter: after two beginBusy() calls a single endBusy() ends it.
    if (m_busy)
        return;
    m_busy = true;
    m_mainWindow->btnWindowClose->hide();
}

void EditorOverlap::endBusy()
{
    if (!m_busy)
        return;
    m_busy = false;
    m_mainWindow->btnWindowClose->show();
}

void EditorOverlap::adoptForm()
{
    fixPixelFonts(this);
    installFilterRecursively(m_mainWindow, this);
}

QAction* EditorOverlap::newShortcut(const QString& keyText)
{
    auto* action = new QAction(this);
    action->setShortcut(QKeySequence(keyText));
    // An action's shortcut takes effect only once the action has been added to a widget.
    addAction(action);
    m_shortcuts.append(action);
    return action;
}

int EditorOverlap::readPortChoice(QStringList* names)
{
    m_mainWindow->buildPortList();
    *names = m_mainWindow->portNameList();
    const int index = m_mainWindow->portChoice();
    // A choice outside the list falls back to 0: with five names, both -1 and 5 give 0.
    return index >= 0 && index < names->size() ? index : 0;
}

void EditorOverlap::showPortName(CText* text, const QString& name)
{
    // A chosen keyboard that is away: its name greyed, yet readable.
    QPalette palette = text->palette();
    palette.setColor(QPalette::Disabled, QPalette::Text, CorvaneStyle::awayText());
    text->setPalette(palette);
    text->setText(name);
    text->setEnabled(!m_mainWindow->isPortAbsent(name));
    // The field follows the keyboard going and coming back while the
    // overlay is open.
    if (!m_portNameText) {
        m_portNameText = text;
        // The name is read from the field at each change, so a port chosen later is followed
        // without a new connection. The guarded pointer turns null if the field is deleted first.
        connect(m_mainWindow, &EditorMainWindow::keyboardPresenceChanged, this, [this] {
            if (m_portNameText)
                m_portNameText->setEnabled(!m_mainWindow->isPortAbsent(m_portNameText->text()));
        });
    }
}

void EditorOverlap::enableShortcut()
{
    for (QAction* action : qAsConst(m_shortcuts))
        action->setEnabled(true);
}

void EditorOverlap::disableShortcut()
{
    for (QAction* action : qAsConst(m_shortcuts))
        action->setEnabled(false);
}

void EditorOverlap::animateButtonClick(QAbstractButton* button)
{
    // A null button is accepted, as a reset question has none until its answers are connected.
    if (button)
        button->animateClick(AnimatedClickMs);
}

int EditorOverlap::choosePortPopup(const QStringList& names, const QPoint& anchor)
{
    QList<int> away;
    for (int i = 0; i < names.size(); ++i) {
        if (m_mainWindow->isPortAbsent(names.at(i)))
            away.append(i);
    }
    return choosePopup(names, anchor, away);
}

int EditorOverlap::choosePopup(const QStringList& entries, const QPoint& anchor, const QList<int>& awayEntries)
{
    auto* menu = new QMenu(this);
    menu->setFont(m_mainWindow->font());
    menu->setFixedWidth(PopupWidth);

    const QFontMetrics metrics(menu->font());
    QList<QAction*> actions;
    // Each entry is copied, so the padding never reaches the caller's list; callers look the name
    // up by the returned index.
    for (QString text : entries) {
        // Stops before the width reaches 230. With blanks of 4 pixels, a text of 100 grows to 228,
        // since one more would give 232. A text that is already wide enough stays as it is.
        while (metrics.horizontalAdvance(text + QLatin1Char(' ')) < PopupPaddedWidth)
            text += QLatin1Char(' ');
        actions.append(menu->addAction(text));
        CorvaneStyle::setAwayEntry(actions.last(), awayEntries.contains(actions.size() - 1));
    }

    QPoint at = mapToGlobal(anchor);
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen->geometry();
    // right() is the last pixel inside the screen, hence the 1. On a screen spanning 0 to 1919, x
    // = 1700 would reach 1970, so x becomes 1650 and the reach ends exactly at 1920.
    if (at.x() + PopupReach > area.right() + 1)
        at.setX(area.right() - (PopupReach - 1));
    const int height = menu->sizeHint().height();
    // The same for the lower edge: with bottom() 1079 and a height of 200, y = 950 becomes 880.
    if (at.y() + height > area.bottom() + 1)
        at.setY(area.bottom() - height + 1);
    menu->move(at);

    QAction* chosen = menu->exec();
    // Finding the action instead of its text keeps entries with equal names apart.
    return chosen ? actions.indexOf(chosen) : -1;
}

// --- Activity stripe ----------------------------------------------------------

ActivityStripe::ActivityStripe() : m_image(QString::fromLatin1(StripeImage)) {}

void ActivityStripe::start(QObject* owner)
{
    m_step = 0;
    // The owner's timerEvent has to compare the id with timerId() and call tick(); nothing moves
    // otherwise.
    m_timer.start(StripeIntervalMs, owner);
}

void ActivityStripe::stop()
{
    m_timer.stop();
}

void ActivityStripe::tick(QLabel* label)
{
    // At step 0 only the picture's last 7 pixels show. A picture 100 wide starts at x = -93; in a
    // label 200 wide the last frame is at x = 194, because 194 + 7 is no longer below 200.
    const int x = StripeStepPixels * (m_step + 1) - m_image.width();
    QPixmap frame(label->size());
    frame.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the frame is handed to the label.
        QPainter painter(&frame);
        painter.drawPixmap(x, 0, m_image);
    }
    label->setPixmap(frame);
    if (x + StripeStepPixels < label->width())
        ++m_step;
    else
        m_step = 0;
}
