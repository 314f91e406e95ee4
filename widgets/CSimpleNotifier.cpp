/*
 * Turns memory refreshes of the named parameter into the update() signal, but stays silent while
 * isActive() is false.
 */
#include "widgets/CSimpleNotifier.h"

CSimpleNotifier::CSimpleNotifier(const QString& namedAddress, QObject* parent) : QObject(parent)
{
    setNamedAddress(namedAddress);
}

CSimpleNotifier::~CSimpleNotifier() = default;

void CSimpleNotifier::bindController()
{
    bindAndRefresh();
}

void CSimpleNotifier::refreshFromMemory()
{
    if (isActive())
        emit update();
}
