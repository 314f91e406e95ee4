#include "PluginFactory.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace Brannik {

namespace {

constexpr int32 GrowthStep = 10;

// The module's factory and the lock that makes its first creation (and the
// hand-over of a factory that is being released) safe between threads.
std::mutex g_factoryMutex;
CPluginFactory* g_factory = nullptr;

} // namespace

void copyBounded(char* destination, const char* source, int32 n)
{
    int32 i = 0;
    for (; i < n; ++i) {
        destination[i] = source[i];
        if (source[i] == 0)
            break;
    }
    for (; i < n; ++i)
        destination[i] = 0;
}

void widenBounded(char16* destination, const char* source, int32 n)
{
    int32 i = 0;
    for (; i < n; ++i) {
        // Sign extension of the byte: 0x80..0xFF become 0xFF80..0xFFFF.
        destination[i] = static_cast<char16>(static_cast<int16>(static_cast<int8>(source[i])));
        if (source[i] == 0)
            break;
    }
    for (; i < n; ++i)
        destination[i] = 0;
}

FactoryInfo::FactoryInfo(const char* vendorText, const char* urlText, const char* emailText, int32 flagsValue)
    : FactoryInfo()
{
    copyBounded(vendor, vendorText, sizeof(vendor));
    copyBounded(url, urlText, sizeof(url));
    copyBounded(email, emailText, sizeof(email));
    flags = flagsValue | 0x10;
}

namespace {

// Copies a text field when the text is given; a null text leaves the field
// as it is (all zeros in a new record).
template <std::size_t N> void copyField(char (&field)[N], const char* text)
{
    if (text)
        copyBounded(field, text, static_cast<int32>(N));
}

// The fields that ClassInfo and ClassInfo2 share.
template <class Record>
void fillClassHead(Record& record, const TUID classId, int32 cardinality, const char* category, const char* name)
{
    std::memcpy(record.cid, classId, sizeof(record.cid));
    record.cardinality = cardinality;
    copyField(record.category, category);
    copyField(record.name, name);
}

} // namespace

ClassInfo::ClassInfo(const TUID classId, int32 cardinalityValue, const char* categoryText, const char* nameText)
    : ClassInfo()
{
    fillClassHead(*this, classId, cardinalityValue, categoryText, nameText);
}

ClassInfo2::ClassInfo2(const TUID classId, int32 cardinalityValue, const char* categoryText, const char* nameText,
                       uint32 classFlagsValue, const char* subCategoriesText, const char* vendorText,
                       const char* versionText, const char* sdkVersionText)
    : ClassInfo2()
{
    fillClassHead(*this, classId, cardinalityValue, categoryText, nameText);
    classFlags = classFlagsValue;
    copyField(subCategories, subCategoriesText);
    copyField(vendor, vendorText);
    copyField(version, versionText);
    copyField(sdkVersion, sdkVersionText);
}

ClassInfoW::ClassInfoW(const ClassInfo2& info) : ClassInfoW()
{
    std::memcpy(cid, info.cid, sizeof(cid));
    cardinality = info.cardinality;
    classFlags = info.classFlags;
    // The 8-bit sources are fixed arrays that need not end with a zero, so
    // each copy is bounded by the source array as well.
    copyBounded(category, info.category, sizeof(category));
    copyBounded(subCategories, info.subCategories, sizeof(subCategories));
    widenBounded(name, info.name, 64);
    widenBounded(vendor, info.vendor, 64);
    widenBounded(version, info.version, 64);
    widenBounded(sdkVersion, info.sdkVersion, 64);
}

CPluginFactory::CPluginFactory(const FactoryInfo& info) : m_info(info) {}

CPluginFactory::~CPluginFactory()
{
    {
        std::lock_guard<std::mutex> guard(g_factoryMutex);
        if (g_factory == this)
            g_factory = nullptr;
    }
    std::free(m_entries);
}

bool CPluginFactory::registerClass(const ClassInfo2* info, CreateFunction create, void* context)
{
    if (!info || !create)
        return false;
    if (m_count >= m_capacity) {
        const int32 newCapacity = m_capacity + GrowthStep;
        void* grown = std::realloc(m_entries, sizeof(Entry) * static_cast<std::size_t>(newCapacity));
        if (!grown)
            return false;
        m_entries = static_cast<Entry*>(grown);
        m_capacity = newCapacity;
    }
    Entry& entry = m_entries[m_count];
    std::memcpy(static_cast<void*>(&entry.info), info, sizeof(ClassInfo2));
    new (&entry.infoW) ClassInfoW(entry.info);
    entry.create = create;
    entry.context = context;
    ++m_count;
    return true;
}

bool CPluginFactory::registerClass(const ClassInfo* info, CreateFunction create, void* context)
{
    if (!info || !create)
        return false;
    ClassInfo2 info2;
    std::memcpy(static_cast<void*>(&info2), info, sizeof(ClassInfo));
    return registerClass(&info2, create, context);
}

tresult CPluginFactory::queryInterface(const TUID iid, void** obj)
{
    const InterfaceEntry entries[] = {
        {IPluginFactory::iid, this},
        {IPluginFactory2::iid, this},
        {IPluginFactory3::iid, this},
        {FUnknown::iid, this},
    };
    return queryInterfaceTable(iid, obj, entries);
}

tresult CPluginFactory::getFactoryInfo(FactoryInfo* info)
{
    if (info)
        std::memcpy(static_cast<void*>(info), &m_info, sizeof(FactoryInfo));
    return ResultOk;
}

int32 CPluginFactory::countClasses()
{
    return m_count;
}

template <class Record, class Stored>
tresult CPluginFactory::readRecord(int32 index, Record* out, const Stored Entry::*stored) const
{
    if (!out || !validIndex(index))
        return InvalidArgument;
    // A ClassInfo is the first part of the stored ClassInfo2.
    static_assert(sizeof(Record) <= sizeof(Stored), "record larger than what is stored");
    std::memcpy(static_cast<void*>(out), &(m_entries[index].*stored), sizeof(Record));
    return ResultOk;
}

tresult CPluginFactory::getClassInfo(int32 index, ClassInfo* info)
{
    return readRecord(index, info, &Entry::info);
}

tresult CPluginFactory::getClassInfo2(int32 index, ClassInfo2* info)
{
    return readRecord(index, info, &Entry::info);
}

tresult CPluginFactory::getClassInfoUnicode(int32 index, ClassInfoW* info)
{
    return readRecord(index, info, &Entry::infoW);
}

tresult CPluginFactory::createInstance(const TUID cid, const TUID iid, void** obj)
{
    if (!obj)
        return InvalidArgument;
    for (int32 i = 0; i < m_count; ++i) {
        if (!uidEquals(cid, m_entries[i].info.cid))
            continue;
        // Only the first entry with this class id is tried.
        FUnknown* instance = m_entries[i].create(m_entries[i].context);
        if (instance) {
            const tresult result = instance->queryInterface(iid, obj);
            // The object now lives by the reference the query added, or is
            // destroyed here when it refused the interface.
            instance->release();
            if (result == ResultOk)
                return ResultOk;
        }
        break;
    }
    *obj = nullptr;
    return NoInterface;
}

tresult CPluginFactory::setHostContext(FUnknown*)
{
    return ResultOk;
}

CPluginFactory* acquireModuleFactory(CPluginFactory* (*build)())
{
    std::lock_guard<std::mutex> guard(g_factoryMutex);
    if (g_factory && g_factory->tryAddRef())
        return g_factory;
    g_factory = build ? build() : nullptr;
    return g_factory;
}

} // namespace Brannik
