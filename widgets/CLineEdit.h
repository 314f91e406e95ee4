#pragma once

#include "widgets/MemProxy.h"

#include <QLineEdit>
#include <QPointer>

class QValidator;

// A frameless text field bound to a text parameter with an explicit edit:
// the edit opens when the field takes the focus; the text reaches the
// memory only when the edit is accepted; an aborted edit restores the text.
class CLineEdit : public QLineEdit, public MemProxy {
    Q_OBJECT
    Q_PROPERTY(QString validatorRegExp READ validatorRegExp WRITE setValidatorRegExp)
    Q_PROPERTY(bool endTrim READ endTrim WRITE setEndTrim)
    Q_PROPERTY(QString namedAddress READ namedAddress WRITE setNamedAddress)

public:
    explicit CLineEdit(QWidget* parent = nullptr);
    ~CLineEdit() override;

    QString validatorRegExp() const { return m_validatorRegExp; }
    void setValidatorRegExp(const QString& pattern);
    bool endTrim() const { return m_endTrim; }
    void setEndTrim(bool endTrim) { m_endTrim = endTrim; }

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
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString m_validatorRegExp;
    bool m_endTrim = false;
    QPointer<QValidator> m_validator;
    bool m_editing = false;
    QString m_textBeforeEdit;
    // A font set before the field was polished, not yet laid out.
    bool m_fontPending = false;
};
