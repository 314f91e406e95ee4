/*
 * Parameter lookup works on lists of ParameterBinding in two ways: collectParameters walks an
 * object and its children and matches host ids, while resolveChannelParameters turns small fixed
 * ids into parameter names and asks the channel, its children or its quick controls for them. The
 * single-id functions build a one-element list, run the same lookup and take the reference out
 * before the list is destroyed. The path search consumes one class name per tree level and carries
 * every match down to the next level. The text functions share no state with the bindings; they
 * edit the caller's string in place and get the localizer from the host on each call.
 */
#include "ParameterResolver.h"

#include "TextHelpers.h"
#include "extension/base/ComponentModel.h"

#include <cstring>
#include <utility>

namespace Quendor {

using namespace Brannik;

namespace {

// The English keys whose localised forms are turned back, in this order.
const char16* const ParameterNameKeys[] = {
    u"Volume",    u"Pan Left-Right", u"Pan",        u"Left-Right", u"EQ 1 Gain",  u"EQ 2 Gain",
    u"EQ 3 Gain", u"EQ 4 Gain",      u"EQ 1 Freq.", u"EQ 2 Freq.", u"EQ 3 Freq.", u"EQ 4 Freq.",
};
const char16 OnText[] = u"On";
const char16 OffText[] = u"Off";
const char16 EqText[] = u"EQ";
const char16 QualityText[] = u"Quality";
const char16 QText[] = u"Q";
const char16 EqPrefix[] = u"EQ - ";
const char BlankElement[] = "%BLANK%";
const char QuickControls[] = "Quick Controls";

// The localizer's text for a key, or empty.
std::u16string translated(ILocalizer* localizer, const char16* key)
{
    const char16* text = localizer ? localizer->translate(key) : nullptr;
    return text ? std::u16string(text) : std::u16string();
}

// The name is widened one char at a time, which gives the right text for ASCII names only.
IHostValue* namedParameter(IHostObject* object, const std::string& name)
{
    if (!object)
        return nullptr;
    const std::u16string wide(name.begin(), name.end());
    return object->findParameter(wide.c_str());
}

// The title the object gives the parameter's id, or empty.
std::u16string titleOf(IHostObject* object, IHostValue* parameter)
{
    if (!object || !parameter)
        return {};
    const char16* title = object->getParameterTitle(parameter->getId());
    return title ? std::u16string(title) : std::u16string();
}

// Expects a non-null channel and a binding whose object is already null, because the pointer is
// overwritten without a release. An unknown id or a parameter that is not found leaves object null
// and name empty.
void resolveChannelBinding(IHostObject* channel, ParameterBinding& binding)
{
    const int32 id = binding.id;
    if (id == 0) {
        binding.object = channel->findParameter(u"volume");
        binding.name = titleOf(channel, binding.object);
    } else if (id == 1) {
        // A MIDI channel is asked for pan itself. Otherwise the direct children are searched, and
        // the first one with a panX parameter ends the loop.
        if (isMidiChannel(channel)) {
            binding.object = channel->findParameter(u"pan");
        } else {
            const int32 children = channel->countChildren();
            for (int32 i = 0; i < children && !binding.object; ++i) {
                if (IHostObject* child = channel->getChild(i))
                    binding.object = child->findParameter(u"panX");
            }
        }
        // The parameter may belong to a child, so its owner is asked for the title, not the
        // channel.
        if (binding.object)
            binding.name = titleOf(parameterOwner(binding.object), binding.object);
    } else if ((id >= 4 && id <= 11) || (id >= 12 && id <= 19)) {
        // The host can be null here because a parent is given, so the tree root is not needed.
        // With no or several matching children quick is null, and namedParameter passes that on as
        // null.
        IHostObject* quick = findObjectByPath(nullptr, channel, QuickControls);
        // Both ranges count from 1: id 4 gives QuickControl1, 11 gives QuickControl8, 12 gives
        // QDestination1 and 19 gives QDestination8.
        const std::string name
            = id <= 11 ? "QuickControl" + std::to_string(id - 3) : "QDestination" + std::to_string(id - 11);
        binding.object = namedParameter(quick, name);
        if (binding.object)
            binding.name = std::u16string(name.begin(), name.end());
    }
}

// The path is taken by value because each level cuts its head off, and every match needs the same
// remainder for its own descent. A null parent means the tree root only on the first call; the
// recursion passes a found object as parent, so it can pass a null host.
void findObjectsAt(IHostApplication* host, IHostObject* parent, std::string path, std::vector<IHostObject*>* out)
{
    std::string head;
    if (!splitPathHead(&path, &head))
        return;
    std::vector<IHostObject*> matches;
    auto consider = [&](IHostObject* candidate) {
        if (candidate && equalsText(candidate->getClassName(), head.c_str(), false))
            matches.push_back(candidate);
    };
    if (parent) {
        const int32 count = parent->countChildren();
        for (int32 i = 0; i < count; ++i)
            consider(parent->getChild(i));
    } else {
        TServicePtr<IObjectTreeRoot> root(host);
        if (!root)
            return;
        const int32 count = root->countObjects();
        for (int32 i = 0; i < count; ++i)
            consider(root->getObject(i));
    }
    // An empty remainder means head was the last element, so the match itself is the result. For
    // "A\B" the first call matches A with "B" left, and the second matches B with nothing left.
    for (IHostObject* match : matches) {
        if (path.empty())
            out->push_back(match);
        else
            findObjectsAt(nullptr, match, path, out);
    }
}

} // namespace

// The source is left with a null object, so only one of the two destructors releases the
// reference.
ParameterBinding::ParameterBinding(ParameterBinding&& other) noexcept
    : id(other.id)
    , object(std::exchange(other.object, nullptr))
    , name(std::move(other.name))
{
}

ParameterBinding& ParameterBinding::operator=(ParameterBinding&& other) noexcept
{
    if (this != &other) {
        // The reference held so far is given back before it is overwritten. The self-assignment
        // test above keeps this from releasing the very object that is to be kept.
        reset();
        id = other.id;
        object = std::exchange(other.object, nullptr);
        name = std::move(other.name);
    }
    return *this;
}

// Hands the reference out without releasing it and leaves null behind, so a later reset or the
// destructor does nothing.
IHostValue* ParameterBinding::take()
{
    return std::exchange(object, nullptr);
}

void ParameterBinding::reset()
{
    if (object)
        std::exchange(object, nullptr)->release();
}

void makeBindings(int32 count, const int32* ids, ParameterBindingList* list)
{
    if (!list)
        return;
    // Clearing destroys the old bindings, which releases any object still in them. Null ids or a
    // count of zero or less then leave the list empty.
    list->clear();
    for (int32 i = 0; ids && i < count; ++i)
        list->emplace_back(ids[i]);
}

// The result tells only that the arguments were usable: true is also returned when ids stay
// unresolved, so callers must look at each binding's object. Bindings already filled are kept,
// which makes the first object found win through the recursion.
bool collectParameters(IHostObject* object, ParameterBindingList* list)
{
    if (!object || !list)
        return false;
    auto unresolved = [list] {
        for (const ParameterBinding& binding : *list) {
            if (!binding.object)
                return true;
        }
        return false;
    };
    if (!unresolved())
        return true;
    const int32 count = object->getInteger();
    for (int32 i = 0; i < count; ++i) {
        const int32 id = object->getParameterId(i);
        // The loop does not stop at a match, because the same id may be in the list twice and each
        // binding needs a reference of its own. If getParameter gives null, the binding stays open
        // for an object further down.
        for (ParameterBinding& binding : *list) {
            if (binding.id != id || binding.object)
                continue;
            binding.object = object->getParameter(id);
            const char16* title = object->getParameterTitle(id);
            binding.name = title ? std::u16string(title) : std::u16string();
        }
    }
    const int32 children = object->countChildren();
    for (int32 i = 0; i < children && unresolved(); ++i) {
        if (IHostObject* child = object->getChild(i))
            collectParameters(child, list);
    }
    return true;
}

IHostValue* resolveParameterById(IHostObject* object, int32 id, std::u16string* name)
{
    if (!object)
        return nullptr;
    ParameterBindingList list;
    list.emplace_back(id);
    collectParameters(object, &list);
    // The name is overwritten even when nothing was found. With a null object the function has
    // returned earlier and the caller's text is untouched.
    if (name)
        *name = list.front().name;
    return list.front().take();
}

bool resolveChannelParameters(IHostObject* channel, ParameterBindingList* list)
{
    if (!channel || !list)
        return false;
    for (ParameterBinding& binding : *list) {
        // Unlike collectParameters, this starts every binding afresh. Without the reset the old
        // reference would be lost, and the search for panX would stop before its first child.
        binding.reset();
        binding.name.clear();
        resolveChannelBinding(channel, binding);
    }
    return true;
}

IHostValue* resolveChannelParameter(IHostObject* channel, int32 id, std::u16string* name)
{
    ParameterBindingList list;
    list.emplace_back(id);
    if (!resolveChannelParameters(channel, &list))
        return nullptr;
    if (name)
        *name = list.front().name;
    return list.front().take();
}

// Cuts the path in place: "\A\B" gives head "A" and leaves "B", then "B" gives head "B" and leaves
// an empty path. The path may have been shortened even when the result is false.
bool splitPathHead(std::string* path, std::string* head)
{
    if (!path || !head || path->empty())
        return false;
    if ((*path)[0] == '\\')
        path->erase(0, 1);
    const std::size_t separator = path->find('\\');
    *head = path->substr(0, separator);
    // Without the test for npos, separator + 1 would wrap to 0, nothing would be erased and the
    // path would never run out.
    path->erase(0, separator == std::string::npos ? path->size() : separator + 1);
    if (head->empty())
        return false;
    // This follows the test for an empty head, so a missing element fails while the blank marker
    // succeeds with an empty head.
    if (*head == BlankElement)
        head->clear();
    return true;
}

void findObjectsByPath(IHostApplication* host, IHostObject* parent, const char* path, std::vector<IHostObject*>* out)
{
    if (!path || !out || (!host && !parent))
        return;
    findObjectsAt(host, parent, path, out);
}

IHostObject* findObjectByPath(IHostApplication* host, IHostObject* parent, const char* path)
{
    std::vector<IHostObject*> found;
    findObjectsByPath(host, parent, path, &found);
    // Several matches count as not found, so that no arbitrary one of them is picked.
    return found.size() == 1 ? found.front() : nullptr;
}

bool isEnglishHost(ILocalizer* localizer)
{
    if (!localizer)
        return false;
    char language[256] = {};
    localizer->getLanguage(language);
    // The last byte is set again after the call, so the text ends inside the buffer even if all
    // 256 bytes were filled.
    language[sizeof(language) - 1] = 0;
    return equalsText(language, "us", true);
}

void englishEqNames(ILocalizer* localizer, std::u16string* name)
{
    if (!localizer || !name)
        return;
    const std::u16string eq = translated(localizer, EqText);
    // An empty word has to be ruled out first, because find would report it in every name.
    if (eq.empty() || name->find(eq) == std::u16string::npos)
        return;
    const std::u16string quality = translated(localizer, QualityText);
    replaceText16(name, quality.c_str(), QText);
}

void spaceEqBandNumbers(std::u16string* name)
{
    const std::u16string prefix(EqPrefix);
    if (!name || name->compare(0, prefix.size(), prefix) != 0)
        return;
    // The search starts behind the prefix, so the prefix's own "EQ" is not looked at. "EQ - EQ1
    // Gain" is found at 5, the digit stands at 7, and the blank goes in there to give "EQ - EQ 1
    // Gain". A name that already has the blank shows no digit at that place and stays as it is.
    std::size_t position = prefix.size();
    while ((position = name->find(EqText, position)) != std::u16string::npos) {
        position += 2;
        if (position < name->size() && (*name)[position] >= u'1' && (*name)[position] <= u'4')
            name->insert(position, 1, u' ');
    }
}

void englishParameterName(IHostApplication* host, std::u16string* name)
{
    if (!name || name->empty())
        return;
    TServicePtr<ILocalizer> localizer(host);
    if (localizer) {
        // Runs before the language test, so it applies to English hosts too. It looks for the
        // host's own word for "EQ" and therefore has to come before the loop, which may replace
        // that word.
        englishEqNames(localizer.get(), name);
        if (!isEnglishHost(localizer.get())) {
            // The order of the keys matters: "Pan Left-Right" comes before "Pan" and "Left-Right",
            // since replacing a part first could keep the whole phrase from being found.
            for (const char16* key : ParameterNameKeys) {
                const std::u16string local = translated(localizer.get(), key);
                replaceText16(name, local.c_str(), key);
            }
        }
    }
    // Works on the English prefix, so it follows the translation, and it needs no localizer.
    spaceEqBandNumbers(name);
}

void englishOnOff(IHostApplication* host, std::u16string* text)
{
    if (!text || text->empty())
        return;
    // Comes first because it needs no localizer and has to work on English hosts as well.
    if (normalizeInfinity(text))
        return;
    TServicePtr<ILocalizer> localizer(host);
    if (!localizer || isEnglishHost(localizer.get()))
        return;
    const std::u16string on = translated(localizer.get(), OnText);
    const std::u16string off = translated(localizer.get(), OffText);
    if (!on.empty() && *text == on)
        *text = OnText;
    else if (!off.empty() && *text == off)
        *text = OffText;
}

// Only a text that is nothing but the sign and the infinity character is changed; with a unit
// behind it the text is left alone. The result is true only when the text was replaced.
bool normalizeInfinity(std::u16string* text)
{
    if (!text || text->empty())
        return false;
    if (*text == u"-\u221E")
        *text = u"-oo";
    else if (*text == u"+\u221E")
        *text = u"+oo";
    else if (*text == u"\u221E")
        *text = u"oo";
    else
        return false;
    return true;
}

} // namespace Quendor
