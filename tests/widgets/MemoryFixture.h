#pragma once

#include "memory/AddressTransTable.h"
#include "memory/MemAddress.h"
#include "memory/MemController.h"
#include "memory/RemoteMemAPI.h"
#include "widgets/MemProxy.h"

#include <QString>

#include <gtest/gtest.h>

// A real memory and controller factory for widgets bound in a test. Widgets
// made in a test body are destroyed before the memory.
class MemoryFixture : public ::testing::Test {
public:
    // The address of a knob parameter such as "knobA1/ccNumber".
    MemAddress knobAddress(int templ, const char* path, int area = 0) const
    {
        MemAddress address(&table);
        address.setByPath(area, templ, path, -1);
        return address;
    }

    // The address of a named parameter such as "templateName".
    MemAddress namedAddress(const char* name, int area = 0, int templ = 0, int item = 0) const
    {
        MemAddress address(&table);
        address.setByName(area, templ, item, name);
        return address;
    }

    void bind(MemProxy* proxy)
    {
        proxy->setMemControllerFactory(&factory);
        proxy->bindController();
    }
    void bindProxy(MemProxy* proxy) { bind(proxy); }

protected:
    RemoteMemAPI api;
    MemControllerFactory factory {&api};
    AddressTransTable table;
};
