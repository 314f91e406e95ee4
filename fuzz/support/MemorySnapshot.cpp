/*
 * Keeps a filled parameter memory that can be put back to a known state, and reduces memory
 * content to byte strings for comparing. The constructor fills the editor's areas and copies each
 * to a pristine twin; restore() copies the twins back, and differenceFromStart() compares an area
 * with its twin. The digests all come from one walk over an area, which can leave out a template
 * or a single knob.
 */
#include "MemorySnapshot.h"

#include "FuzzSupport.h"

namespace fuzz {

namespace {
// Each area's starting state is kept in the area this far above it.
constexpr int PristineOffset = MemAddress::AreaCount;
} // namespace

FilledMemory::FilledMemory()
{
    memtest::setUpEditorAreas(m_api);
    // The twins need areas of their own beyond the editor's: with 9 editor areas this grows the
    // memory to 18, and area 2 has its twin in area 11.
    while (m_api.areaCount() < 2 * PristineOffset)
        m_api.appendArea();
    for (int area : editorAreas()) {
        fillArea(m_api, area, area * 3 + 1);
        m_api.copyArea(area, area + PristineOffset);
    }
    // The first input then starts from the state that every later restore() gives, with the flags
    // set below included.
    restore();
}

const QList<int>& FilledMemory::editorAreas()
{
    static const QList<int> areas = [] {
        QList<int> all;
        for (int area = 0; area < MemAddress::AreaCount; ++area)
            all.append(area);
        return all;
    }();
    return areas;
}

void FilledMemory::restore()
{
    m_api.setTransmitEnabled(true);
    m_api.setOnline(0);
    for (int area : editorAreas())
        m_api.copyArea(area + PristineOffset, area);
    // These come after the copies: the current template number lies inside an area, so a later
    // copy would overwrite it. The edit flags belong to no area, so no copy resets them.
    m_api.setInt(MemAddress(MemAddress::EditArea, MemAddress::CurrentTemplateNumber), 0);
    m_api.setInt(MemAddress(MemAddress::FileEditFlag), 0);
    m_api.setInt(MemAddress(MemAddress::LibraryEditFlag), 0);
    m_api.setInt(MemAddress(MemAddress::BankEditFlag), 0);
}

QString FilledMemory::differenceFromStart(int area)
{
    // Digests are quick to compare, so the text lines are built only on a mismatch. The digest
    // includes the bank flag; when that alone differs, the line comparison below still ends in an
    // empty result.
    if (areaDigest(m_api, area) == areaDigest(m_api, area + PristineOffset))
        return QString();
    // The copy's own bank flag is set by the copy; compare the rest.
    const QStringList start = memtest::areaLines(m_api, area + PristineOffset).mid(1);
    const QStringList now = memtest::areaLines(m_api, area).mid(1);
    return start == now ? QString() : memtest::firstDifference(start, now);
}

void fillArea(RemoteMemAPI& api, int area, int seed)
{
    for (int templ = 0; templ < MemAddress::TemplateCount; ++templ) {
        const int n = seed + templ;
        api.setString(MemAddress(area, templ, MemAddress::TemplateName), QStringLiteral("T%1-%2").arg(area).arg(n));
        api.setString(MemAddress(area, templ, MemAddress::ZpxiName), QStringLiteral("Z%1").arg(n % 7));
        api.setInt(MemAddress(area, templ, MemAddress::ControlType), n % 2);
        for (int knob = 0; knob < MemAddress::KnobCount; ++knob) {
            api.setString(MemAddress(area, templ, knob, MemAddress::DisplayName), QStringLiteral("K%1").arg(n + knob));
            api.setInt(MemAddress(area, templ, knob, MemAddress::CcNumber), (n + knob) % 128);
            api.setInt(MemAddress(area, templ, knob, MemAddress::DisplayFormat), (n + knob) % 2);
            // Eight hex digits after a "1" make 9 characters, the longest id a bank file may hold.
            // The factor 16 leaves room for the knob: n = 7 and knob 3 give 7 * 16 + 3 = 115, so
            // "100000073".
            api.setString(MemAddress(area, templ, knob, MemAddress::RemoteNumber),
                          QStringLiteral("1%1").arg(n * 16 + knob, 8, 16, QLatin1Char('0')));
        }
    }
}

namespace {

void addNumber(QByteArray& digest, RemoteMemAPI& api, const MemAddress& address)
{
    // The raw bytes of the int are appended in the machine's own order, so digests are for
    // comparing within a process, not for storing.
    const int value = api.valueRange(address).value();
    digest.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void addText(QByteArray& digest, RemoteMemAPI& api, const MemAddress& address)
{
    const QString text = api.string(address);
    // The length goes in front of the characters, so that neighbouring texts cannot run together:
    // "ab" then "c" differs from "a" then "bc".
    const int size = text.size();
    digest.append(reinterpret_cast<const char*>(&size), sizeof size);
    digest.append(reinterpret_cast<const char*>(text.constData()), size * int(sizeof(QChar)));
}

void addArea(QByteArray& digest, RemoteMemAPI& api, int area, int skipTemplate, int skipKnob)
{
    addNumber(digest, api, MemAddress(area, MemAddress::BankAvailableFlag));
    addNumber(digest, api, MemAddress(area, MemAddress::CurrentTemplateNumber));
    for (int templ = 0; templ < MemAddress::TemplateCount; ++templ) {
        const bool skipped = templ == skipTemplate;
        // A negative skipKnob leaves out the whole template; otherwise only that knob is left out
        // below and the template's name and type still count. A skipTemplate of -1 matches no
        // template, so everything is included.
        if (skipped && skipKnob < 0)
            continue;
        addText(digest, api, MemAddress(area, templ, MemAddress::TemplateName));
        addText(digest, api, MemAddress(area, templ, MemAddress::ZpxiName));
        addNumber(digest, api, MemAddress(area, templ, MemAddress::ControlType));
        for (int knob = 0; knob < MemAddress::KnobCount; ++knob) {
            if (skipped && knob == skipKnob)
                continue;
            addText(digest, api, MemAddress(area, templ, knob, MemAddress::DisplayName));
            addNumber(digest, api, MemAddress(area, templ, knob, MemAddress::CcNumber));
            addNumber(digest, api, MemAddress(area, templ, knob, MemAddress::DisplayFormat));
            addText(digest, api, MemAddress(area, templ, knob, MemAddress::RemoteNumber));
        }
    }
}

} // namespace

QByteArray areaDigest(RemoteMemAPI& api, int area)
{
    QByteArray digest;
    digest.reserve(64 * 1024);
    addArea(digest, api, area, -1, -1);
    return digest;
}

QByteArray memoryDigest(RemoteMemAPI& api, const QList<int>& areas)
{
    QByteArray digest;
    for (int flag :
         {MemAddress::OnlineFlag, MemAddress::FileEditFlag, MemAddress::LibraryEditFlag, MemAddress::BankEditFlag})
        addNumber(digest, api, MemAddress(flag));
    addText(digest, api, MemAddress(MemAddress::FileName));
    return digest + digestAllBut(api, areas, -1, -1);
}

QByteArray digestAllBut(RemoteMemAPI& api, const QList<int>& areas, int templ, int knob)
{
    QByteArray digest;
    digest.reserve(areas.size() * 64 * 1024);
    // Only area 0 gets the template to skip. The other areas get -1, which makes the knob passed
    // along with it meaningless for them.
    for (int area : areas)
        addArea(digest, api, area, area == 0 ? templ : -1, knob);
    return digest;
}

} // namespace fuzz
