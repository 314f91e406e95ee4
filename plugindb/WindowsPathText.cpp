/*
 * Takes Windows paths apart, joins them and normalises them purely as text. clean() is the core:
 * folderOf() and comparisonKey() build on it, while fileNameOf() and join() work on the path as
 * given.
 */
#include "WindowsPathText.h"

#include <QStringList>

namespace WindowsPathText {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

bool hasDrive(const QString& path)
{
    if (path.size() < 2 || path.at(1) != QLatin1Char(':'))
        return false;
    const ushort u = path.at(0).unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

QString withBackslashes(QString path)
{
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// Splits off the drive or network prefix, resolves the components on a stack and puts the path
// together again. "C:/A/./B/../D.dll" gives "C:\A\D.dll".
QString clean(const QString& path)
{
    QString prefix;
    QString rest = withBackslashes(path);
    if (hasDrive(rest)) {
        prefix = rest.left(2);
        rest = rest.mid(2);
    } else if (rest.startsWith(QLatin1String("\\\\"))) {
        // Only one of the two leading backslashes goes into the prefix. The other stays in rest,
        // makes the path rooted and is added back below, so both survive.
        prefix = QStringLiteral("\\");
        rest = rest.mid(1);
    }
    const bool rooted = rest.startsWith(QLatin1Char('\\'));
    QStringList parts;
    for (const QString& part : rest.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // A ".." above the root is dropped, so "C:\..\A" gives "C:\A". A relative path must
            // keep it, as "..\..\A" would otherwise point elsewhere.
            if (!parts.isEmpty() && parts.last() != QLatin1String(".."))
                parts.removeLast();
            else if (!rooted)
                parts.append(part);
            continue;
        }
        parts.append(part);
    }
    QString out = prefix;
    if (rooted)
        out += QLatin1Char('\\');
    // A relative path whose first remaining component looks like a drive
    // ("D:" left over from ".\D:.") keeps a leading ".\", so that cleaning
    // never makes a drive path of a relative one and stays idempotent.
    if (prefix.isEmpty() && !rooted && !parts.isEmpty() && hasDrive(parts.first()))
        out += QLatin1String(".\\");
    out += parts.join(QLatin1Char('\\'));
    return out;
}

QString folderOf(const QString& path)
{
    const QString text = withBackslashes(path);
    const int last = text.lastIndexOf(QLatin1Char('\\'));
    // "C:B.dll" is relative to the current folder of its drive, so its folder is "C:" without a
    // backslash.
    if (last < 0)
        return hasDrive(text) ? text.left(2) : QString();
    // clean() keeps the separator only at a drive's top or the root.
    return clean(text.left(last + 1));
}

QString fileNameOf(const QString& path)
{
    int last = -1;
    for (int i = path.size() - 1; i >= 0; --i) {
        if (isSeparator(path.at(i))) {
            last = i;
            break;
        }
    }
    // With no separator the colon ends the folder part: "C:B.dll" gives "B.dll".
    if (last < 0 && hasDrive(path))
        last = 1;
    return path.mid(last + 1);
}

QString baseNameToFirstDot(const QString& path)
{
    const QString name = fileNameOf(path);
    const int dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString join(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return name;
    if (isSeparator(folder.at(folder.size() - 1)))
        return folder + name;
    return folder + QLatin1Char('\\') + name;
}

QString comparisonKey(const QString& path)
{
    return clean(path).toCaseFolded();
}

} // namespace WindowsPathText
