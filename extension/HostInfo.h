#pragma once

// The host's product, edition and version, read from its host information,
// and the rules by which the extension accepts a host and tells a newer host.

#include "extension/interfaces/HostInterfaces.h"

namespace Quendor {

using Brannik::char16;
using Brannik::int32;

class DAWInfo {
public:
    // Edition codes.
    enum Edition : int32 {
        Unknown = 0, // not recognised
        RefusedEdition = 1, // the Tessaro edition the extension does not serve
        TessaroFamily = 5, // Tessaro, edition not recognised
        QuilmarFamily = 6,
    };

    // Edition 0, version and build not set (-1); reads the information when
    // it is given.
    explicit DAWInfo(Brannik::IHostInfo* info = nullptr);
    virtual ~DAWInfo() = default;

    // Reads product name, version and build text and applies what each
    // provides. False (nothing changed) for null information.
    bool identifyEdition(Brannik::IHostInfo* info);

    int32 edition() const { return m_edition; }
    int32 majorVersion() const { return m_major; }
    int32 minorVersion() const { return m_minor; }
    int32 subVersion() const { return m_sub; }
    int32 build() const { return m_build; }

    // 1 when the host's version is higher than the given one, 0 when equal,
    // -1 when lower; a negative argument leaves that part uncompared.
    Brannik::int8 compareVersion(int32 major, int32 minor, int32 sub) const;
    // An edition is known and version and build are all set.
    bool isValid() const;

    // Index of the first decimal digit, or -1 (also for null).
    static int32 firstDigit(const char16* text);
    // Reads "major.minor.sub" from the first digit on; a part that is not
    // there (fewer dots) stays as it was.
    void parseVersion(const char16* text);

    // The host the extension works in: valid information, not the refused
    // edition, Quilmar 5.5 or later, any other edition major version 6 or
    // later.
    bool isSupportedHost() const;
    // Whether the host counts as newer (Quilmar 6.5 or later, any other
    // edition 7.5 or later). Decided only for valid information of an edition
    // other than the refused one: then newer is set and true returned;
    // otherwise newer keeps its value and false is returned.
    bool decideNewerHost(bool& newer) const;

private:
    int32 m_edition = Unknown;
    int32 m_major = -1;
    int32 m_minor = -1;
    int32 m_sub = -1;
    int32 m_build = -1;
};

} // namespace Quendor
