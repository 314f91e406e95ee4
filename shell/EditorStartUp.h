#pragma once

#include <functional>

class EditorMainWindow;

// The editor's run from the application object to the end of the event
// loop, in its fixed order: the application, the one memory API with the
// keyboard link, the application style, the main window (which loads the
// factory bank and restores the settings), the posted open request for a
// bank file named on the command line, the first show, the event loop, and
// the teardown (window first, memory API last).
//
// `shown` runs once right after the window has been shown; the start-up
// probe of the benchmarks uses it to time the start.
int runEditor(int argc, char** argv, const std::function<void(EditorMainWindow*)>& shown = {});
