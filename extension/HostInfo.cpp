/*
 * Turns the host's name, version and build texts into numbers and judges the host by them. The
 * name is matched against an ordered table to get an edition code; the digits in the other two
 * texts fill the version parts and the build. A text that is missing leaves its fields as they
 * were, so isValid is the gate that both verdict methods pass before they compare versions.
 */
#include "HostInfo.h"

#include "TextHelpers.h"
#include "extension/base/Strings.h"

#include <string>

namespace Quendor {

using namespace Brannik;

namespace {

struct EditionRow {
    const char* name;
    int32 code;
};

// Tested in this order: the edition names contain the family name, so they
// come before it.
const EditionRow EditionTable[] = {
    {"Tessaro Ultimate", 4},
    {"Tessaro Studio", 4},
    {"Tessaro Creator", 3},
    {"Tessaro Home", 3},
    {"Tessaro Essential", 2},
    {"Tessaro Lite", DAWInfo::RefusedEdition},
    {"Tessaro", DAWInfo::TessaroFamily},
    {"Quilmar", DAWInfo::QuilmarFamily},
};

int8 compareParts(int32 own, int32 given)
{
    return own > given ? 1 : (own == given ? 0 : -1);
}

int32 partValue(const std::u16string& part)
{
    return parseInt16(part.c_str(), false);
}

} // namespace

DAWInfo::DAWInfo(IHostInfo* info)
{
    if (info)
        identifyEdition(info);
}

bool DAWInfo::identifyEdition(IHostInfo* info)
{
    if (!info)
        return false;
    const char16* name = info->getName();
    const char16* version = info->getVersion();
    const char16* buildText = info->getBuild();
    if (name) {
        // A name that matches no row ends as Unknown, so a code from an earlier call does not
        // outlive a new name.
        m_edition = Unknown;
        for (const EditionRow& row : EditionTable) {
            if (containsText16(name, WideLiteralTable::instance().getString(row.name), true)) {
                m_edition = row.code;
                break;
            }
        }
    }
    if (version)
        parseVersion(version);
    if (buildText) {
        // Words before the number are skipped: in "Build 123" reading starts at index 6.
        const int32 digit = firstDigit(buildText);
        if (digit >= 0)
            m_build = parseInt16(buildText + digit, false);
    }
    return true;
}

// The first part that differs decides. Host 6.4.9 against (6, 5, -1) gives 0 for major and -1 for
// minor, so the result is -1.
int8 DAWInfo::compareVersion(int32 major, int32 minor, int32 sub) const
{
    int8 result = 0;
    if (major >= 0)
        result = compareParts(m_major, major);
    if (result == 0 && minor >= 0)
        result = compareParts(m_minor, minor);
    if (result == 0 && sub >= 0)
        result = compareParts(m_sub, sub);
    return result;
}

bool DAWInfo::isValid() const
{
    return m_edition != Unknown && m_major >= 0 && m_minor >= 0 && m_sub >= 0 && m_build >= 0;
}

int32 DAWInfo::firstDigit(const char16* text)
{
    if (!text)
        return -1;
    for (int32 i = 0; text[i]; ++i) {
        if (text[i] >= u'0' && text[i] <= u'9')
            return i;
    }
    return -1;
}

// Major and minor are stored once the dot that ends them is found; sub takes what follows the
// second dot. "Version 7.5.20" is read from index 8 and gives 7, 5 and 20.
void DAWInfo::parseVersion(const char16* text)
{
    const int32 digit = firstDigit(text);
    if (digit < 0)
        return;
    const std::u16string version(text + digit);
    const auto firstDot = version.find(u'.');
    if (firstDot == std::u16string::npos)
        return;
    const std::u16string majorPart = version.substr(0, firstDot);
    const std::u16string rest = version.substr(firstDot + 1);
    if (!majorPart.empty())
        m_major = partValue(majorPart);
    const auto secondDot = rest.find(u'.');
    if (secondDot == std::u16string::npos)
        return;
    const std::u16string minorPart = rest.substr(0, secondDot);
    const std::u16string subPart = rest.substr(secondDot + 1);
    if (!minorPart.empty())
        m_minor = partValue(minorPart);
    if (!subPart.empty())
        m_sub = partValue(subPart);
}

bool DAWInfo::isSupportedHost() const
{
    if (!isValid() || m_edition == RefusedEdition)
        return false;
    // The -1 leaves sub out, so 5.5.0 and 5.5.9 both compare as 0 and pass.
    if (m_edition == QuilmarFamily)
        return compareVersion(5, 5, -1) >= 0;
    return m_major >= 6;
}

bool DAWInfo::decideNewerHost(bool& newer) const
{
    if (!isValid() || m_edition == RefusedEdition)
        return false;
    newer = m_edition == QuilmarFamily ? compareVersion(6, 5, -1) >= 0 : compareVersion(7, 5, -1) >= 0;
    return true;
}

} // namespace Quendor
