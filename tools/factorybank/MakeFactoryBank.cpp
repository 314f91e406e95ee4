// Build step: writes the factory bank "BankPreset1.Q7M" that ships beside the
// editor, through the editor's own bank writer, from the memory's default
// templates (stored templates and edit buffer alike).
#include "memory/BankFile.h"
#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    RemoteMemAPI api;
    QFile file(QString::fromLocal8Bit(argv[1]));
    QString message;
    if (!BankFile::save(api, MemAddress::StoredArea, &file, &message)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(message));
        return 1;
    }
    return 0;
}
