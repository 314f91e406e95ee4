/*
 * Blocks in a nested event loop until the window's start-up signal or a timer ends it, whichever
 * comes first.
 */
#include "bench/support/WindowStartUp.h"

#include "shell/EditorMainWindow.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

bool waitStartUp(EditorMainWindow* window, int timeoutMs)
{
    if (window->isStartUpComplete())
        return true;
    QEventLoop loop;
    QObject::connect(window, &EditorMainWindow::startUpCompleted, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked again, since both ends of the loop look alike.
    return window->isStartUpComplete();
}
