#pragma once
// Checks of the keyboard emulator against the editor's memory, for the
// protocol tests and the tests of the editor with a keyboard: header only,
// as each of them links the emulator and the template helpers itself.

#include "tests/support/memory/TemplateHelpers.h"
#include "tools/emulator/KeyboardEmulator.h"

#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"

#include <gtest/gtest.h>

namespace devicetest {

// The keyboard's memory `from` equals the editor's area `area`, template by
// template; the first difference is named.
inline ::testing::AssertionResult sameTemplates(const kbemu::KeyboardEmulator& keyboard, kbemu::Memory from,
                                                RemoteMemAPI& api, int area)
{
    for (int t = 0; t < MemAddress::TemplateCount; ++t) {
        const TemplateRecord kept = keyboard.templateAt(from, t);
        const TemplateRecord held = prototest::readTemplate(api, area, t);
        if (kept != held)
            return ::testing::AssertionFailure() << "template " << t << "\n keyboard " << prototest::describe(kept)
                                                 << "\n editor   " << prototest::describe(held);
    }
    return ::testing::AssertionSuccess();
}

// The keyboard saw no flow-control violation and no protocol error.
inline ::testing::AssertionResult keyboardClean(const kbemu::KeyboardEmulator& keyboard)
{
    if (!keyboard.violations().empty())
        return ::testing::AssertionFailure() << "flow control: " << keyboard.violations().front();
    if (!keyboard.errors().empty())
        return ::testing::AssertionFailure() << "protocol: " << keyboard.errors().front();
    return ::testing::AssertionSuccess();
}

} // namespace devicetest
