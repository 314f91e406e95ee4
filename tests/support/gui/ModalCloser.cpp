/*
 * Answers modal dialogs from a timer, so that a test can go on although its own call is blocked
 * inside one. Tests queue buttons with answerNext; a tick that finds a modal widget records its
 * text and title and then ends it. Message boxes use up queued answers in order, while other
 * dialogs are rejected or closed.
 */
#include "tests/support/gui/ModalCloser.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace guitest {

ModalCloser::ModalCloser() : m_timer(std::make_unique<QTimer>())
{
    // A modal dialog runs its own event loop, so these ticks still arrive while the test's call
    // waits. The timer belongs to this object, so the captured pointer cannot outlive it.
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { answer(); });
    m_timer->start(10);
}

ModalCloser::~ModalCloser() = default;

void ModalCloser::answerNext(QMessageBox::StandardButton button)
{
    m_answers.append(button);
}

void ModalCloser::answer()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    if (m_look) {
        m_look(modal);
        // It may have ended it.
        if (QApplication::activeModalWidget() != modal)
            return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        m_texts.append(box->text());
        m_titles.append(box->windowTitle());
        QAbstractButton* button = nullptr;
        if (!m_answers.isEmpty()) {
            // The answer is used up even if the box lacks that button. The failure is recorded and
            // the default button, or else the first, still ends the box.
            const QMessageBox::StandardButton wanted = m_answers.takeFirst();
            button = box->button(wanted);
            if (!button)
                ADD_FAILURE() << "the box \"" << box->text().toStdString() << "\" has no button " << int(wanted);
        }
        if (!button)
            button = box->defaultButton();
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().first();
        if (button)
            button->click();
        else
            box->done(0);
        return;
    }
    // The queued answer is dropped, so that it does not go to a later message box.
    if (!m_answers.isEmpty()) {
        m_answers.removeFirst();
        ADD_FAILURE() << "a message box was awaited, \"" << modal->windowTitle().toStdString() << "\" opened";
    }
    m_texts.append(modal->windowTitle());
    m_titles.append(modal->windowTitle());
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

} // namespace guitest
