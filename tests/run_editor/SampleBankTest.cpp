// The run command's sample bank, which the keyboard emulator starts with when
// the run command starts one: the keyboard holds every template of it as the
// editor reads it from the file, so the editor's first receive brings back
// the very bank and not names the keyboard had to change.
#include "tests/support/memory/TemplateHelpers.h"

#include "tools/emulator/KeyboardBank.h"
#include "tools/emulator/KeyboardEmulator.h"

#include "memory/BankFile.h"
#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"

#include <QFile>

#include <gtest/gtest.h>

using kbemu::Memory;

TEST(SampleBank, TheKeyboardHoldsEveryTemplateAsTheFileHasIt)
{
    const QString path = QStringLiteral(CORVANE_SOURCE_DIR "/scripts/data/sample-bank.Q7M");
    RemoteMemAPI api;
    while (api.areaCount() <= MemAddress::EditBufferBackupArea)
        api.appendArea();
    QFile file(path);
    QString message;
    ASSERT_TRUE(BankFile::load(api, 1, &file, true, &message)) << message.toStdString();

    kbemu::KeyboardEmulator keyboard;
    QString error;
    ASSERT_TRUE(kbemu::loadBank(keyboard, path, &error)) << error.toStdString();

    int named = 0;
    for (int t = 0; t < MemAddress::TemplateCount; ++t) {
        for (auto [memory, area] : {std::pair {Memory::Stored, 1}, std::pair {Memory::Edit, 0}}) {
            const TemplateRecord inFile = prototest::readTemplate(api, area, t);
            const TemplateRecord held = keyboard.templateAt(memory, t);
            EXPECT_EQ(held, inFile) << "area " << area << " template " << t << "\n file     "
                                    << prototest::describe(inFile) << "\n keyboard " << prototest::describe(held);
            named += inFile.name().isEmpty() ? 0 : 1;
        }
    }
    // A sample worth showing: templates with names.
    EXPECT_GT(named, 50);
}
