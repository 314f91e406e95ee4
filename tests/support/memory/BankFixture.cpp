/*
 * Fills template memory with pseudo-random but repeatable names, numbers and ids through the
 * RemoteMemAPI setters. Each fillArea call runs its own Sequence from its seed, and every value is
 * drawn from it in turn. Adding, removing or reordering a draw therefore shifts the values after
 * it, and the result no longer matches the committed bank file.
 */
#include "tests/support/memory/BankFixture.h"

#include "memory/RemoteMemAPI.h"

#include <QStringList>

namespace bankfixture {

namespace {

// A small linear congruential generator: portable and stable, so the
// committed fixture stays reproducible.
class Sequence {
public:
    // The multiplication sets neighbouring seeds far apart: with 32-bit unsigned wrap-around,
    // seeds 1 and 2 start at 2654435762 and 1013904227.
    explicit Sequence(unsigned seed) : m_state(seed * 2654435761u + 1u) {}
    unsigned next(unsigned bound)
    {
        m_state = m_state * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after short periods, so eight are dropped
        // before the remainder is taken. bound must not be 0.
        return (m_state >> 8) % bound;
    }

private:
    unsigned m_state;
};

// The length and order of this list decide which name a draw picks, so an edit here changes the
// generated bank. The same holds for the two lists below.
const QStringList TemplateNames = {
    QStringLiteral("Grand Piano"),
    QStringLiteral("Warm Pad"),
    QStringLiteral("Bass & Lead"),
    QStringLiteral("Strings <Hi>"),
    QStringLiteral("Brass Stab"),
    QStringLiteral("Drum Kit 1"),
    QStringLiteral("E.Piano \"73\""),
    QStringLiteral("Organ B3"),
    QStringLiteral("Sync Lead"),
    QStringLiteral("Choir Aahs"),
    QStringLiteral("Arp Séquence"),
    QStringLiteral("Mixer"),
    QStringLiteral(""),
};

const QStringList InstrumentNames = {
    QStringLiteral("Vireo"),       QStringLiteral("KestrelSynth"),
    QStringLiteral("Audio Track"), QStringLiteral("MIDI Track"),
    QStringLiteral("Generic"),     QStringLiteral("Ondeline"),
    QStringLiteral("Marlin FM"),   QStringLiteral(""),
};

const QStringList KnobNames = {
    QStringLiteral("Cutoff"),       QStringLiteral("Resonance"), QStringLiteral("Env Amount"),
    QStringLiteral("Attack"),       QStringLiteral("Decay"),     QStringLiteral("Sustain"),
    QStringLiteral("Release"),      QStringLiteral("LFO Rate"),  QStringLiteral("LFO Depth"),
    QStringLiteral("Volume"),       QStringLiteral("Pan"),       QStringLiteral("Reverb Send"),
    QStringLiteral("Drive & Tone"), QStringLiteral("Détune"),    QStringLiteral(""),
};

// About one id in four is the fixed one, so the same id turns up on many knobs. The others are a
// digit from 1 to 3 and eight lower-case hex digits, which gives them the same length of nine.
QString remoteId(Sequence& sequence)
{
    if (sequence.next(4) == 0)
        return QStringLiteral("204143dff");
    QString id = QString::number(1 + sequence.next(3));
    for (int digit = 0; digit < 8; ++digit)
        id += QString::number(sequence.next(16), 16);
    return id;
}

} // namespace

void fillArea(RemoteMemAPI& api, int area, unsigned seed)
{
    Sequence sequence(seed);
    for (int templ = 0; templ < MemAddress::TemplateCount; ++templ) {
        QString name = TemplateNames[int(sequence.next(unsigned(TemplateNames.size())))];
        // Short names get the template's number counted from 1: "Warm Pad" in template 4 becomes
        // "Warm Pad 5". "Grand Piano" with its 11 characters stays as it is, so longer names can
        // occur twice.
        if (!name.isEmpty() && name.size() < 11)
            name += QStringLiteral(" %1").arg(templ + 1);
        api.setString(MemAddress(area, templ, MemAddress::TemplateName), name);
        api.setString(MemAddress(area, templ, MemAddress::ZpxiName),
                      InstrumentNames[int(sequence.next(unsigned(InstrumentNames.size())))]);
        api.setInt(MemAddress(area, templ, MemAddress::ControlType), int(sequence.next(2)));
        for (int knob = 0; knob < MemAddress::KnobCount; ++knob) {
            // Each setter call makes its draws in one argument only, so the sequence does not
            // depend on the order in which a compiler evaluates arguments.
            api.setString(MemAddress(area, templ, knob, MemAddress::DisplayName),
                          KnobNames[int(sequence.next(unsigned(KnobNames.size())))]);
            api.setInt(MemAddress(area, templ, knob, MemAddress::CcNumber), int(sequence.next(128)));
            api.setInt(MemAddress(area, templ, knob, MemAddress::DisplayFormat), int(sequence.next(2)));
            api.setString(MemAddress(area, templ, knob, MemAddress::RemoteNumber), remoteId(sequence));
        }
    }
}

void fillFactoryLikeBank(RemoteMemAPI& api)
{
    fillArea(api, 1, 1);
    fillArea(api, 0, 2);
    // fillArea writes templates and knobs only, so the area's current template is set here.
    api.setInt(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber), 17);
}

QString factoryLikeBankPath()
{
    // The macro must expand to a string literal, as it is joined with the file name at compile
    // time.
    return QStringLiteral(CORVANE_MEMORY_TEST_DATA "/factory-like.Q7M");
}

} // namespace bankfixture
