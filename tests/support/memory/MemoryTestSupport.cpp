#include "tests/support/memory/MemoryTestSupport.h"

namespace memtest {

void setUpEditorAreas(RemoteMemAPI& api)
{
    while (api.areaCount() < MemAddress::AreaCount)
        api.appendArea();
    api.setInt(MemAddress(MemAddress::EditArea, MemAddress::BankAvailableFlag), 1);
    api.setInt(MemAddress(MemAddress::StoredArea, MemAddress::BankAvailableFlag), 1);
}

QStringList snapshot(RemoteMemAPI& api, const QList<int>& areas)
{
    QStringList lines;
    for (int flag :
         {MemAddress::OnlineFlag, MemAddress::FileEditFlag, MemAddress::LibraryEditFlag, MemAddress::BankEditFlag})
        lines << QStringLiteral("flag %1 = %2").arg(flag).arg(api.valueRange(MemAddress(flag)).value());
    lines << QStringLiteral("fileName = ") + api.string(MemAddress(MemAddress::FileName));
    for (int area : areas) {
        const QString prefix = QStringLiteral("area %1 ").arg(area);
        for (const QString& line : areaSnapshot(api, area))
            lines << prefix + line;
    }
    return lines;
}

QStringList areaSnapshot(RemoteMemAPI& api, int area)
{
    QStringList lines;
    auto number = [&api](const MemAddress& address) { return QString::number(api.valueRange(address).value()); };
    lines << QStringLiteral("bankAvailable = ") + number(MemAddress(area, MemAddress::BankAvailableFlag));
    lines << QStringLiteral("current = ") + number(MemAddress(area, MemAddress::CurrentTemplateNumber));
    for (int templ = 0; templ < MemAddress::TemplateCount; ++templ) {
        const QString at = QStringLiteral("template %1 ").arg(templ);
        lines << at + QStringLiteral("name = ") + api.string(MemAddress(area, templ, MemAddress::TemplateName));
        lines << at + QStringLiteral("zpxi = ") + api.string(MemAddress(area, templ, MemAddress::ZpxiName));
        lines << at + QStringLiteral("type = ") + number(MemAddress(area, templ, MemAddress::ControlType));
        for (int knob = 0; knob < MemAddress::KnobCount; ++knob) {
            const QString k = at + QStringLiteral("knob %1 ").arg(knob);
            lines << k + QStringLiteral("display = ")
                    + api.string(MemAddress(area, templ, knob, MemAddress::DisplayName));
            lines << k + QStringLiteral("cc = ") + number(MemAddress(area, templ, knob, MemAddress::CcNumber));
            lines << k + QStringLiteral("format = ") + number(MemAddress(area, templ, knob, MemAddress::DisplayFormat));
            lines << k + QStringLiteral("remote = ")
                    + api.string(MemAddress(area, templ, knob, MemAddress::RemoteNumber));
        }
    }
    return lines;
}

QString firstDifference(const QStringList& before, const QStringList& after)
{
    for (int line = 0; line < qMin(before.size(), after.size()); ++line) {
        if (before[line] != after[line])
            return before[line] + QStringLiteral("  ->  ") + after[line];
    }
    if (before.size() != after.size())
        return QStringLiteral("%1 lines -> %2 lines").arg(before.size()).arg(after.size());
    return QString();
}

void ProbeObserver::bind(MemControllerFactory& factory, const MemAddress& address)
{
    factory.createController(this);
    setRegistry(memoryApi());
    controller()->setAddress(address);
    attachObserver();
}

void ProbeObserver::unbind(MemControllerFactory& factory)
{
    if (registry())
        registry()->removeObserver(this);
    factory.destroyController(takeController());
}

} // namespace memtest
