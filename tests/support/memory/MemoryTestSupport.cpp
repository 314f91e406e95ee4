/*
 * Binds a probe by creating its controller first, since address and registration go through it,
 * and unbinds by deregistering before that controller is destroyed.
 */
#include "tests/support/memory/MemoryTestSupport.h"

namespace memtest {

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
