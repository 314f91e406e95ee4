#pragma once

// The main window finishes its start-up (library page, port list, the
// remembered ports) after its first paint. A benchmark waits for it before
// it times anything, so that the first timed step does not carry it.

class EditorMainWindow;

// Runs the event loop (waiting, not spinning) until the window's start-up
// has completed or the time is up; false if it has not completed.
bool waitStartUp(EditorMainWindow* window, int timeoutMs = 30000);
