#pragma once

#include "EditorOverlap.h"

#include <functional>

class QAbstractButton;

// What the three reset questions share: OK closes the question and then runs
// the main window's reset; Cancel only closes. Their messages are lettered
// into their pictures.
class ResetQuestion : public EditorOverlap {
    Q_OBJECT

public:
    // The main window's reset that OK runs.
    using Apply = std::function<void()>;

public slots:
    void selectOk();
    void emulateOKPressing();
    void emulateCancelPressing();

protected:
    ResetQuestion(EditorMainWindow* mainWindow, Apply apply);
    // After the form: the answers and the keys.
    void connectAnswers(QAbstractButton* ok, QAbstractButton* cancel);

private:
    Apply m_apply;
    QAbstractButton* m_okButton = nullptr;
    QAbstractButton* m_cancelButton = nullptr;
};
