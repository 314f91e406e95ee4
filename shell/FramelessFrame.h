#pragma once

// The main window's own frame in place of the system's: moving the window
// by dragging its background and keeping a dragged window reachable on some
// screen, staying on top of other windows, the re-show after a restore from
// the minimised state, and the two window sizes with their backgrounds and
// shrink toggle. GUI thread only.

#include "EditorSettings.h"

#include <QPoint>

class EditorMainWindow;
class QMouseEvent;
class QWindowStateChangeEvent;

class FramelessFrame {
public:
    explicit FramelessFrame(EditorMainWindow& window) : m_window(window) {}

    // Takes the stored shrink and stay-on-top states (the stay-on-top button
    // shows the latter) and moves the window to the stored position, kept
    // reachable in the primary work area. The shrunk size itself waits for
    // the first updateBackground.
    void restore(const EditorSettings::WindowState& stored);

    // --- Staying on top -------------------------------------------------------
    bool staysOnTop() const { return m_keepOnTop; }
    // The stay-on-top button was toggled; the focus leaves the button.
    void setStaysOnTop(bool on);
    // Applies the state to the native window.
    void applyStaysOnTop();
    // Brings the window in front of the others (unless it stays on top).
    void raiseToFront();
    // After every show a window on top is put on top again.
    void shown();
    // A window that stays on top would hide a message box: it steps back
    // while the box is open. stepBack tells whether it did; comeBack after
    // the box puts it on top again.
    bool stepBack();
    void comeBack();

    // --- Size and background ----------------------------------------------------
    bool isShrunk() const { return m_shrunk; }
    // The shrink toggle was clicked; updateBackground shows the new size.
    void toggleShrunk() { m_shrunk = !m_shrunk; }
    // Size, background and shrink toggle: the full size (toggle hidden)
    // when full is asked for (an overlay is open or the library page is
    // shown), else the shrunk or the normal size.
    void updateBackground(bool full);
    // A window restored from the minimised state is shown afresh as a whole.
    void stateChanged(const QWindowStateChangeEvent& change);

    // --- Dragging -----------------------------------------------------------------
    void mousePress(const QMouseEvent& event);
    void mouseMove(const QMouseEvent& event);
    // At the end of a drag (and at any left-button release) a window that no
    // work area can reach by its title strip is pulled back into the work
    // area nearest to the cursor.
    void mouseRelease(const QMouseEvent& event);

private:
    void setTopmost(bool on);

    EditorMainWindow& m_window;
    bool m_keepOnTop = false;
    bool m_shrunk = false;
    bool m_dragging = false;
    // The cursor position minus the window position at the drag's start.
    QPoint m_dragOffset;
};
