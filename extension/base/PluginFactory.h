#pragma once

// The plug-in factory through which the host learns of quendor's classes and
// creates them: a registry of class records with one create function each.

#include "ComponentModel.h"

namespace Brannik {

// Takes the create context and returns a new component holding the creation
// reference (count 1), or null.
using CreateFunction = FUnknown* (*)(void* context);

class CPluginFactory : public IPluginFactory3 {
public:
    // Count 1, no classes, the info copied whole.
    explicit CPluginFactory(const FactoryInfo& info);

    // Appends a class (the record copied, its 16-bit form built from it).
    // False when the record or the function is null, or when the entry block
    // is full and cannot grow.
    bool registerClass(const ClassInfo2* info, CreateFunction create, void* context);
    // Registers a ClassInfo as a ClassInfo2 whose further fields are zero.
    bool registerClass(const ClassInfo* info, CreateFunction create, void* context);

    int32 capacity() const { return m_capacity; }

    // FUnknown
    tresult queryInterface(const TUID iid, void** obj) override;
    BRANNIK_REFCOUNT_OPERATIONS(m_refCount)
    bool tryAddRef() { return m_refCount.tryAddRef(); }
    uint32 refCount() const { return m_refCount.count(); }

    // IPluginFactory
    tresult getFactoryInfo(FactoryInfo* info) override;
    int32 countClasses() override;
    tresult getClassInfo(int32 index, ClassInfo* info) override;
    tresult createInstance(const TUID cid, const TUID iid, void** obj) override;
    // IPluginFactory2
    tresult getClassInfo2(int32 index, ClassInfo2* info) override;
    // IPluginFactory3
    tresult getClassInfoUnicode(int32 index, ClassInfoW* info) override;
    tresult setHostContext(FUnknown* context) override;

protected:
    // Clears the module's factory pointer when it points to this factory.
    virtual ~CPluginFactory();

private:
    struct Entry {
        ClassInfo2 info;
        ClassInfoW infoW;
        CreateFunction create;
        void* context;
    };

    bool validIndex(int32 index) const { return index >= 0 && index < m_count; }
    // Copies the first sizeof(Record) bytes of an entry's stored record.
    template <class Record, class Stored>
    tresult readRecord(int32 index, Record* out, const Stored Entry::*stored) const;

    FRefCount m_refCount;
    FactoryInfo m_info;
    Entry* m_entries = nullptr;
    int32 m_count = 0;
    int32 m_capacity = 0;
};

// The module's one factory. Under the module's factory lock: when the factory
// exists and is still alive, adds a reference and returns it; otherwise calls
// build (which returns a filled factory with count 1), keeps it as the
// module's factory and returns it. Safe to call from several threads at once.
CPluginFactory* acquireModuleFactory(CPluginFactory* (*build)());

// Bounded copies of the class records: copy until a zero was copied or n
// bytes were copied, then zero-fill the rest; a source of n characters or
// more leaves no terminator. The widening copy turns each byte into one
// 16-bit character by sign extension.
void copyBounded(char* destination, const char* source, int32 n);
void widenBounded(char16* destination, const char* source, int32 n);

} // namespace Brannik
