/*
 * Copies templates and the current template number between a KeyboardEmulator and a bank file,
 * with a RemoteMemAPI local to each call as the go-between. Loading lets BankFile fill that memory
 * and then hands it to the keyboard template by template; saving goes the opposite way.
 * readTemplate and writeTemplate cover the same fields, so a field added to one must be added to
 * the other or it is lost on the way.
 */
#include "tools/emulator/KeyboardBank.h"

#include "tools/emulator/KeyboardEmulator.h"

#include "memory/BankFile.h"
#include "memory/KnobRecord.h"
#include "memory/RemoteMemAPI.h"

#include <QFile>

namespace kbemu {

namespace {

// The loader backs the areas it reads up into the two backup areas first.
constexpr int AreasNeeded = MemAddress::EditBufferBackupArea + 1;

// Must run before BankFile or a MemAddress touches the api. The highest area index used is
// EditBufferBackupArea, so the count has to be one more than that index.
void prepare(RemoteMemAPI& api)
{
    while (api.areaCount() < AreasNeeded)
        api.appendArea();
}

TemplateRecord readTemplate(const RemoteMemAPI& api, int area, int templ)
{
    TemplateRecord record;
    record.setName(api.string(MemAddress(area, templ, MemAddress::TemplateName)));
    record.setZpxiName(api.string(MemAddress(area, templ, MemAddress::ZpxiName)));
    const MemAddress controlType(area, templ, MemAddress::ControlType);
    // The api hands out a number together with its range; the record takes the bare value.
    record.setInt(controlType, api.valueRange(controlType).value());
    for (int k = 0; k < KnobCount; ++k) {
        for (int sub : {MemAddress::DisplayName, MemAddress::RemoteNumber}) {
            const MemAddress address(area, templ, k, sub);
            record.setString(address, api.string(address));
        }
        for (int sub : {MemAddress::CcNumber, MemAddress::DisplayFormat}) {
            const MemAddress address(area, templ, k, sub);
            record.setInt(address, api.valueRange(address).value());
        }
    }
    return record;
}

void writeTemplate(RemoteMemAPI& api, int area, int templ, const TemplateRecord& record)
{
    api.setString(MemAddress(area, templ, MemAddress::TemplateName), record.name());
    api.setString(MemAddress(area, templ, MemAddress::ZpxiName), record.zpxiName());
    api.setInt(MemAddress(area, templ, MemAddress::ControlType), record.controlTypeRange().value());
    for (int k = 0; k < KnobCount; ++k) {
        const KnobRecord knob = record.knob(k);
        api.setString(MemAddress(area, templ, k, MemAddress::DisplayName), knob.displayName());
        api.setString(MemAddress(area, templ, k, MemAddress::RemoteNumber), knob.remoteNumber());
        api.setInt(MemAddress(area, templ, k, MemAddress::CcNumber), knob.ccNumberRange().value());
        api.setInt(MemAddress(area, templ, k, MemAddress::DisplayFormat), knob.displayFormatRange().value());
    }
}

} // namespace

bool loadBank(KeyboardEmulator& keyboard, const QString& path, QString* error)
{
    RemoteMemAPI api;
    prepare(api);
    QFile file(path);
    QString message;
    // The file goes into the local api first. The keyboard is touched after this has succeeded,
    // which is what keeps it unchanged on failure.
    if (!BankFile::load(api, MemAddress::StoredArea, &file, true, &message)) {
        if (error)
            *error = message;
        return false;
    }
    for (int t = 0; t < TemplateCount; ++t) {
        keyboard.setTemplate(Memory::Stored, t, readTemplate(api, MemAddress::StoredArea, t));
        keyboard.setTemplate(Memory::Edit, t, readTemplate(api, MemAddress::EditArea, t));
    }
    // setCurrentTemplate refuses a number outside 0..TemplateCount - 1, and the keyboard then
    // keeps its former selection.
    keyboard.setCurrentTemplate(
        api.valueRange(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber)).value());
    return true;
}

bool saveBank(const KeyboardEmulator& keyboard, const QString& path, QString* error)
{
    RemoteMemAPI api;
    prepare(api);
    // Each templateAt call takes the emulator's lock for itself, so the file shows a single moment
    // only if no message changes the memory during the loop.
    for (int t = 0; t < TemplateCount; ++t) {
        writeTemplate(api, MemAddress::StoredArea, t, keyboard.templateAt(Memory::Stored, t));
        writeTemplate(api, MemAddress::EditArea, t, keyboard.templateAt(Memory::Edit, t));
    }
    api.setInt(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber), keyboard.currentTemplate());
    QFile file(path);
    QString message;
    if (!BankFile::save(api, MemAddress::StoredArea, &file, &message)) {
        if (error)
            *error = message;
        return false;
    }
    return true;
}

} // namespace kbemu
