#pragma once

// The host DAW's interfaces as quendor calls them: our own declarations of
// exactly the slots the extension uses, in the host's slot order. Slots the
// extension never calls are kept as BRANNIK_UNUSED_SLOT so that the slots
// after them stay in place. Text the host hands out or takes as 16-bit text is
// char16 (UTF-16 code units); 8-bit texts are marked as const char*.
//
// Unless noted, an interface with an id is looked up on IHostApplication
// (slot 3). Pointers that the host returns are borrowed unless the operation
// says "owned" (the caller then releases it).

#include "ComponentInterfaces.h"

#include <cstdint>

namespace Brannik {

class IMidiPort;
class IRemoteMapping;
class IRemoteFunctionGroup;
class IHostObject;
class IHostValue;
class ITrackNode;
class IObjectList;
class ISelectionSet;

// ---------------------------------------------------------------------------
// Host application and host information (queried on the context that the
// service's initialize receives).

class IHostApplication : public FUnknown {
public:
    // 3: looks up a host service by id; on ResultOk, obj holds an owned
    // reference.
    virtual tresult lookup(const TUID iid, void** obj) = 0;

    BRANNIK_DECLARE_IID(0xEEC89683, 0x80DB, 0x4336, 0x91, 0x77, 0x27, 0x3E, 0x13, 0x8A, 0x76, 0x3B);
};

class IHostInfo : public FUnknown {
public:
    virtual const char16* getName() = 0; // 3: product name, or null
    virtual const char16* getVersion() = 0; // 4: version text, or null
    virtual const char16* getBuild() = 0; // 5: build text, or null

    BRANNIK_DECLARE_IID(0x97E507DA, 0xE559, 0x4EEA, 0xA5, 0xAC, 0x40, 0x42, 0xE4, 0x58, 0xF2, 0xB4);
};

// ---------------------------------------------------------------------------
// MIDI ports and remote devices.

class IMidiPortList : public FUnknown {
public:
    virtual int32 countPorts() = 0; // 3
    virtual IMidiPort* getPort(int32 index) = 0; // 4: borrowed, may be null

    BRANNIK_DECLARE_IID(0xB6C29A8E, 0x5476, 0x493E, 0xA8, 0xE9, 0x9F, 0x1C, 0xB5, 0x1A, 0xB7, 0x56);
};

// One MIDI port of the host (reached through IMidiPortList only).
class IMidiPort : public FUnknown {
public:
    BRANNIK_UNUSED_SLOT(3);
    BRANNIK_UNUSED_SLOT(4);
    virtual bool hasAttribute(const char* attribute) = 0; // 5: e.g. "midi", "system"
    virtual bool isInput() = 0; // 6
    virtual const char16* getName() = 0; // 7: may be null
};

class IRemoteDeviceManager : public FUnknown {
public:
    BRANNIK_UNUSED_SLOT(3);
    BRANNIK_UNUSED_SLOT(4);
    BRANNIK_UNUSED_SLOT(5);
    // 6: the host's device of that name, or null (borrowed).
    virtual FUnknown* findDevice(const char* name, int32 flags) = 0;
    // 7: asks the host to create a remote device of the class cid; the
    // result is the host's object for the new device (borrowed), or null.
    virtual FUnknown* createDevice(const TUID cid, int32 index, bool flag) = 0;

    BRANNIK_DECLARE_IID(0xA2370BD2, 0xDF0D, 0x4030, 0x90, 0xA6, 0x5A, 0xA5, 0x7A, 0x3F, 0x31, 0x72);
};

// The port link of a remote device, queried on the object createDevice
// returns; also queried on host objects to ask for a connection.
class IPortAssignment : public FUnknown {
public:
    virtual tresult assignPort(IMidiPort* port) = 0; // 3
    virtual bool isConnectedTo(FUnknown* channel) = 0; // 4

    BRANNIK_DECLARE_IID(0x52F474D9, 0xA728, 0x4CA5, 0xA9, 0xCC, 0x0C, 0x30, 0x7B, 0x17, 0x12, 0x7A);
};

// The MIDI event the host hands to IHWRemote::onMidiInput, as far as the
// extension reads it: byteCount is the number of bytes in the block that
// IRemoteDeviceHost::getMidiBytes answers for the event (0 for a short
// message).
struct MidiEventRecord {
    int32 byteCount;
    uint8 shortMessage[4];
};

// The host side of a remote device, handed to IHWRemote::attachHost. The
// unnamed operations are passed through unchanged by the remote-device base.
class IRemoteDeviceHost : public FUnknown {
public:
    virtual tresult setProperty(int32 code, int32 value) = 0; // 3
    virtual tresult hostOperation4(intptr_t a) = 0; // 4
    virtual tresult hostOperation5(intptr_t a) = 0; // 5
    virtual bool activate() = 0; // 6
    virtual bool deactivate() = 0; // 7
    virtual void passThrough() = 0; // 8
    virtual tresult registerFunctions(const void* table, int32 count) = 0; // 9
    virtual IRemoteMapping* createMapping(const char* name) = 0; // 10
    virtual tresult hostOperation11(intptr_t a) = 0; // 11
    virtual void onMidiInput(void* midiEvent) = 0; // 12
    // 13: the event's SysEx bytes (MidiEventRecord::byteCount of them), or
    // null for an event without SysEx.
    virtual const uint8* getMidiBytes(void* midiEvent) = 0;
    virtual tresult hostOperation14(intptr_t a, intptr_t b, intptr_t c, intptr_t d) = 0; // 14
    virtual bool onControlValue(int32 controlIndex, int32 value) = 0; // 15
    virtual void writeControl(void* controlRecord, int32 controlIndex, int32 value) = 0; // 16
    virtual tresult hostOperation17(int32 a, int32 b, int32 c) = 0; // 17
    virtual tresult sendMidi(const uint8* bytes) = 0; // 18
    virtual tresult hostOperation19(intptr_t a) = 0; // 19
    virtual tresult activateByName(const char* functionName) = 0; // 20
    virtual tresult hostOperation21() = 0; // 21
    virtual tresult addControl(const void* controlRow) = 0; // 22
    virtual tresult hostOperation23(int32 a, intptr_t b) = 0; // 23
    virtual tresult hostOperation24(intptr_t a) = 0; // 24
    virtual tresult hostOperation25(int32 a) = 0; // 25
    virtual tresult hostOperation26(int32 a, intptr_t b) = 0; // 26
    virtual tresult hostOperation27(int32 a, intptr_t b, int32 c) = 0; // 27
    virtual tresult hostOperation28(int32 a, intptr_t b, int32 c) = 0; // 28
    virtual tresult hostOperation29(int32 a, int32 b, int32 c, int32 d, int32 e, int32 f) = 0; // 29
    virtual tresult hostOperation30(int32 a, int32 b, int32 c, intptr_t d, int32 e) = 0; // 30
    virtual tresult hostOperation31(int32 a, int32 b, int32 c, intptr_t d) = 0; // 31
    virtual tresult hostOperation32(int32 a, int32 b, intptr_t c, int32 d) = 0; // 32
    virtual tresult hostOperation33(int32 a, int32 b, intptr_t c) = 0; // 33
    virtual tresult hostOperation34(int32 a, int32 b) = 0; // 34
};

// An extension of the remote-device host, queried on IRemoteDeviceHost.
class IRemoteDeviceHostExtension : public FUnknown {
public:
    BRANNIK_UNUSED_SLOT(3);
    BRANNIK_UNUSED_SLOT(4);
    BRANNIK_UNUSED_SLOT(5);
    BRANNIK_UNUSED_SLOT(6);
    BRANNIK_UNUSED_SLOT(7);
    BRANNIK_UNUSED_SLOT(8);
    BRANNIK_UNUSED_SLOT(9);
    BRANNIK_UNUSED_SLOT(10);
    BRANNIK_UNUSED_SLOT(11);
    BRANNIK_UNUSED_SLOT(12);
    BRANNIK_UNUSED_SLOT(13);
    BRANNIK_UNUSED_SLOT(14);
    BRANNIK_UNUSED_SLOT(15);
    BRANNIK_UNUSED_SLOT(16);
    BRANNIK_UNUSED_SLOT(17);
    BRANNIK_UNUSED_SLOT(18);
    BRANNIK_UNUSED_SLOT(19);
    BRANNIK_UNUSED_SLOT(20);
    BRANNIK_UNUSED_SLOT(21);
    BRANNIK_UNUSED_SLOT(22);
    BRANNIK_UNUSED_SLOT(23);
    BRANNIK_UNUSED_SLOT(24);
    BRANNIK_UNUSED_SLOT(25);
    BRANNIK_UNUSED_SLOT(26);
    BRANNIK_UNUSED_SLOT(27);
    BRANNIK_UNUSED_SLOT(28);
    BRANNIK_UNUSED_SLOT(29);
    BRANNIK_UNUSED_SLOT(30);
    BRANNIK_UNUSED_SLOT(31);
    BRANNIK_UNUSED_SLOT(32);
    BRANNIK_UNUSED_SLOT(33);
    BRANNIK_UNUSED_SLOT(34);
    virtual bool extensionCall(int32 a, intptr_t b) = 0; // 35: byte result

    BRANNIK_DECLARE_IID(0xE033BDDF, 0x006C, 0x4346, 0xA0, 0x64, 0x00, 0xB8, 0x41, 0x9D, 0xD3, 0x24);
};

// A control mapping of a remote device (IRemoteDeviceHost::createMapping).
class IRemoteMapping : public FUnknown {
public:
    BRANNIK_UNUSED_SLOT(3);
    BRANNIK_UNUSED_SLOT(4);
    virtual tresult addPage(const char* page) = 0; // 5
    // 6: binds a control to a host command with a value.
    virtual tresult bindCommandValue(const char* page, const char* control, const char* category, int32 value,
                                     const char* action, int32 flags)
        = 0;
    // 7: binds a control to a host command.
    virtual tresult bindCommand(const char* page, const char* control, const char* category, const char* action,
                                int32 flags)
        = 0;
    // 8: a function group of the mapping, or null (borrowed).
    virtual IRemoteFunctionGroup* createFunctionGroup(const char* name, const char* kind, int32 a, int32 b, int32 c)
        = 0;
};

class IRemoteFunctionGroup : public FUnknown {
public:
    BRANNIK_UNUSED_SLOT(3);
    BRANNIK_UNUSED_SLOT(4);
    // 5: binds a control of a page to a role of the group.
    virtual tresult bindRole(const char* page, const char* control, const char* role) = 0;
    // 6: binds a control of a page to a registered function.
    virtual tresult bind(const char* page, const char* control, const char* function, int32 flags) = 0;
    virtual tresult setText(const char* text) = 0; // 7
};

// ---------------------------------------------------------------------------
// Host services.

class ICommandManager : public FUnknown {
public:
    virtual tresult addAction(const char* category, const char* name) = 0; // 3
    virtual tresult removeAction(const char* category, const char* name) = 0; // 4
    virtual tresult addActionHandler(IActionHandler* handler) = 0; // 5
    virtual tresult removeActionHandler(IActionHandler* handler) = 0; // 6
    virtual tresult execute(const char* category, const char* name) = 0; // 7

    BRANNIK_DECLARE_IID(0x762F3F61, 0x11D1, 0x4115, 0x92, 0xF9, 0x7A, 0xC6, 0xF2, 0x39, 0x46, 0x0F);
};

class IIdleRegistry : public FUnknown {
public:
    BRANNIK_UNUSED_SLOT(3);
    virtual tresult addIdleHandler(IIdleHandler* handler) = 0; // 4
    virtual tresult removeIdleHandler(IIdleHandler* handler) = 0; // 5
    BRANNIK_UNUSED_SLOT(6);
    BRANNIK_UNUSED_SLOT(7);
    BRANNIK_UNUSED_SLOT(8);
    BRANNIK_UNUSED_SLOT(9);
    BRANNIK_UNUSED_SLOT(10);
    BRANNIK_UNUSED_SLOT(11);
    BRANNIK_UNUSED_SLOT(12);
    BRANNIK_UNUSED_SLOT(13);
    virtual uint32 getTime() = 0; // 14: the host clock in milliseconds

    BRANNIK_DECLARE_IID(0x9E871847, 0xF1AB, 0x4776, 0xA0, 0x6C, 0x6F, 0x94, 0x5D, 0x7F, 0xDD, 0x4D);
};

// A project of the host (IProjectRegistry::getCurrentProject).
class IHostProject : public FUnknown {
public:
    BRANNIK_UNUSED_SLOT(3);
    BRANNIK_UNUSED_SLOT(4);
    BRANNIK_UNUSED_SLOT(5);
    BRANNIK_UNUSED_SLOT(6);
    BRANNIK_UNUSED_SLOT(7);
    BRANNIK_UNUSED_SLOT(8);
    BRANNIK_UNUSED_SLOT(9);
    BRANNIK_UNUSED_SLOT(10);
    BRANNIK_UNUSED_SLOT(11);
    BRANNIK_UNUSED_SLOT(12);
    BRANNIK_UNUSED_SLOT(13);
    BRANNIK_UNUSED_SLOT(14);
    BRANNIK_UNUSED_SLOT(15);
    BRANNIK_UNUSED_SLOT(16);
    BRANNIK_UNUSED_SLOT(17);
    // 18: true while the project's tracks are not to be searched.
    virtual bool isSearchBlocked() = 0;
};

class IProjectRegistry : public FUnknown {
public:
    BRANNIK_UNUSED_SLOT(3);
    BRANNIK_UNUSED_SLOT(4);
    virtual IHostProject* getCurrentProject() = 0; // 5: borrowed
    virtual tresult addNotification(IProjectNotification* notification) = 0; // 6
    virtual tresult removeNotification(IProjectNotification* notification) = 0; // 7

    BRANNIK_DECLARE_IID(0x3D7C2813, 0x8ABF, 0x4AAE, 0xA2, 0x3A, 0x11, 0xBF, 0x37, 0x21, 0x4C, 0x36);
};

class IUpdateRegistry : public FUnknown {
public:
    virtual tresult addDependent(FUnknown* object, IDependent* dependent) = 0; // 3
    virtual tresult removeDependent(FUnknown* object, IDependent* dependent) = 0; // 4

    BRANNIK_DECLARE_IID(0xF5246D56, 0x8654, 0x4D60, 0xB0, 0x26, 0xAF, 0xB5, 0x7B, 0x69, 0x7B, 0x37);
};

class ILocalizer : public FUnknown {
public:
    BRANNIK_UNUSED_SLOT(3);
    BRANNIK_UNUSED_SLOT(4);
    // 5: writes the host's language code into a 256-byte buffer.
    virtual tresult getLanguage(char* buffer) = 0;
    BRANNIK_UNUSED_SLOT(6);
    // 7: the host's text for an English key, or null.
    virtual const char16* translate(const char16* englishKey) = 0;

    BRANNIK_DECLARE_IID(0x43634416, 0x41C1, 0x4C3B, 0x85, 0x59, 0x3D, 0xE8, 0xAA, 0x53, 0xE6, 0x52);
};

// The host service the extension service asks before it terminates.
class ITerminateGuard : public FUnknown {
public:
    BRANNIK_UNUSED_SLOT(3);
    BRANNIK_UNUSED_SLOT(4);
    BRANNIK_UNUSED_SLOT(5);
    BRANNIK_UNUSED_SLOT(6);
    BRANNIK_UNUSED_SLOT(7);
    BRANNIK_UNUSED_SLOT(8);
    BRANNIK_UNUSED_SLOT(9);
    BRANNIK_UNUSED_SLOT(10);
    BRANNIK_UNUSED_SLOT(11);
    BRANNIK_UNUSED_SLOT(12);
    BRANNIK_UNUSED_SLOT(13);
    BRANNIK_UNUSED_SLOT(14);
    virtual bool canTerminate() = 0; // 15: false refuses termination

    BRANNIK_DECLARE_IID(0x1BC82887, 0x0EE8, 0x4A33, 0x89, 0x81, 0xD8, 0x1E, 0x7B, 0x58, 0xEC, 0x93);
};

// The host's position source (the song position).
class IPositionSource : public FUnknown {
public:
    BRANNIK_UNUSED_SLOT(3);
    BRANNIK_UNUSED_SLOT(4);
    BRANNIK_UNUSED_SLOT(5);
    BRANNIK_UNUSED_SLOT(6);
    BRANNIK_UNUSED_SLOT(7);
    BRANNIK_UNUSED_SLOT(8);
    BRANNIK_UNUSED_SLOT(9);
    virtual double getPosition() = 0; // 10

    BRANNIK_DECLARE_IID(0x7E64890C, 0xFA5C, 0x4ECB, 0xB3, 0x7A, 0xD8, 0x06, 0x65, 0xA8, 0x6C, 0x99);
};

// ---------------------------------------------------------------------------
// The host's object tree.

// The root of the object tree. The root lists the top-level objects by index
// (slots 3 and 4) and finds a named child (slot 6); the other objects of the
// tree are IHostObject.
class IObjectTreeRoot : public FUnknown {
public:
    virtual int32 countObjects() = 0; // 3
    virtual IHostObject* getObject(int32 index) = 0; // 4: borrowed
    BRANNIK_UNUSED_SLOT(5);
    // 6: the child of that name (flags 0), or null (borrowed).
    virtual IHostObject* findChild(const char16* name, int32 flags) = 0;

    BRANNIK_DECLARE_IID(0x7F60CB8A, 0xB778, 0x4BB5, 0x94, 0x65, 0xFB, 0xB7, 0xF9, 0xCC, 0xC8, 0x27);
};

// An object of the host's object tree (its "node" view): channels, mixer,
// instruments, rack entries, slots.
class IHostObject : public FUnknown {
public:
    virtual const char* getClassName() = 0; // 3: 8-bit, may be null
    virtual const char16* getName() = 0; // 4
    virtual int32 getInteger() = 0; // 5: for an object, its number of parameters
    virtual int32 getParameterId(int32 index) = 0; // 6
    virtual const char16* getParameterTitle(int32 id) = 0; // 7: may be null
    virtual IHostValue* findParameter(const char16* name) = 0; // 8: owned, or null
    virtual IHostValue* getParameter(int32 id) = 0; // 9: owned, or null
    virtual int32 countChildren() = 0; // 10
    virtual IHostObject* getChild(int32 index) = 0; // 11: borrowed
    BRANNIK_UNUSED_SLOT(12);
    BRANNIK_UNUSED_SLOT(13);
    BRANNIK_UNUSED_SLOT(14);
    BRANNIK_UNUSED_SLOT(15);
    BRANNIK_UNUSED_SLOT(16);
    // 17: writes the object's text value into buffer; size holds the
    // buffer's capacity in characters (terminator included).
    virtual tresult getText(char16* buffer, int32* size) = 0;

    BRANNIK_DECLARE_IID(0xAA9BD1AE, 0x0EF9, 0x4229, 0xB7, 0x9F, 0x96, 0xF0, 0xA9, 0xBB, 0x03, 0x1D);
};

// The value view of a host parameter: what IHostObject::findParameter and
// getParameter hand out.
class IHostValue : public FUnknown {
public:
    BRANNIK_UNUSED_SLOT(3);
    BRANNIK_UNUSED_SLOT(4);
    virtual int32 getInteger() = 0; // 5: the integer value
    BRANNIK_UNUSED_SLOT(6);
    BRANNIK_UNUSED_SLOT(7);
    BRANNIK_UNUSED_SLOT(8);
    BRANNIK_UNUSED_SLOT(9);
    BRANNIK_UNUSED_SLOT(10);
    virtual int32 getId() = 0; // 11: as IHostParameter: the parameter's id
    BRANNIK_UNUSED_SLOT(12);
    BRANNIK_UNUSED_SLOT(13);
    BRANNIK_UNUSED_SLOT(14);
    BRANNIK_UNUSED_SLOT(15);
    BRANNIK_UNUSED_SLOT(16);
    virtual tresult getText(char16* buffer, int32* size) = 0; // 17: as IHostObject

    BRANNIK_DECLARE_IID(0x2E61B9C2, 0xAB2F, 0x47C9, 0x9C, 0xFB, 0x45, 0x8B, 0xDB, 0x6E, 0x4E, 0x1F);
};

// A host parameter as knobs drive it.
class IHostParameter : public FUnknown {
public:
    BRANNIK_UNUSED_SLOT(3);
    BRANNIK_UNUSED_SLOT(4);
    virtual int32 getStep() = 0; // 5: current step of a stepped parameter
    BRANNIK_UNUSED_SLOT(6);
    virtual int32 getMinStep() = 0; // 7
    virtual int32 getMaxStep() = 0; // 8
    BRANNIK_UNUSED_SLOT(9);
    virtual int32 getKind() = 0; // 10: 0..2
    virtual int32 getId() = 0; // 11: its id (its index in its owner's list)
    BRANNIK_UNUSED_SLOT(12);
    BRANNIK_UNUSED_SLOT(13);
    BRANNIK_UNUSED_SLOT(14);
    virtual tresult setEditing(bool begin) = 0; // 15: begins or ends an edit gesture
    BRANNIK_UNUSED_SLOT(16);
    virtual tresult getText(char16* buffer, int32* size) = 0; // 17: as IHostObject
    BRANNIK_UNUSED_SLOT(18);
    BRANNIK_UNUSED_SLOT(19);
    BRANNIK_UNUSED_SLOT(20);
    BRANNIK_UNUSED_SLOT(21);
    virtual float getValue(bool flag) = 0; // 22
    virtual tresult setValue(float value, bool flag) = 0; // 23
    virtual float getMinValue() = 0; // 24
    virtual float getMaxValue() = 0; // 25
    BRANNIK_UNUSED_SLOT(26);
    BRANNIK_UNUSED_SLOT(27);
    virtual float getDisplayValue(bool flag) = 0; // 28
    virtual tresult setDisplayValue(float value, bool flag) = 0; // 29
    virtual FUnknown* getOwner() = 0; // 30: borrowed
    BRANNIK_UNUSED_SLOT(31);
    BRANNIK_UNUSED_SLOT(32);
    // 33: a reference value; false when the parameter has none.
    virtual bool getReferenceValue(float* value) = 0;

    BRANNIK_DECLARE_IID(0xF9EAE1EF, 0x6373, 0x4416, 0x85, 0x60, 0x41, 0xB3, 0x8B, 0xF8, 0xBB, 0x15);
};

// Objects of the project's track walk: the track container (queried on the
// project) and every child reached from it.
class ITrackNode : public FUnknown {
public:
    // 3: 1 when the object is of the kind named by the text (e.g. "track").
    virtual int32 isKindOf(const char* kind) = 0;
    BRANNIK_UNUSED_SLOT(4);
    BRANNIK_UNUSED_SLOT(5);
    BRANNIK_UNUSED_SLOT(6);
    BRANNIK_UNUSED_SLOT(7);
    BRANNIK_UNUSED_SLOT(8);
    BRANNIK_UNUSED_SLOT(9);
    BRANNIK_UNUSED_SLOT(10);
    BRANNIK_UNUSED_SLOT(11);
    virtual int32 getState() = 0; // 12: selection state; 1 = selected
    BRANNIK_UNUSED_SLOT(13);
    BRANNIK_UNUSED_SLOT(14);
    BRANNIK_UNUSED_SLOT(15);
    BRANNIK_UNUSED_SLOT(16);
    BRANNIK_UNUSED_SLOT(17);
    BRANNIK_UNUSED_SLOT(18);
    BRANNIK_UNUSED_SLOT(19);
    BRANNIK_UNUSED_SLOT(20);
    BRANNIK_UNUSED_SLOT(21);
    BRANNIK_UNUSED_SLOT(22);
    BRANNIK_UNUSED_SLOT(23);
    BRANNIK_UNUSED_SLOT(24);
    BRANNIK_UNUSED_SLOT(25);
    BRANNIK_UNUSED_SLOT(26);
    BRANNIK_UNUSED_SLOT(27);
    virtual IObjectList* getChildren() = 0; // 28: owned, or null

    BRANNIK_DECLARE_IID(0x7A6F999F, 0xBDBC, 0x4BCC, 0xAC, 0x40, 0x3D, 0xAB, 0xAC, 0xE8, 0xA1, 0x71);
};

// A list of objects handed out by the track walk and by a selection set.
class IObjectList : public FUnknown {
public:
    BRANNIK_UNUSED_SLOT(3);
    BRANNIK_UNUSED_SLOT(4);
    BRANNIK_UNUSED_SLOT(5);
    BRANNIK_UNUSED_SLOT(6);
    virtual int32 count() = 0; // 7
    virtual ITrackNode* at(int32 index) = 0; // 8: borrowed
};

class ITrack : public FUnknown {
public:
    BRANNIK_UNUSED_SLOT(3);
    BRANNIK_UNUSED_SLOT(4);
    BRANNIK_UNUSED_SLOT(5);
    virtual ISelectionSet* getSelection() = 0; // 6: borrowed
    virtual IHostObject* getChannel() = 0; // 7: the track's channel, or null (borrowed)

    BRANNIK_DECLARE_IID(0x7849F17E, 0x1212, 0x49B2, 0x82, 0xF9, 0x24, 0x25, 0xBA, 0xCC, 0x5E, 0x5A);
};

class ISelectionSet : public FUnknown {
public:
    virtual IObjectList* getMembers() = 0; // 3: owned, or null
    BRANNIK_UNUSED_SLOT(4);
    BRANNIK_UNUSED_SLOT(5);
    BRANNIK_UNUSED_SLOT(6);
    BRANNIK_UNUSED_SLOT(7);
    BRANNIK_UNUSED_SLOT(8);
    BRANNIK_UNUSED_SLOT(9);
    virtual int32 getMode() = 0; // 10
};

class ISelectionMember : public FUnknown {
public:
    BRANNIK_UNUSED_SLOT(3);
    virtual int32 isPrimary() = 0; // 4

    BRANNIK_DECLARE_IID(0x3C4D78BE, 0xB7F1, 0x425F, 0xB0, 0xED, 0xE9, 0x97, 0x7B, 0x5E, 0x43, 0xFD);
};

// An interface queried on host objects while channel parameters are resolved;
// no operation of it is called.
inline constexpr TUID IID_ChannelResolverQuery
    = BRANNIK_UID(0x8306CC9B, 0xE9A0, 0x4A0D, 0xAA, 0x52, 0x46, 0x21, 0xA7, 0x03, 0xFE, 0xBF);

} // namespace Brannik
