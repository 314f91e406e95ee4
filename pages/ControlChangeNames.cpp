/*
 * Looks up the display names of control-change numbers in two tables of 128 strings that are built
 * together on first use. Each slot starts with a numbered fallback and the numbers listed here
 * then overwrite theirs, so a lookup is plain indexing after a range check.
 */
#include "ControlChangeNames.h"

#include <array>

namespace {

struct NamedNumber {
    int number;
    const char* longName;
    const char* shortName;
};

// Each number must lie in 0..127, as the Tables constructor uses it as an index unchecked.
const NamedNumber NamedNumbers[] = {
    {0, "Bank Select MSB", "BankMSB"},
    {1, "Modulation Depth", "ModDpth"},
    {5, "Portamento Time", "PrtmtTm"},
    {6, "Data Entry MSB", "DataMSB"},
    {7, "Channel Volume", "Volume"},
    {10, "Pan", "Pan"},
    {11, "Expression", "Exp"},
    {32, "Bank Select LSB", "BankLSB"},
    {38, "Data Entry LSB", "DataLSB"},
    {64, "Hold1 (Damper)", "Hold1"},
    {65, "Portamento ON/OFF", "PrtmtSw"},
    {66, "Sostenuto", "Soste"},
    {67, "Soft Pedal", "Soft"},
    {71, "Filter Resonance", "FltReso"},
    {72, "Release Time", "RelTim"},
    {73, "Attack time", "AtkTim"},
    {74, "Brightness", "Bright"},
    {75, "Decay Time", "DcayTim"},
    {76, "Vibrato Rate", "VibRate"},
    {77, "Vibrato Depth", "VibDpth"},
    {78, "Vibrato Delay", "VibDly"},
    {91, "Reverb Send Level", "RevSend"},
    {93, "Chorus Send Level", "ChoSend"},
    {100, "RPN LSB", "RPN LSB"},
    {101, "RPN MSB", "RPN MSB"},
};

struct Tables {
    std::array<QString, ControlChangeNames::Count> longNames;
    std::array<QString, ControlChangeNames::Count> shortNames;

    Tables()
    {
        // Fallback first, named numbers second; the other order would wipe the names. 12 keeps
        // "CC#=012", while 7 ends as "Channel Volume" and "Volume".
        for (int n = 0; n < ControlChangeNames::Count; ++n)
            longNames[n] = shortNames[n] = QString::asprintf("CC#=%03d", n);
        for (const NamedNumber& named : NamedNumbers) {
            longNames[named.number] = QLatin1String(named.longName);
            shortNames[named.number] = QLatin1String(named.shortName);
        }
    }
};

const Tables& tables()
{
    static const Tables instance;
    return instance;
}

} // namespace

namespace ControlChangeNames {

QString longName(int number)
{
    // std::array does not check its index, so the range test must come first.
    return number >= 0 && number < Count ? tables().longNames[number] : QString();
}

QString shortName(int number)
{
    return number >= 0 && number < Count ? tables().shortNames[number] : QString();
}

} // namespace ControlChangeNames
