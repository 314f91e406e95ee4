// Bank files, opened as a whole (edit buffer, stored templates and current
// template number) and imported into the library area, through
// BankFile::load as the editor calls it.
//
// Checked: a refused file leaves every area and flag exactly as before and
// transmission on again; an accepted file saves, and that saved file loads
// into a second memory with the same result and saves again byte for byte.
#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/MemorySnapshot.h"

#include "memory/BankFile.h"
#include "memory/RemoteMemAPI.h"

#include <QBuffer>
#include <QFile>

#include <cstdint>
#include <memory>

namespace {

// What the editor shows; the two backup areas hold the load's own backups.
const QList<int> EditorAreas
    = {MemAddress::EditArea,   MemAddress::StoredArea,  MemAddress::ReceivedStoredArea, MemAddress::ReceivedEditArea,
       MemAddress::ImportArea, MemAddress::LibraryArea, MemAddress::FactoryBankArea};

struct Mode {
    int area;
    bool wholeState;
    QList<int> loadedAreas;
};

const Mode Modes[] = {
    {MemAddress::StoredArea, true, {MemAddress::EditArea, MemAddress::StoredArea}}, // open
    // One area alone, as the factory bank is read at start-up and an
    // imported bank into the library's import area.
    {MemAddress::FactoryBankArea, false, {MemAddress::FactoryBankArea}},
};

// The memory a file is loaded into, and a second one for the saved file.
fuzz::FilledMemory& memory(int which)
{
    static fuzz::FilledMemory memories[2];
    return memories[which];
}

bool load(RemoteMemAPI& api, const Mode& mode, const QByteArray& bytes, QString* message)
{
    const QString path = fuzz::scratchFolder() + QStringLiteral("/load.Q7M");
    fuzz::writeFile(path, bytes);
    QFile file(path);
    return BankFile::load(api, mode.area, &file, mode.wholeState, message);
}

QByteArray save(RemoteMemAPI& api, int area)
{
    QBuffer buffer;
    QString message;
    if (!BankFile::save(api, area, &buffer, &message))
        fuzz::fail("saving to memory failed", message);
    return buffer.data();
}

QStringList loadedLines(RemoteMemAPI& api, const Mode& mode)
{
    QStringList lines;
    for (int area : mode.loadedAreas)
        lines += memtest::areaLines(api, area);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApplication();
    memory(0);
    memory(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    for (const Mode& mode : Modes) {
        memory(0).restore();
        RemoteMemAPI* api = &memory(0).api();
        const QByteArray flags = fuzz::memoryDigest(*api, {});
        QString message;
        const bool loaded = load(*api, mode, bytes, &message);
        fuzz::check(api->isTransmitEnabled(), "transmission stays off after a load");
        if (!loaded) {
            fuzz::check(!message.isEmpty(), "a refused file without a message");
            fuzz::check(fuzz::memoryDigest(*api, {}) == flags, "a refused file changed the editor's flags", message);
            for (int area : EditorAreas) {
                const QString difference = memory(0).differenceFromStart(area);
                fuzz::check(difference.isEmpty(), "a refused file changed the memory",
                            message + QStringLiteral("\narea %1: ").arg(area) + difference);
            }
            continue;
        }
        // What loaded saves, and the saved file loads to the same memory.
        const QByteArray saved = save(*api, mode.area);
        memory(1).restore();
        RemoteMemAPI* second = &memory(1).api();
        fuzz::check(load(*second, mode, saved, &message), "a saved file does not load again", message);
        const QStringList first = loadedLines(*api, mode);
        const QStringList reloaded = loadedLines(*second, mode);
        fuzz::check(reloaded == first, "a saved file loads to another memory",
                    memtest::firstDifference(first, reloaded));
        if (mode.wholeState) {
            const MemAddress current(MemAddress::EditArea, MemAddress::CurrentTemplateNumber);
            fuzz::check(second->valueRange(current).value() == api->valueRange(current).value(),
                        "the current template number is lost in a save and load");
        }
        fuzz::check(save(*second, mode.area) == saved, "saving the reloaded memory gives another file");
    }
    return 0;
}
