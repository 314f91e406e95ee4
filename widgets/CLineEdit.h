#pragma once

#include "widgets/MemProxy.h"

#include <QLineEdit>
#include <QPointer>

class QValidator;

// A frameless text field bound to a text parameter with an explicit edit:
// the edit opens when the field takes the focus; the text reaches the
// memory only when the edit is accepted; an aborted edit restores the text.
// Showing the memory's text never writes it back, and it is shown whole even
// where it is longer than the field's length, which limits only what the
// user types or pastes.
class CLineEdit : public QLineEdit, public MemProxy {
    Q_OBJECT
    Q_PROPERTY(QString validatorRegExp READ validatorRegExp WRITE setValidatorRegExp)
    Q_PROPERTY(bool endTrim READ endTrim WRITE setEndTrim)
    Q_PROPERTY(QString namedAddress READ namedAddress WRITE setNamedAddress)
    Q_PROPERTY(int maxLength READ maxLength WRITE setMaxLength)

public:
    explicit CLineEdit(QWidget* parent = nullptr);
    ~CLineEdit() override;

    QString validatorRegExp() const { return m_validatorRegExp; }
    void setValidatorRegExp(const QString& pattern);
    bool endTrim() const { return m_endTrim; }
    void setEndTrim(bool endTrim) { m_endTrim = endTrim; }

    // The field's length: the most characters the user can make the text by
    // typing or pasting. A longer text from the memory is shown whole and
    // can be shortened, never lengthened. (These hide QLineEdit's own, which
    // the field sets itself; set the length through this class.)
    int maxLength() const { return m_typingLimit; }
    void setMaxLength(int length);

    bool isEditing() const { return m_editing; }
    // The text an abort returns to.
    QString textBeforeEdit() const { return m_textBeforeEdit; }

    void bindController() override;
    void refreshFromMemory() override;

signals:
    void started();
    void accepted();
    void aborted();

public slots:
    void accept();
    void abort();

private slots:
    void updateText();

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Shows the memory's text (or the text an edit began with) without
    // writing it anywhere.
    void showText(const QString& text);
    // Lets the field hold the text it has and no more than that or the
    // field's length, whichever is more; the cursor and selection stay.
    // Called before each input, so that what the user adds never goes beyond
    // the field's length, while a longer text shown keeps all it has.
    void fitToText();
    void setFieldLength(int length);

    QString m_validatorRegExp;
    bool m_endTrim = false;
    QPointer<QValidator> m_validator;
    bool m_editing = false;
    QString m_textBeforeEdit;
    int m_typingLimit;
    // The text being set is the memory's: no write.
    bool m_showing = false;
    // A font set before the field was polished, not yet laid out.
    bool m_fontPending = false;
};
