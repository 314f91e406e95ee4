// The drive map (CORVANE_DRIVE_MAP) and the Windows-form paths resolved
// through it. The input is the map's text, a line feed, then paths, one a
// line.
//
// Checked: the map's text form parses back to the same map; a path on a
// mapped drive resolves inside that drive's folder (".." never climbs above
// it); a path on an unmapped drive does not resolve; resolving does not
// depend on the separator used.
#include "fuzz/support/FuzzSupport.h"

#include "platform/system/WindowsPaths.h"

#include <QDir>

#include <cstdint>

using namespace platform;

namespace {

// Relative folders are taken from one fixed base, as the process would.
QString absolute(const QString& path)
{
    return QDir::cleanPath(path.startsWith(QLatin1Char('/')) ? path : QStringLiteral("/base/") + path);
}

bool insideFolder(const QString& path, const QString& folder)
{
    const QString cleaned = absolute(path);
    const QString root = absolute(folder);
    return cleaned == root || cleaned.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const int newline = input.indexOf(QLatin1Char('\n'));
    const QString mapText = newline < 0 ? input : input.left(newline);
    const QStringList paths = newline < 0 ? QStringList() : input.mid(newline + 1).split(QLatin1Char('\n'));

    const DriveMap map = DriveMap::fromText(mapText);
    const DriveMap again = DriveMap::fromText(map.toText());
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const QString root = map.root(QLatin1Char(letter));
        fuzz::check(root == map.root(QLatin1Char(char(letter + 32))), "drive letters compare by case");
        // The text form trims its entries, so a folder whose name ends in
        // white space (after its last "/" went) cannot pass through it.
        if (root == root.trimmed())
            fuzz::check(root == again.root(QLatin1Char(letter)), "a drive is lost in the text form",
                        map.toText() + QStringLiteral("  ->  ") + again.toText());
    }

    // Paths are resolved through the process's map, as the database does.
    setCurrentDriveMap(map);
    for (const QString& path : paths) {
        const QString native = nativePath(path);
        if (hasDriveLetter(path)) {
            const QString root = map.root(path.at(0));
            if (root.isEmpty()) {
                fuzz::check(native.isEmpty(), "a path on an unmapped drive resolves", path);
                continue;
            }
            fuzz::check(insideFolder(native, root), "a path resolves outside its drive's folder",
                        path + QStringLiteral("  ->  ") + native);
        }
        QString slashed = path;
        slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
        fuzz::check(nativePath(slashed) == native, "resolving depends on the separator", path);
        // The 8-bit form is a C string: it ends at a NUL.
        if (!path.contains(QChar(0)))
            fuzz::check(nativePath(path.toLocal8Bit()) == native, "the 8-bit form resolves differently", path);
    }
    return 0;
}
