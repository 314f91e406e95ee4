#include "widgets/CLineEdit.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QRegExp>
#include <QRegExpValidator>

CLineEdit::CLineEdit(QWidget* parent) : QLineEdit(parent), m_typingLimit(QLineEdit::maxLength())
{
    setFocusPolicy(Qt::ClickFocus);
    setFrame(false);
    connect(this, &QLineEdit::editingFinished, this, &CLineEdit::accept);
    connect(this, &QLineEdit::returnPressed, this, &CLineEdit::accept);
    connect(this, &QLineEdit::textChanged, this, &CLineEdit::updateText);
}

CLineEdit::~CLineEdit() = default;

void CLineEdit::setValidatorRegExp(const QString& pattern)
{
    m_validatorRegExp = pattern;
    delete m_validator.data();
    if (!pattern.isEmpty())
        m_validator = new QRegExpValidator(QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp), this);
    setValidator(m_validator);
}

void CLineEdit::setMaxLength(int length)
{
    m_typingLimit = length;
    // The text shown stays whole.
    setFieldLength(qMax(length, text().size()));
}

void CLineEdit::setFieldLength(int length)
{
    if (QLineEdit::maxLength() == length)
        return;
    // A new length puts the cursor at the end and drops the selection.
    const int cursor = cursorPosition();
    const int selectionStart = hasSelectedText() ? QLineEdit::selectionStart() : -1;
    const int selectionLength = selectedText().size();
    QLineEdit::setMaxLength(length);
    if (selectionStart < 0)
        setCursorPosition(cursor);
    else if (cursor == selectionStart)
        setSelection(selectionStart + selectionLength, -selectionLength);
    else
        setSelection(selectionStart, selectionLength);
}

void CLineEdit::fitToText()
{
    setFieldLength(qMax(m_typingLimit, text().size()));
}

void CLineEdit::showText(const QString& text)
{
    const bool outer = m_showing;
    m_showing = true;
    setFieldLength(qMax(m_typingLimit, text.size()));
    setText(text);
    m_showing = outer;
}

void CLineEdit::bindController()
{
    bindAndRefresh();
}

void CLineEdit::refreshFromMemory()
{
    if (!isActive())
        return;
    const QString current = stringValue();
    // The memory moved on during an open edit (another template, or the
    // keyboard renamed it): an abort returns to the new value, never writes
    // the old text into the new address.
    if (m_editing)
        m_textBeforeEdit = current;
    showText(current);
}

void CLineEdit::accept()
{
    if (!m_editing)
        return;
    m_editing = false;
    if (m_endTrim)
        setText(text().remove(QRegExp(QStringLiteral("[ \t]+$"))));
    MemProxy::setStringValue(text());
    clearFocus();
    emit accepted();
}

void CLineEdit::abort()
{
    if (!m_editing)
        return;
    m_editing = false;
    clearFocus();
    showText(m_textBeforeEdit);
    emit aborted();
}

void CLineEdit::updateText()
{
    // A program's text outside an edit is written through; the memory's own
    // text, shown, is not: written back it could only come out changed.
    if (!m_editing && !m_showing)
        MemProxy::setStringValue(text());
}

bool CLineEdit::event(QEvent* event)
{
    if (event->type() == QEvent::Polish && m_fontPending) {
        m_fontPending = false;
        QEvent fontChange(QEvent::FontChange);
        QLineEdit::changeEvent(&fontChange);
    }
    return QLineEdit::event(event);
}

void CLineEdit::changeEvent(QEvent* event)
{
    // A form sets the fonts of a field and of its parents one after another
    // while it is built, and the editor then turns them into its pixel
    // fonts. Laying the text out for each of them would load every one of
    // those fonts, each a costly look-up: until the field is polished
    // (before it is first shown or measured), only the last one counts.
    if (event->type() == QEvent::FontChange && !testAttribute(Qt::WA_WState_Polished)) {
        m_fontPending = true;
        QWidget::changeEvent(event);
        return;
    }
    QLineEdit::changeEvent(event);
}

void CLineEdit::focusInEvent(QFocusEvent* event)
{
    if (!m_editing) {
        m_editing = true;
        m_textBeforeEdit = text();
        emit started();
    }
    QLineEdit::focusInEvent(event);
}

void CLineEdit::focusOutEvent(QFocusEvent* event)
{
    if (m_editing && !hasAcceptableInput())
        abort();
    QLineEdit::focusOutEvent(event);
}

void CLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        abort();
    } else {
        fitToText();
        QLineEdit::keyPressEvent(event);
    }
    // No key reaches the parent.
    event->accept();
}

void CLineEdit::inputMethodEvent(QInputMethodEvent* event)
{
    fitToText();
    QLineEdit::inputMethodEvent(event);
}

void CLineEdit::dropEvent(QDropEvent* event)
{
    fitToText();
    QLineEdit::dropEvent(event);
}

void CLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // Its Paste, too, adds no more than the field's length.
    fitToText();
    // The standard menu; Qt 5 adds no Unicode control character submenu.
    QMenu* menu = createStandardContextMenu();
    menu->setFont(window()->font());
    menu->exec(event->globalPos());
    delete menu;
}
