#include "tests/support/memory/MemoryTestSupport.h"

namespace memtest {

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
