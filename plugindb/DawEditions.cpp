#include "DawEditions.h"

namespace {

// Key, display name, App Paths name, family. An empty display name or App
// Paths name stands for the key. The full (or Pro) and Artist editions of a
// Tessaro release install from one package and share its key; so do the
// Elements and AI editions.
struct Row {
    const char* key;
    const char* displayName;
    const char* appPathsName;
    const char* family;
};

const Row Rows[] = {
    {"Tessaro 12", "Tessaro Pro 12", "", "Tessaro"},
    {"Tessaro 12", "Tessaro Artist 12", "", "Tessaro Artist"},
    {"Tessaro Elements 12", "", "", "Tessaro Elements"},
    {"Tessaro Elements 12", "Tessaro AI 12", "", "Tessaro AI"},
    {"Quilmar 9", "", "", "Quilmar"},
    {"Tessaro 11", "Tessaro Pro 11", "", "Tessaro"},
    {"Tessaro 11", "Tessaro Artist 11", "", "Tessaro Artist"},
    {"Tessaro Elements 11", "", "", "Tessaro Elements"},
    {"Tessaro Elements 11", "Tessaro AI 11", "", "Tessaro AI"},
    {"Quilmar 8", "", "", "Quilmar"},
    {"Tessaro 10", "Tessaro Pro 10", "", "Tessaro"},
    {"Tessaro 10", "Tessaro Artist 10", "", "Tessaro Artist"},
    {"Tessaro Elements 10", "", "", "Tessaro Elements"},
    {"Tessaro Elements 10", "Tessaro AI 10", "", "Tessaro AI"},
    {"Tessaro 9", "", "", "Tessaro"},
    {"Tessaro 9", "Tessaro Artist 9", "", "Tessaro Artist"},
    {"Tessaro Elements 9", "", "", "Tessaro Elements"},
    {"Tessaro Elements 9", "Tessaro AI 9", "", "Tessaro AI"},
    {"Quilmar 7", "", "", "Quilmar"},
    {"Tessaro 8", "", "", "Tessaro"},
    {"Tessaro 8", "Tessaro Artist 8", "", "Tessaro Artist"},
    {"Tessaro Elements 8", "", "", "Tessaro Elements"},
    {"Tessaro Elements 8", "Tessaro AI 8", "", "Tessaro AI"},
    {"Tessaro 7", "", "", "Tessaro"},
    {"Tessaro 7", "Tessaro Artist 7", "", "Tessaro Artist"},
    {"Tessaro Elements 7", "", "", "Tessaro Elements"},
    {"Tessaro Elements 7", "Tessaro AI 7", "", "Tessaro AI"},
    {"Quilmar 6", "", "", "Quilmar"},
    {"Tessaro 6", "", "", "Tessaro"},
    {"Tessaro 6", "Tessaro Artist 6", "", "Tessaro Artist"},
    {"Tessaro 5", "", "", "Tessaro"},
    {"Tessaro 5", "Tessaro Artist 5", "", "Tessaro Artist"},
    // The oldest Quilmar release registered its executable without the
    // release number.
    {"Quilmar 5", "", "Quilmar", "Quilmar"},
};

} // namespace

const QList<DawEdition>& dawEditionTable()
{
    static const QList<DawEdition> table = [] {
        QList<DawEdition> rows;
        for (const Row& row : Rows) {
            rows.append(DawEdition {QString::fromLatin1(row.key), QString::fromLatin1(row.displayName),
                                    QString::fromLatin1(row.appPathsName), QString::fromLatin1(row.family)});
        }
        return rows;
    }();
    return table;
}
