// The library page's transfers between rows: the template document of the
// clipboard and of drags, Copy and Paste, dragging rows out of either list
// onto the bank list with auto-scroll at its edges, and the bank list's
// context menu. Every transfer takes the template from the memory at the
// moment it lands; the document only says which row of which list.
#include "EditorLibrary.h"

#include "PageHost.h"

#include "ui/AppDefinitions.h"
#include "ui/InterfaceUtilities.h"

#include "memory/BankFile.h"
#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimerEvent>

namespace {

// The time between two scroll steps, so a pointer resting at an edge scrolls about ten steps a
// second.
const int AutoScrollIntervalMs = 100;
const int DragPixmapAlpha = 192;

QByteArray templateDocument(const QMimeData* data)
{
    // A null object gives the same empty array as one without this format, so callers need not
    // test for null first.
    return data ? data->data(AppDefinitions::TemplateMimeType) : QByteArray();
}

} // namespace

// --- Template documents ------------------------------------------------------

QMimeData* EditorLibrary::templateMimeData(int row) const
{
    // The area follows m_bankSelected and not an argument, so the flag must match the list that
    // the row was taken from.
    return TemplateClipboardDocument::mimeData(*m_api,
                                               m_bankSelected ? MemAddress::LibraryArea : MemAddress::ImportArea, row);
}

int EditorLibrary::mimeTemplateNumber(const QMimeData* data)
{
    return TemplateClipboardDocument::number(templateDocument(data));
}

int EditorLibrary::mimeBankNumber(const QMimeData* data)
{
    return TemplateClipboardDocument::bankNumber(templateDocument(data));
}

bool EditorLibrary::templateSource(const QMimeData* data, int* area, int* row)
{
    // A document from elsewhere could name any area (the edit buffer, the
    // backups) or any index: only the library's own two lists are sources.
    *area = mimeBankNumber(data);
    *row = mimeTemplateNumber(data);
    return (*area == MemAddress::LibraryArea || *area == MemAddress::ImportArea) && *row >= 0
        && *row < MemAddress::TemplateCount;
}

// --- Copy and paste ------------------------------------------------------------

void EditorLibrary::copyToClipboard()
{
    const int row = listTemplate->value();
    // The row flashes before the document is examined, so it flashes also when nothing can be
    // pasted.
    flashRow(row);
    QApplication::clipboard()->setMimeData(templateMimeData(row));
}

void EditorLibrary::pasteFromClipboard()
{
    const int row = listTemplate->value();
    flashRow(row);
    int sourceArea = -1;
    int sourceRow = -1;
    if (!templateSource(QApplication::clipboard()->mimeData(), &sourceArea, &sourceRow))
        return;
    m_api->copyTemplate(sourceArea, sourceRow, m_bankSelected ? MemAddress::LibraryArea : MemAddress::ImportArea, row);
}

// --- Event filter of both lists ---------------------------------------------------

bool EditorLibrary::eventFilter(QObject* watched, QEvent* event)
{
    // An object of another type casts to null and goes to the base class, as do events that arrive
    // while the page is hidden.
    auto* list = qobject_cast<CListView*>(watched);
    if ((list != listTemplate && list != listImport) || !isVisible())
        return CFrame::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Kept in the list's coordinates for listMouseMove. The press itself is passed on, so the
        // list still handles it as usual.
        if (mouse->button() == Qt::LeftButton)
            m_dragStart = mouse->pos();
        return false;
    }
    case QEvent::MouseMove:
        return listMouseMove(list, static_cast<QMouseEvent*>(event));
    case QEvent::DragEnter:
    case QEvent::DragMove:
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases. For the
        // import list the answer is false and the event stays with that list.
        return list == listTemplate && dragOverBankList(static_cast<QDragMoveEvent*>(event));
    case QEvent::DragLeave:
        // Without this the timer would go on scrolling after the pointer has left the list.
        stopAutoScroll();
        return false;
    case QEvent::Drop:
        return list == listTemplate && dropOnBankList(static_cast<QDropEvent*>(event));
    case QEvent::ContextMenu:
        return list == listTemplate && bankListContextMenu(static_cast<QContextMenuEvent*>(event));
    default:
        return false;
    }
}

// --- Dragging rows out ------------------------------------------------------------

bool EditorLibrary::listMouseMove(CListView* list, QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return false;
    // A short movement still counts as a click. With a start distance of 10, moving by (4, 5)
    // gives 9 and does nothing, while (5, 5) gives 10 and starts the drag.
    if ((event->pos() - m_dragStart).manhattanLength() < QApplication::startDragDistance())
        return false;
    // The row under the press counts, not the one under the pointer now, which may have crossed
    // into a neighbour before the distance was reached.
    const int row = list->rowAt(m_dragStart.y());
    if (row < 0)
        return false;
    // templateMimeData would name the import area for a bank row while the bank is not selected,
    // so such a drag is not started.
    if (list == listTemplate && !m_bankSelected)
        return false;
    startRowDrag(list, row);
    return true;
}

void EditorLibrary::startRowDrag(CListView* list, int row)
{
    // The row as it looks selected, three quarters opaque.
    QPixmap face(list->width(), list->rowHeight());
    face.fill(list->backgroundFocusColor());
    {
        // The inner block ends this painter before face is drawn into the second pixmap.
        QPainter painter(&face);
        QFont font = list->font();
        font.setStyleStrategy(pixelFontStrategy);
        painter.setFont(font);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setPen(list->foregroundFocusColor());
        const int mw = list->itemMarginWidth();
        const int mh = list->itemMarginHeight();
        painter.drawText(face.rect().adjusted(mw, mh, -mw, -mh), Qt::AlignLeft | Qt::AlignBottom,
                         list->itemText(row, 0));
    }
    QPixmap pixmap(face.size());
    // A new pixmap has undefined content. It must start transparent for the opacity below, 192 /
    // 255 or about 0.75, to show in the result.
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setOpacity(DragPixmapAlpha / 255.0);
        painter.drawPixmap(0, 0, face);
    }

    // exec runs an event loop in which the page, the drag's parent, may be destroyed and the drag
    // with it. The pointer is then null and deleteLater is skipped.
    QPointer<QDrag> drag = new QDrag(this);
    drag->setMimeData(templateMimeData(row));
    drag->setPixmap(pixmap);
    // Keeps the picture where the row was grabbed: a press at (30, 47) on a row whose corner is
    // (0, 44) gives the hot spot (30, 3).
    drag->setHotSpot(m_dragStart - list->rowRect(row).topLeft());
    // Import rows offer only a copy. For bank rows the move action stands for the exchange that
    // dropOnBankList makes.
    const Qt::DropActions actions
        = list == listImport ? Qt::DropActions(Qt::CopyAction) : Qt::DropActions(Qt::CopyAction | Qt::MoveAction);
    // The result is not needed: the drop handler has already changed the memory, and no row has to
    // be removed here after a move.
    drag->exec(actions);
    if (drag)
        drag->deleteLater();
}

// --- Dropping on the bank list -------------------------------------------------

bool EditorLibrary::dragOverBankList(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasFormat(AppDefinitions::TemplateMimeType)) {
        // Refused for the whole list area. True keeps the list's own drag handling out of it.
        event->ignore(listTemplate->rect());
        return true;
    }
    const int y = event->pos().y();
    const int margin = listTemplate->marginHeight();
    // The margins are the scroll zones. With a height of 200 and a margin of 4, y from 0 to 3
    // scrolls up and from 196 to 199 scrolls down.
    if (y < margin || y >= listTemplate->height() - margin) {
        startAutoScroll(y < margin ? 0 : 1);
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        return true;
    }
    stopAutoScroll();

    const int target = listTemplate->rowAt(y);
    const QRect rect = listTemplate->rowRect(target);
    // rowAt looks at y alone, so a pointer beside the row's rectangle is turned away here, as is
    // one below the last row.
    if (target < 0 || !rect.contains(event->pos())) {
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        return true;
    }
    int area = -1;
    int row = -1;
    Qt::DropAction action = Qt::IgnoreAction;
    // A bank row over itself offers no action, but the same row number from the import list is a
    // different template and may be dropped.
    if (templateSource(event->mimeData(), &area, &row) && !(area == MemAddress::LibraryArea && row == target)) {
        action = (event->keyboardModifiers() & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction;
        // A copy-only drag (from the import list) copies.
        if (!(event->possibleActions() & action))
            action = Qt::CopyAction;
    }
    event->setDropAction(action);
    event->accept(rect);
    return true;
}

bool EditorLibrary::dropOnBankList(QDropEvent* event)
{
    // A drop comes without a DragLeave, so a running timer has to be stopped here too.
    stopAutoScroll();
    if (!event->mimeData()->hasFormat(AppDefinitions::TemplateMimeType))
        return false;
    const int target = listTemplate->rowAt(event->pos().y());
    if (target < 0)
        return false;
    int area = -1;
    int row = -1;
    if (!templateSource(event->mimeData(), &area, &row) || (area == MemAddress::LibraryArea && row == target)) {
        // Refused, yet answered with true, so that the list does not try to handle the drop
        // itself.
        event->ignore();
        return true;
    }

    // Ctrl makes no difference here: a row from the import list overwrites the target and stays as
    // it was.
    if (area == MemAddress::ImportArea) {
        listTemplate->setFocus(Qt::OtherFocusReason);
        flashRow(target);
        m_api->copyTemplate(MemAddress::ImportArea, row, MemAddress::LibraryArea, target);
    } else if (event->keyboardModifiers() & Qt::ControlModifier) {
        m_api->copyTemplate(MemAddress::LibraryArea, row, MemAddress::LibraryArea, target);
        flashRow(target);
    } else {
        // Nothing is lost without Ctrl: row 2 dropped on row 7 puts each template in the other's
        // place, and both rows flash because both changed.
        m_api->exchangeTemplates(MemAddress::LibraryArea, row, MemAddress::LibraryArea, target);
        flashRow(row);
        flashRow(target);
    }
    event->acceptProposedAction();
    listTemplate->setValue(target);
    return true;
}

// --- Auto-scroll ------------------------------------------------------------------

void EditorLibrary::startAutoScroll(int direction)
{
    // Set even while the timer runs, so going from one edge to the other turns the scrolling
    // round. 0 is up, anything else down. The timer is not restarted, or steady pointer movement
    // would keep putting off the next step.
    m_autoScrollDirection = direction;
    if (m_autoScrollTimer == 0)
        m_autoScrollTimer = startTimer(AutoScrollIntervalMs);
}

void EditorLibrary::stopAutoScroll()
{
    // 0 means no timer, which makes repeated calls harmless; dragOverBankList calls this on every
    // move between the margins.
    if (m_autoScrollTimer != 0) {
        killTimer(m_autoScrollTimer);
        m_autoScrollTimer = 0;
    }
}

void EditorLibrary::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_autoScrollTimer || m_autoScrollTimer == 0) {
        CFrame::timerEvent(event);
        return;
    }
    // The scroll bar limits the step itself, so ticks at either end of the list change nothing.
    scrollTemplate->triggerAction(m_autoScrollDirection == 0 ? QAbstractSlider::SliderSingleStepSub
                                                             : QAbstractSlider::SliderSingleStepAdd);
}

// --- Context menu of the bank list -----------------------------------------------

bool EditorLibrary::bankListContextMenu(QContextMenuEvent* event)
{
    // A menu opened by key need not have the pointer over the selected row, so the centre of that
    // row is used.
    const QPoint pos = event->reason() == QContextMenuEvent::Keyboard
        ? listTemplate->rowRect(listTemplate->value()).center()
        : event->pos();
    const int row = listTemplate->rowAt(pos.y());
    if (row < 0)
        return false;
    // Selected before the menu opens, because copyToClipboard and pasteFromClipboard work on the
    // list's current value and not on a clicked position.
    listTemplate->setValue(row);

    QMenu menu(this);
    menu.setFont(font());
    QAction* copy = menu.addAction(
        AppDefinitions::EditCopyText, this, [this] { m_host->editCopy(); }, AppDefinitions::EditCopyShortcut);
    copy->setEnabled(m_bankSelected);
    QAction* paste = menu.addAction(
        AppDefinitions::EditPasteText, this, [this] { m_host->editPaste(); }, AppDefinitions::EditPasteShortcut);
    paste->setEnabled(canPaste());
    QAction* initialize
        = menu.addAction(AppDefinitions::EditInitializeText, this, [this] { m_host->editInitialize(); });
    initialize->setEnabled(m_bankSelected);
    // Blocks until the menu closes, so the menu and its actions can live on the stack.
    menu.exec(listTemplate->mapToGlobal(pos));
    return true;
}
