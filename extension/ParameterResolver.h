#pragma once

// Finds the host parameters the keyboard names by number: the selected
// instrument's parameters by their host id, and the selected channel's
// volume, pan and quick controls by small channel ids; finds host objects by
// a path of class names; and turns localised parameter names and value texts
// back into English, which is all the keyboard's display can show.
//
// Channel ids: 0 volume, 1 pan, 4..11 QuickControl1..8, 12..19
// QDestination1..8. Object paths are class names separated by one backslash;
// the element "%BLANK%" matches objects whose class name is empty.

#include "extension/interfaces/HostInterfaces.h"

#include <string>
#include <vector>

namespace Quendor {

using Brannik::int32;

// One parameter to resolve by id. A resolved binding holds one reference to
// its object; whoever takes the object (take) owns that reference, and a
// binding that is dropped with its object still in it gives it back.
struct ParameterBinding {
    ParameterBinding() = default;
    explicit ParameterBinding(int32 parameterId) : id(parameterId) {}
    ~ParameterBinding() { reset(); }
    ParameterBinding(ParameterBinding&& other) noexcept;
    ParameterBinding& operator=(ParameterBinding&& other) noexcept;
    ParameterBinding(const ParameterBinding&) = delete;
    ParameterBinding& operator=(const ParameterBinding&) = delete;

    Brannik::IHostValue* take();
    void reset();

    int32 id = 0;
    Brannik::IHostValue* object = nullptr; // owned until taken
    std::u16string name;
};

using ParameterBindingList = std::vector<ParameterBinding>;

// Empties the list, then one unresolved binding per id in the given order.
void makeBindings(int32 count, const int32* ids, ParameterBindingList* list);

// Fills every unresolved binding from the first object, in depth-first order
// (own parameters before the children), that lists its id. False when either
// argument is null.
bool collectParameters(Brannik::IHostObject* object, ParameterBindingList* list);
// The object's parameter of that id (an owned reference), or null; name (when
// given) receives its title.
Brannik::IHostValue* resolveParameterById(Brannik::IHostObject* object, int32 id, std::u16string* name);

// Resolves every binding by its channel id. False when either is null.
bool resolveChannelParameters(Brannik::IHostObject* channel, ParameterBindingList* list);
// The same for one channel id: the parameter (an owned reference) or null.
Brannik::IHostValue* resolveChannelParameter(Brannik::IHostObject* channel, int32 id, std::u16string* name);

// Splits the first element off a path; false for an empty path or head.
bool splitPathHead(std::string* path, std::string* head);
// Appends the objects at the path below parent (or below the object-tree
// root's top-level objects when parent is null) to out, depth first.
void findObjectsByPath(Brannik::IHostApplication* host, Brannik::IHostObject* parent, const char* path,
                       std::vector<Brannik::IHostObject*>* out);
// The one object at the path, or null when there is none or several.
Brannik::IHostObject* findObjectByPath(Brannik::IHostApplication* host, Brannik::IHostObject* parent, const char* path);

// Whether the host's language code is "us" (any case); false for null.
bool isEnglishHost(Brannik::ILocalizer* localizer);
// Replaces the host's word for "Quality" by "Q" in names that hold the host's
// word for "EQ".
void englishEqNames(Brannik::ILocalizer* localizer, std::u16string* name);
// "EQ - " names: "EQ1".."EQ4" after the prefix get a blank ("EQ 1").
void spaceEqBandNumbers(std::u16string* name);
// A localised parameter name turned back into English.
void englishParameterName(Brannik::IHostApplication* host, std::u16string* name);
// A localised "On" / "Off" value text turned back into English; the infinity
// texts become "-oo", "+oo" and "oo".
void englishOnOff(Brannik::IHostApplication* host, std::u16string* text);
bool normalizeInfinity(std::u16string* text);

} // namespace Quendor
