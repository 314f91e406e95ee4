// The keyboard's SysEx messages into the decoder, as the input port hands
// them over. The input is a series of messages, each ending at an F7 byte;
// its first byte chooses whether transmission is on (a bank load turns it
// off) and whether the keyboard counts as online.
//
// Checked after every message: transmission is as it was, the answer
// counters never go below zero, nothing outside areas 0, 2 and 3 changed,
// except that the keyboard's store command copies the edit buffer (area 0)
// into the stored templates (area 1) as a whole.
#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/MemorySnapshot.h"

#include "device/MPEvent.h"
#include "device/MessageDecoder.h"
#include "memory/RemoteMemAPI.h"
#include "memory/SysExAddressMap.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Areas nothing received may write.
const QList<int> UntouchedAreas = {MemAddress::ImportArea, MemAddress::LibraryArea, MemAddress::LoadTargetBackupArea,
                                   MemAddress::EditBufferBackupArea, MemAddress::FactoryBankArea};

fuzz::FilledMemory& memory()
{
    static fuzz::FilledMemory filled;
    return filled;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApplication();
    memory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Every input starts from the same memory.
    memory().restore();
    RemoteMemAPI& api = memory().api();
    SysExAddressMap map;
    const quint8 model[2] = {0x7F, 0x19};
    MessageDecoder decoder(&map, model, 2, &api);

    api.setTransmitEnabled((data[0] & 1) != 0);
    api.setOnline((data[0] & 2) != 0 ? 1 : 0);
    QByteArray stored = fuzz::areaDigest(api, 1);

    size_t at = 1;
    while (at < size) {
        size_t end = at;
        while (end < size && data[end] != 0xF7)
            ++end;
        if (end == size)
            break; // no final F7: the port would not hand it over
        // The bytes after F0 through the F7, in a buffer of exactly that size.
        std::vector<uint8_t> message(data + at, data + end + 1);
        at = end + 1;
        MPEVENT event;
        event.type = MPEVENT_SYSEX;
        event.portId = 2;
        event.received = 1;
        event.length = int(message.size());
        event.sysexData = message.data();

        const bool transmitting = api.isTransmitEnabled();
        decoder.process(event);
        fuzz::check(api.isTransmitEnabled() == transmitting, "the decoder left transmission changed");
        fuzz::check(decoder.pendingAcks() >= 0 && decoder.expectedBulks() >= 0, "an answer count below zero");

        const QByteArray storedNow = fuzz::areaDigest(api, 1);
        if (storedNow != stored) {
            // Only a store command writes area 1, and then as a copy of area 0
            // (the two numbers in front are the area's own).
            const QByteArray edit = fuzz::areaDigest(api, 0);
            fuzz::check(storedNow.mid(8) == edit.mid(8), "area 1 changed but is no copy of the edit buffer",
                        memtest::firstDifference(memtest::areaLines(api, 0).mid(2), memtest::areaLines(api, 1).mid(2)));
            stored = storedNow;
        }
    }
    for (int area : UntouchedAreas) {
        const QString difference = memory().differenceFromStart(area);
        fuzz::check(difference.isEmpty(), "the decoder wrote outside areas 0, 2 and 3",
                    QStringLiteral("area %1: ").arg(area) + difference);
    }
    return 0;
}
