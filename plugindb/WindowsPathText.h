#pragma once

// Text operations on Windows-form paths ("C:\Folder\File.dll"), which the
// plug-in database keeps as they are: "\" and "/" both separate, the drive
// is a letter and ":". Nothing here touches the file system.

#include <QString>

namespace WindowsPathText {

bool isSeparator(QChar c);
bool hasDrive(const QString& path);

// The cleaned form: "\" separators, no repeated separators (a leading "\\"
// stays), "." and ".." components resolved, no trailing separator except at
// a drive's top ("C:\") or the root ("\").
QString clean(const QString& path);

// The folder part: the cleaned path without its last component ("C:\A\B.dll"
// gives "C:\A"; "C:\A\" gives "C:\A"; "C:\B.dll" gives "C:\").
QString folderOf(const QString& path);
// The last component ("B.dll"); empty when the path ends with a separator.
QString fileNameOf(const QString& path);
// Up to the first dot of the file name ("Foo.bar.dll" gives "Foo").
QString baseNameToFirstDot(const QString& path);
// folder, "\" (unless the folder ends with a separator) and name.
QString join(const QString& folder, const QString& name);
// The path as Windows compares it (cleaned, case folded): two paths name
// the same folder or file when their keys are equal.
QString comparisonKey(const QString& path);
// "/" replaced by "\".
QString withBackslashes(QString path);

} // namespace WindowsPathText
