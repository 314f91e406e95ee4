#pragma once
// Waiting for the main window's start-up: what its first picture does not
// show (the library page, the ports and their overlays, the plug-in scan,
// the start-up receive) follows the first paint. Header only, like the
// window's test peer, for the shell tests that do not link the editor
// test support.

#include "shell/EditorMainWindow.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace editortest {

// Waits until the window's start-up has completed; fails, saying so, when it
// does not in time.
inline ::testing::AssertionResult startUpCompleted(const EditorMainWindow& window)
{
    if (testsupport::waitUntil([&window] { return window.isStartUpComplete(); }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the start-up did not complete";
}

} // namespace editortest
