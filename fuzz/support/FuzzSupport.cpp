/*
 * Gives the fuzz targets their process-wide helpers. The application object and the scratch folder
 * are made on first use and kept from then on. A write that fails aborts the run like a failed
 * check, while a file that cannot be opened just reads as empty.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {

void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "\n*** fuzz check failed: %s\n%s\n", what, detail.toLocal8Bit().constData());
    std::fflush(stderr);
    std::abort();
}

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    // No system MIDI: the memory API's dispatcher would probe for it.
    qputenv("CORVANE_MIDI_API", "none");
    // QCoreApplication refers to argc and argv for as long as it lives, so they are static; locals
    // would dangle after the return.
    static int argc = 1;
    static char name[] = "corvane-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    (void)application;
}

QString scratchFolder()
{
    // The folder is removed when this static is destroyed; abort() in fail() skips that, so a
    // failed run leaves it behind.
    static std::unique_ptr<QTemporaryDir> folder = [] {
        auto made = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/corvane-fuzz-XXXXXX"));
        if (!made->isValid())
            fail("cannot create a scratch folder");
        return made;
    }();
    return folder->path();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("cannot write a scratch file", path);
}

} // namespace fuzz
