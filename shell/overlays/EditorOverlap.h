#pragma once

#include "widgets/CFrame.h"

#include <QAction>
#include <QBasicTimer>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

class CText;
class EditorMainWindow;
class QAbstractButton;
class QCloseEvent;
class QLabel;
class RemoteMemAPI;

// Base of every dialog of the editor: a frame that lies over the pages inside
// the main window (never a window of its own) and swallows the mouse, so
// nothing under it can be clicked. Its life is reported to the main window,
// which counts the open overlays, disables the menu bar meanwhile and replays
// the requests it deferred when the last one goes.
//
// A busy overlay refuses to close and hides the main window's close button.
class EditorOverlap : public CFrame {
    Q_OBJECT

public:
    explicit EditorOverlap(EditorMainWindow* mainWindow);
    ~EditorOverlap() override;

    bool isBusy() const { return m_busy; }
    void beginBusy();
    void endBusy();
    QList<QAction*> shortcutActions() const { return m_shortcuts; }

protected:
    void closeEvent(QCloseEvent* event) override;

    // After the form is built: the pixel fonts, and the main window's key
    // filter (no Tab navigation) on every widget of the overlay.
    void adoptForm();
    // A key of the overlay ("Return", "Enter", "Escape", "Y", "N") that
    // calls one of its slots.
    template <typename Overlay, typename Result> void addShortcut(const QString& keyText, Result (Overlay::*slot)())
    {
        connect(newShortcut(keyText), &QAction::triggered, static_cast<Overlay*>(this), slot);
    }
    // The keys of the yes-or-no questions: Enter, Return and Y answer yes,
    // N no, Escape presses the close box.
    template <typename Overlay>
    void addAnswerKeys(void (Overlay::*yesSlot)(), void (Overlay::*noSlot)(), void (Overlay::*closeSlot)())
    {
        addShortcut(QStringLiteral("Return"), yesSlot);
        addShortcut(QStringLiteral("Enter"), yesSlot);
        addShortcut(QStringLiteral("Y"), yesSlot);
        addShortcut(QStringLiteral("N"), noSlot);
        addShortcut(QStringLiteral("Escape"), closeSlot);
    }
    // The main window's keyboard list, read afresh, and its current choice
    // (0, "Not Assigned", when that is not in the list).
    int readPortChoice(QStringList* names);
    // A port choice's name; a chosen keyboard that is away is shown in the
    // text's disabled colours, a readable grey. The first text shown this
    // way follows the keyboard going away and coming back.
    void showPortName(CText* text, const QString& name);
    // The button looks pressed for 100 ms and then clicks, so that a key acts
    // exactly like a click.
    void animateButtonClick(QAbstractButton* button);
    // A pull-down list below anchor (overlay coordinates); the index of the
    // chosen entry, or -1 when the menu was dismissed. The entries at the
    // indexes of awayEntries show greyed (they can still be chosen).
    int choosePopup(const QStringList& entries, const QPoint& anchor, const QList<int>& awayEntries = {});
    // The same over the keyboard choices: a chosen keyboard that is away
    // shows greyed, as it is now.
    int choosePortPopup(const QStringList& names, const QPoint& anchor);

    EditorMainWindow* m_mainWindow;
    RemoteMemAPI* m_memApi;

protected slots:
    void enableShortcut();
    void disableShortcut();

private:
    // A new action of the overlay for that key, kept among its
    // shortcuts.
    QAction* newShortcut(const QString& keyText);

    bool m_busy = false;
    QList<QAction*> m_shortcuts;
    QPointer<CText> m_portNameText;
};

// The moving stripe of the synchronisation and scan overlays: the stripe
// picture slides in from the label's left edge, 7 pixels every 50 ms, and
// starts again once its left edge is within 7 pixels of the label's end.
class ActivityStripe {
public:
    ActivityStripe();
    // Step 0 and the 50 ms timer, delivered to owner's timerEvent.
    void start(QObject* owner);
    void stop();
    bool isRunning() const { return m_timer.isActive(); }
    int timerId() const { return m_timer.timerId(); }
    // One step, drawn into the label.
    void tick(QLabel* label);
    int currentStep() const { return m_step; }

private:
    QPixmap m_image;
    int m_step = 0;
    QBasicTimer m_timer;
};
