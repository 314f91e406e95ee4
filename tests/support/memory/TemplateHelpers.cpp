/*
 * Moves whole templates between the memory API and records, and makes random ones from the
 * caller's generator. Reading and writing walk the same address list, so a field added there
 * travels both ways. The random filling and the printed form name their fields themselves and have
 * to be kept in step with that list by hand. Draws are made in a fixed order, so the same seed
 * gives the same templates, and a moved or added draw changes all that follow.
 */
#include "tests/support/memory/TemplateHelpers.h"

#include <algorithm>
#include <vector>

namespace prototest {

namespace {
const int KnobSubFields[]
    = {MemAddress::DisplayName, MemAddress::CcNumber, MemAddress::DisplayFormat, MemAddress::RemoteNumber};

// A plain function, because QChar::isSpace is overloaded and cannot be handed to std::all_of by
// name alone.
bool isSpace(QChar c)
{
    return c.isSpace();
}

QString randomText(std::mt19937& random, int maximum)
{
    QString text;
    // The length runs from 0 to maximum inclusive, so empty texts occur. Each character is 0x01
    // plus 0 to 0x7E, which leaves out the zero byte.
    for (int length = int(random() % unsigned(maximum + 1)); length > 0; --length)
        text += QChar(char(0x01 + random() % 0x7F));
    // Has to come before the white space test: a text of blanks only becomes empty here and stays
    // so, while a tab followed by a blank is left as a lone tab and turns into "x".
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    // A name of white space only (tab, line feed, form feed, ...) comes back
    // empty from a bank file, as it does from every reader of the format:
    // such names are left out.
    if (!text.isEmpty() && std::all_of(text.begin(), text.end(), isSpace))
        text[0] = QLatin1Char('x');
    return text;
}

QString randomRemoteId(std::mt19937& random)
{
    static const char digits[] = "0123456789abcdef";
    // The first digit is 1 to 4 and 1 to 8 more follow, so an id has 2 to 9 characters.
    QString id(QChar(char('1' + random() % 4)));
    for (int length = 1 + int(random() % 8); length > 0; --length)
        id += QChar(digits[random() % 16]);
    return id;
}
} // namespace

// Every field of a template: the two names, the control type and the four
// fields of each knob.
static std::vector<MemAddress> templateFields(int area, int index)
{
    std::vector<MemAddress> fields {MemAddress(area, index, MemAddress::TemplateName),
                                    MemAddress(area, index, MemAddress::ZpxiName),
                                    MemAddress(area, index, MemAddress::ControlType)};
    for (int knob = 0; knob < MemAddress::KnobCount; ++knob)
        for (int sub : KnobSubFields)
            fields.emplace_back(area, index, knob, sub);
    return fields;
}

TemplateRecord readTemplate(RemoteMemAPI& api, int area, int index)
{
    TemplateRecord record;
    for (const MemAddress& address : templateFields(area, index)) {
        // Text and number fields have separate accessors, so the address decides which pair is
        // used.
        if (address.isTextParameter())
            record.setString(address, api.string(address));
        else
            record.setInt(address, api.valueRange(address).value());
    }
    return record;
}

void writeTemplate(RemoteMemAPI& api, int area, int index, const TemplateRecord& record)
{
    for (const MemAddress& address : templateFields(area, index)) {
        if (address.isTextParameter())
            api.setString(address, record.string(address));
        else
            api.setInt(address, record.valueRange(address).value());
    }
}

TemplateRecord randomTemplate(std::mt19937& random)
{
    TemplateRecord record;
    record.setName(randomText(random, 13));
    record.setZpxiName(randomText(random, 12));
    // The -1 stands in for area and index. writeTemplate later looks the field up with real ones,
    // so the record has to find it by the rest of the address.
    record.setInt(MemAddress(-1, -1, MemAddress::ControlType), int(random() % 2));
    for (int knob = 0; knob < MemAddress::KnobCount; ++knob) {
        record.setString(MemAddress(-1, -1, knob, MemAddress::DisplayName), randomText(random, 15));
        record.setString(MemAddress(-1, -1, knob, MemAddress::RemoteNumber), randomRemoteId(random));
        record.setInt(MemAddress(-1, -1, knob, MemAddress::CcNumber), int(random() % 128));
        record.setInt(MemAddress(-1, -1, knob, MemAddress::DisplayFormat), int(random() % 2));
    }
    return record;
}

// A bar also separates the knobs, as in "Pad|Synth|1|Cutoff,74,0,1a|Decay,75,1,2b".
std::string describe(const TemplateRecord& record)
{
    QString text = record.name() + '|' + record.zpxiName() + '|' + QString::number(record.controlTypeRange().value());
    for (int knob = 0; knob < MemAddress::KnobCount; ++knob) {
        const KnobRecord k = record.knob(knob);
        text += QStringLiteral("|%1,%2,%3,%4")
                    .arg(k.displayName())
                    .arg(k.ccNumberRange().value())
                    .arg(k.displayFormatRange().value())
                    .arg(k.remoteNumber());
    }
    return text.toStdString();
}

void fillEditAndStoredAreas(RemoteMemAPI& api, std::mt19937& random)
{
    for (int area : {0, 1})
        for (int index = 0; index < MemAddress::TemplateCount; ++index)
            writeTemplate(api, area, index, randomTemplate(random));
    // Drawn after all templates, in the range 0 to TemplateCount - 1.
    api.setInt(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber),
               int(random() % MemAddress::TemplateCount));
}

} // namespace prototest
