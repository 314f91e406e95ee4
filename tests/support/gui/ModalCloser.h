#pragma once

#include <QList>
#include <QMessageBox>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;

namespace guitest {

// Answers every modal dialog that opens while it lives, so that no test
// waits for a user: polls every 10 ms, keeps each dialog's texts and
// answers it. A message box gets the answer queued with answerNext, else
// its default button (its first button when it has none); any other dialog
// is rejected, any other modal widget closed.
class ModalCloser {
public:
    ModalCloser();
    ~ModalCloser();
    ModalCloser(const ModalCloser&) = delete;
    ModalCloser& operator=(const ModalCloser&) = delete;

    // The next message box not answered yet is answered with `button`; a
    // box without that button, or a dialog that is no message box, fails
    // the test. Answers are used in the order they were queued.
    void answerNext(QMessageBox::StandardButton button);

    // Each modal widget is handed to `look` before it is answered, while it
    // runs its own event loop (its layout done, shown as the user sees it):
    // a test may type into it and grab it there.
    void lookAtEach(std::function<void(QWidget*)> look) { m_look = std::move(look); }

    // Per dialog answered, in order: the message box's text (the window
    // title of any other dialog) ...
    QStringList texts() const { return m_texts; }
    // ... and its window title.
    QStringList titles() const { return m_titles; }

private:
    void answer();

    std::unique_ptr<QTimer> m_timer;
    std::function<void(QWidget*)> m_look;
    QList<QMessageBox::StandardButton> m_answers;
    QStringList m_texts;
    QStringList m_titles;
};

} // namespace guitest
