#pragma once

// Interfaces that quendor's components implement for the host, and the class
// records the plug-in factory hands out. Slot numbers are given per operation;
// every interface starts with the three FUnknown slots.

#include "FUnknown.h"

namespace Brannik {

class IRemoteDeviceHost;
class IHostProject;

class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0; // 3
    virtual tresult terminate() = 0; // 4

    BRANNIK_DECLARE_IID(0x22888DDB, 0x156E, 0x45AE, 0x83, 0x58, 0xB3, 0x48, 0x08, 0x19, 0x06, 0x25);
};

// What a detector tells the host about itself: three pointer-sized fields.
struct DetectorInfo {
    const char* category;
    void* reserved;
    const char* kind;
};

class IDetector : public FUnknown {
public:
    virtual tresult detect() = 0; // 3
    virtual tresult getDetectorInfo(DetectorInfo* record) = 0; // 4

    BRANNIK_DECLARE_IID(0xCD115F16, 0xAD82, 0x43A5, 0xA3, 0x55, 0xA7, 0xCB, 0xAF, 0xBD, 0x5D, 0x0C);
};

// ---------------------------------------------------------------------------
// Class records. The host reads them byte for byte: sizes and offsets are
// fixed. Text fields are fixed arrays; a text shorter than its array is
// followed by zeros, a text that fills its array has no terminator.

struct FactoryInfo {
    char vendor[64];
    char url[256];
    char email[128];
    int32 flags;

    // All fields zero.
    FactoryInfo() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
    // Bounded copies of the three texts (none may be null); flags are stored
    // with bit 4 (0x10) set.
    FactoryInfo(const char* vendor, const char* url, const char* email, int32 flags);
};

constexpr int32 ManyInstances = 0x7FFFFFFF;

struct ClassInfo {
    TUID cid;
    int32 cardinality;
    char category[32];
    char name[64];

    ClassInfo() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
    // Zeroes the record, then copies cid, cardinality and (when not null)
    // category and name.
    ClassInfo(const TUID cid, int32 cardinality, const char* category, const char* name);
};

struct ClassInfo2 {
    TUID cid;
    int32 cardinality;
    char category[32];
    char name[64];
    uint32 classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];

    ClassInfo2() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
    ClassInfo2(const TUID cid, int32 cardinality, const char* category, const char* name, uint32 classFlags,
               const char* subCategories, const char* vendor, const char* version, const char* sdkVersion);
};

// The 16-bit form of ClassInfo2: name, vendor, version and sdkVersion are
// 16-bit characters made from the 8-bit text byte by byte.
struct ClassInfoW {
    TUID cid;
    int32 cardinality;
    char category[32];
    char16 name[64];
    uint32 classFlags;
    char subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];

    ClassInfoW() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
    explicit ClassInfoW(const ClassInfo2& info);
};

static_assert(sizeof(FactoryInfo) == 452, "FactoryInfo layout");
static_assert(offsetof(FactoryInfo, flags) == 448, "FactoryInfo layout");
static_assert(sizeof(ClassInfo) == 116, "ClassInfo layout");
static_assert(offsetof(ClassInfo, name) == 52, "ClassInfo layout");
static_assert(sizeof(ClassInfo2) == 440, "ClassInfo2 layout");
static_assert(offsetof(ClassInfo2, classFlags) == 116, "ClassInfo2 layout");
static_assert(offsetof(ClassInfo2, subCategories) == 120, "ClassInfo2 layout");
static_assert(offsetof(ClassInfo2, vendor) == 248, "ClassInfo2 layout");
static_assert(offsetof(ClassInfo2, version) == 312, "ClassInfo2 layout");
static_assert(offsetof(ClassInfo2, sdkVersion) == 376, "ClassInfo2 layout");
static_assert(sizeof(ClassInfoW) == 696, "ClassInfoW layout");
static_assert(offsetof(ClassInfoW, name) == 52, "ClassInfoW layout");
static_assert(offsetof(ClassInfoW, classFlags) == 180, "ClassInfoW layout");
static_assert(offsetof(ClassInfoW, subCategories) == 184, "ClassInfoW layout");
static_assert(offsetof(ClassInfoW, vendor) == 312, "ClassInfoW layout");
static_assert(offsetof(ClassInfoW, version) == 440, "ClassInfoW layout");
static_assert(offsetof(ClassInfoW, sdkVersion) == 568, "ClassInfoW layout");

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(FactoryInfo* info) = 0; // 3
    virtual int32 countClasses() = 0; // 4
    virtual tresult getClassInfo(int32 index, ClassInfo* info) = 0; // 5
    virtual tresult createInstance(const TUID cid, const TUID iid, void** obj) = 0; // 6

    BRANNIK_DECLARE_IID(0x7A4D811C, 0x5211, 0x4A1F, 0xAE, 0xD9, 0xD2, 0xEE, 0x0B, 0x43, 0xBF, 0x9F);
};

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32 index, ClassInfo2* info) = 0; // 7

    BRANNIK_DECLARE_IID(0x0007B650, 0xF24B, 0x4C0B, 0xA4, 0x64, 0xED, 0xB9, 0xF0, 0x0B, 0x2A, 0xBB);
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult getClassInfoUnicode(int32 index, ClassInfoW* info) = 0; // 8
    virtual tresult setHostContext(FUnknown* context) = 0; // 9

    BRANNIK_DECLARE_IID(0x4555A2AB, 0xC123, 0x4E57, 0x9B, 0x12, 0x29, 0x10, 0x36, 0x87, 0x89, 0x31);
};

// ---------------------------------------------------------------------------
// The remote device that the host drives for an external controller.

class IHWRemote : public IPluginBase {
public:
    virtual bool attachHost(IRemoteDeviceHost* host) = 0; // 5
    virtual bool detachHost() = 0; // 6
    virtual bool activate() = 0; // 7
    virtual bool deactivate() = 0; // 8
    virtual void passThrough() = 0; // 9
    virtual bool onControlValue(int32 controlIndex, int32 value) = 0; // 10
    virtual void onMidiInput(void* midiEvent) = 0; // 11
    virtual void writeControl(void* controlRecord, int32 controlIndex, int32 value) = 0; // 12
    virtual void notify13(void* object, int32 a, int32 b) = 0; // 13
    virtual void notify14(void* object) = 0; // 14
    virtual void notify15(void* object) = 0; // 15
    virtual void onFunction(const char* functionName) = 0; // 16
    virtual void onIdle() = 0; // 17

    BRANNIK_DECLARE_IID(0x83850D7B, 0xC120, 0x11D8, 0xA1, 0x43, 0x00, 0x0A, 0x95, 0x9B, 0x31, 0xC6);
};

class IHWRemote2 : public IHWRemote {
public:
    virtual bool remote2Operation(int32 a, int32 b) = 0; // 18

    BRANNIK_DECLARE_IID(0xDE00C6CD, 0x45B1, 0x45B0, 0xA1, 0x1E, 0x21, 0x83, 0xCB, 0xE1, 0x64, 0x4A);
};

// ---------------------------------------------------------------------------
// Callbacks the extension service offers to the host.

// Change notification of a watched host object: message 1 = changed,
// 2 = being destroyed.
class IDependent : public FUnknown {
public:
    enum Message : int32 { Changed = 1, Destroyed = 2 };
    virtual void update(FUnknown* changedObject, int32 message) = 0; // 3

    BRANNIK_DECLARE_IID(0xF52B7AAE, 0xDE72, 0x416D, 0x8A, 0xF1, 0x8A, 0xCE, 0x9D, 0xD7, 0xBD, 0x5E);
};

class IIdleHandler : public FUnknown {
public:
    virtual void onIdle() = 0; // 3

    BRANNIK_DECLARE_IID(0xD70BBB58, 0xC805, 0x45B8, 0xAB, 0x82, 0x64, 0x18, 0x0B, 0x67, 0x3A, 0x84);
};

class IProjectNotification : public FUnknown {
public:
    virtual void onProjectActivated(IHostProject* project) = 0; // 3
    virtual void onProjectClosed(IHostProject* project) = 0; // 4
    virtual void onProjectNotification5(IHostProject* project) = 0; // 5
    virtual void onProjectDeactivated(IHostProject* project) = 0; // 6
    virtual tresult onProjectNotification7(IHostProject* project) = 0; // 7

    BRANNIK_DECLARE_IID(0x98F69AC5, 0x578D, 0x4A22, 0xB8, 0xE0, 0x27, 0x81, 0xC0, 0x6C, 0xFF, 0x25);
};

class IActionHandler : public FUnknown {
public:
    // Returns ResultFalse for an action that is not the handler's.
    virtual tresult onAction(const char* category, const char* name, bool query) = 0; // 3

    BRANNIK_DECLARE_IID(0x9FC17BEB, 0x3A51, 0x4077, 0xA2, 0x5A, 0x77, 0x26, 0xD3, 0xD3, 0xD7, 0x11);
};

} // namespace Brannik
