/*
 * Turns the parameter memory into lists of text lines and finds the first line in which two such
 * lists differ. The lists nest: memoryLines calls areaLines, which calls templateLines, which
 * calls knobLines, and each level puts its own number in front of the lines it receives. A line so
 * names its parameter in full, such as "area 1 template 5 knob 3 cc = 74". The order of lines is
 * fixed, so lists taken with the same arguments can be compared by position.
 */
#include "tests/support/memory/MemoryLines.h"

namespace memtest {

namespace {

// Characters outside printable ASCII as \uXXXX: two lines that differ only
// there would otherwise print alike.
QString visible(const QString& line)
{
    QString shown;
    for (const QChar c : line) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
            shown += c;
        else
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return shown;
}

} // namespace

void setUpEditorAreas(RemoteMemAPI& api)
{
    // Only missing areas are appended, so a second call adds none, and areas beyond the count are
    // kept.
    while (api.areaCount() < MemAddress::AreaCount)
        api.appendArea();
    api.setInt(MemAddress(MemAddress::EditArea, MemAddress::BankAvailableFlag), 1);
    api.setInt(MemAddress(MemAddress::StoredArea, MemAddress::BankAvailableFlag), 1);
}

QStringList knobLines(RemoteMemAPI& api, int area, int templ, int knob)
{
    // Only the value is read, so a change to a parameter's limits or initial value does not show
    // in the lines.
    auto number = [&api](const MemAddress& address) { return QString::number(api.valueRange(address).value()); };
    return {QStringLiteral("display = ") + api.string(MemAddress(area, templ, knob, MemAddress::DisplayName)),
            QStringLiteral("cc = ") + number(MemAddress(area, templ, knob, MemAddress::CcNumber)),
            QStringLiteral("format = ") + number(MemAddress(area, templ, knob, MemAddress::DisplayFormat)),
            QStringLiteral("remote = ") + api.string(MemAddress(area, templ, knob, MemAddress::RemoteNumber))};
}

QStringList templateLines(RemoteMemAPI& api, int area, int templ)
{
    QStringList lines;
    lines << QStringLiteral("name = ") + api.string(MemAddress(area, templ, MemAddress::TemplateName));
    lines << QStringLiteral("zpxi = ") + api.string(MemAddress(area, templ, MemAddress::ZpxiName));
    lines << QStringLiteral("type = ")
            + QString::number(api.valueRange(MemAddress(area, templ, MemAddress::ControlType)).value());
    for (int knob = 0; knob < MemAddress::KnobCount; ++knob) {
        const QString prefix = QStringLiteral("knob %1 ").arg(knob);
        for (const QString& line : knobLines(api, area, templ, knob))
            lines << prefix + line;
    }
    return lines;
}

// Leaving out the area's number lets two areas be compared with each other, for example after one
// was copied to the other.
QStringList areaLines(RemoteMemAPI& api, int area)
{
    QStringList lines;
    lines << QStringLiteral("bankAvailable = ")
            + QString::number(api.valueRange(MemAddress(area, MemAddress::BankAvailableFlag)).value());
    lines << QStringLiteral("current = ")
            + QString::number(api.valueRange(MemAddress(area, MemAddress::CurrentTemplateNumber)).value());
    for (int templ = 0; templ < MemAddress::TemplateCount; ++templ) {
        const QString prefix = QStringLiteral("template %1 ").arg(templ);
        for (const QString& line : templateLines(api, area, templ))
            lines << prefix + line;
    }
    return lines;
}

QStringList memoryLines(RemoteMemAPI& api, const QList<int>& areas)
{
    QStringList lines;
    // Flags are labelled with their numeric address. With the file name they make five lines,
    // which is the whole result when no areas are listed.
    for (int flag :
         {MemAddress::OnlineFlag, MemAddress::FileEditFlag, MemAddress::LibraryEditFlag, MemAddress::BankEditFlag})
        lines << QStringLiteral("flag %1 = %2").arg(flag).arg(api.valueRange(MemAddress(flag)).value());
    lines << QStringLiteral("fileName = ") + api.string(MemAddress(MemAddress::FileName));
    // Areas appear in the order given, so both snapshots need the same list.
    for (int area : areas) {
        const QString prefix = QStringLiteral("area %1 ").arg(area);
        for (const QString& line : areaLines(api, area))
            lines << prefix + line;
    }
    return lines;
}

QString firstDifference(const QStringList& before, const QStringList& after)
{
    // A differing line is reported before a differing length: a, b against a, c, d gives "b  ->
    // c". The raw lines are compared; escaping is for display only.
    for (int line = 0; line < qMin(before.size(), after.size()); ++line) {
        if (before[line] != after[line])
            return visible(before[line]) + QStringLiteral("  ->  ") + visible(after[line]);
    }
    // Reached only when the shorter list matches the start of the longer one, so the lengths are
    // all that differs.
    if (before.size() != after.size())
        return QStringLiteral("%1 lines -> %2 lines").arg(before.size()).arg(after.size());
    return QString();
}

} // namespace memtest
