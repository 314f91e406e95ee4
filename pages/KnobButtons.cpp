// The knob buttons of the template page: double click and Return open the
// fitting picker, a knob dragged onto another knob exchanges the two (or,
// with Ctrl, copies its settings), and a knob travels through the clipboard
// as the knob document under the knob MIME type.
#include "EditorTemplate.h"

#include "PageHost.h"

#include "ui/AppDefinitions.h"
#include "ui/FlashFrame.h"

#include "memory/BankFile.h"
#include "memory/BankFileKeys.h"
#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDomDocument>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The knob element of a knob document, or a null element for anything else:
// data that does not parse (or is beyond what a knob could need), another
// document type, or another root element. Clipboard and drag data come from
// outside the program, so nothing else is ever read.
QDomElement knobElement(const QMimeData* data)
{
    // Accepts null, so callers can pass on whatever the clipboard or an event gives them. The
    // format test comes first and spares foreign data the parsing.
    if (!data || !data->hasFormat(KnobClipboardDocument::MimeType))
        return QDomElement();
    QDomDocument document;
    QString errorText;
    int errorLine = 0;
    if (!BankFile::parseDocument(data->data(KnobClipboardDocument::MimeType), &document, &errorText, &errorLine))
        return QDomElement();
    const QDomElement element = document.documentElement();
    // Both the document type and the root tag must match. Parsing alone would also let other
    // well-formed documents through.
    if (document.doctype().name() != KnobClipboardDocument::DocType || element.tagName() != BankFileKeys::DefaultKnob)
        return QDomElement();
    return element;
}

} // namespace

// --- Knob document ------------------------------------------------------------

QMimeData* EditorTemplate::knobMimeData(int knob) const
{
    return KnobClipboardDocument::mimeData(*m_api, currentTemplateNumber(), knob);
}

bool EditorTemplate::pasteKnob(const QMimeData* data, int knob)
{
    const QDomElement element = knobElement(data);
    if (element.isNull())
        return false;
    // The target is the `knob` argument; the number stored in the document only tells a drop where
    // the data came from.
    return BankFile::readKnob(*m_api, element, 0, currentTemplateNumber(), knob);
}

int EditorTemplate::mimeKnobNumber(const QMimeData* data)
{
    const QDomElement element = knobElement(data);
    if (element.isNull() || !element.hasAttribute(KnobClipboardDocument::NumberAttribute))
        return -1;
    const int number = element.attribute(KnobClipboardDocument::NumberAttribute).toInt();
    // Range check before the number is used as an index: 11 passes, 12 and -3 give -1. The drop
    // code hands the result to exchangeKnobs without testing its upper end again.
    return number >= 0 && number < MemAddress::KnobCount ? number : -1;
}

// --- Clipboard ------------------------------------------------------------------

bool EditorTemplate::canPaste() const
{
    // Tests the format only and does not parse, which keeps it cheap enough for enabling a menu
    // entry. pasteKnob still makes the full check.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasFormat(KnobClipboardDocument::MimeType);
}

void EditorTemplate::copyToClipboard()
{
    flashKnob(m_currentKnob);
    // The clipboard takes ownership of the new mime data, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(knobMimeData(m_currentKnob));
}

void EditorTemplate::pasteFromClipboard()
{
    flashKnob(m_currentKnob);
    pasteKnob(QApplication::clipboard()->mimeData(), m_currentKnob);
}

void EditorTemplate::flashKnob(int knob)
{
    // One pixel larger on each side, so a frame of 60 by 20 flashes as 62 by 22. The geometry is
    // valid for hidden frames too, which matters because only the current knob's frame is visible.
    flashWidget(frameLCD, m_knobFrames[knob]->geometry().adjusted(-1, -1, 1, 1));
}

// --- Event filter -----------------------------------------------------------------

int EditorTemplate::knobOfButton(QObject* object) const
{
    for (int k = 0; k < m_knobButtons.size(); ++k) {
        if (m_knobButtons[k] == object)
            return k;
    }
    return -1;
}

bool EditorTemplate::eventFilter(QObject* watched, QEvent* event)
{
    // While the page is hidden, no event counts as a knob event and everything goes to the base
    // class.
    const int knob = isVisible() ? knobOfButton(watched) : -1;
    if (knob >= 0 && knobButtonEvent(knob, event))
        return true;
    return CFrame::eventFilter(watched, event);
}

// Returning true consumes the event, so the button itself never sees it; false lets the button
// react as usual.
bool EditorTemplate::knobButtonEvent(int knob, QEvent* event)
{
    CRadioButton* button = m_knobButtons[knob];
    // Asked only by the events that need it: the filter sees every event of the buttons.
    const auto remoteMode = [this] { return intParameter(MemAddress::ControlType) == 0 && !isOtherDaw(); };
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            m_pressPoint = mouse->pos();
        // The press is only noted. The button must still receive it to become checked, which is
        // what selects the knob.
        return false;
    }
    case QEvent::MouseButtonDblClick:
        if (remoteMode())
            popupRemoteControlParameter(button, QPoint(0, 0));
        else
            popupCCNumberAndDisplayName(button, QPoint(0, 0));
        return true;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return opens a picker only in remote mode and with no overlay open; otherwise the key
        // goes on to the button.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && remoteMode() && m_host->overlayCount() == 0) {
            popupRemoteControlParameter(button, QPoint(0, 0));
            return true;
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The distance is the sum of both axes: with a start distance of 10, a move by 6 and 3 is
        // still a click, while 6 and 4 starts the drag.
        if (!(mouse->buttons() & Qt::LeftButton)
            || (mouse->pos() - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
            return false;
        startKnobDrag(knob);
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases. A knob is
        // refused as a target for itself.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const int source = mimeKnobNumber(drag->mimeData());
        if (source >= 0 && source != knob) {
            drag->setDropAction(drag->keyboardModifiers() & Qt::ControlModifier ? Qt::CopyAction : Qt::MoveAction);
            drag->accept(button->rect());
        } else {
            drag->ignore(button->rect());
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const int source = mimeKnobNumber(drop->mimeData());
        if (source < 0 || source == knob)
            return false;
        // With Ctrl the values come from the dragged document. Without it the document supplies
        // only the source index, and the two knobs are exchanged in the current template.
        if (drop->keyboardModifiers() & Qt::ControlModifier) {
            pasteKnob(drop->mimeData(), knob);
            flashKnob(knob);
        } else {
            const int templ = currentTemplateNumber();
            m_api->exchangeKnobs(0, templ, source, 0, templ, knob);
            flashKnob(source);
            flashKnob(knob);
        }
        drop->acceptProposedAction();
        // Selects the knob that received the data.
        button->click();
        return true;
    }
    case QEvent::ContextMenu:
        // The menu's commands carry no knob number and act on the current knob, so the clicked one
        // has to be selected before the menu opens.
        button->click();
        showKnobMenu(knob, static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    default:
        return false;
    }
}

void EditorTemplate::startKnobDrag(int knob)
{
    CText* cell = m_knobTexts[knob];
    // With an alpha channel of its own, whatever format the file has.
    QImage picture
        = QImage(QStringLiteral(":/images/t73q_lcd_panel.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Without the picture from the resources, a white image of the frame's size takes its place,
    // so there is always something to paint on.
    if (picture.isNull()) {
        picture = QImage(m_knobFrames[knob]->size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
    }
    {
        // The extra block ends the painter before the image is converted to a pixmap below.
        QPainter painter(&picture);
        painter.setFont(cell->font());
        painter.setPen(cell->palette().color(QPalette::Text));
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.drawText(picture.rect(), Qt::AlignCenter, cell->text());
        // Shown at 192/255 opacity.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(picture.rect(), QColor(0, 0, 0, 192));
    }
    auto* drag = new QDrag(this);
    // The drag object takes ownership of the mime data.
    drag->setMimeData(knobMimeData(knob));
    drag->setPixmap(QPixmap::fromImage(picture));
    // Moves the press point from button to picture coordinates. With a press at (5, 4), the button
    // at (100, 40) and the frame at (98, 38), the hot spot is (7, 6), so the picture does not jump
    // under the pointer.
    drag->setHotSpot(m_pressPoint + m_knobButtons[knob]->pos() - m_knobFrames[knob]->pos());
    // Returns when the drag is over. The result is not needed, because the Drop case of the target
    // button has already changed the memory.
    drag->exec(Qt::CopyAction | Qt::MoveAction);
}

void EditorTemplate::showKnobMenu(int knob, const QPoint& globalPos)
{
    Q_UNUSED(knob);
    QMenu menu(this);
    menu.setFont(font());
    QAction* copy = menu.addAction(AppDefinitions::EditCopyText);
    copy->setShortcut(AppDefinitions::EditCopyShortcut);
    QAction* paste = menu.addAction(AppDefinitions::EditPasteText);
    paste->setShortcut(AppDefinitions::EditPasteShortcut);
    paste->setEnabled(canPaste());
    // The host's Edit commands do the work, as from the Edit menu.
    connect(copy, &QAction::triggered, this, [this] { m_host->editCopy(); });
    connect(paste, &QAction::triggered, this, [this] { m_host->editPaste(); });
    // Blocks until the menu closes, so the menu can live on the stack and its connections end with
    // it.
    menu.exec(globalPos);
}
