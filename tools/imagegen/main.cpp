// Draws the editor's pictures, writes them as PNG files with the resource
// collection that lists them, and lays them out on one contact sheet.
//
//   corvane_imagegen <output folder> <resource collection file> [contact sheet file]

#include "ContactSheet.h"
#include "Pictures.h"
#include "PixelFont.h"

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>

namespace {

bool writePng(const QImage& image, const QString& path)
{
    QImageWriter writer(path, "png");
    if (writer.write(image))
        return true;
    std::fprintf(stderr, "corvane_imagegen: cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    return false;
}

// QSaveFile writes to a temporary file and puts it in place in commit(), so after a failure an
// earlier file at this path is still whole. The chain stops at the first step that fails, so
// commit() runs only once the full content was accepted.
bool writeFile(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        std::fprintf(stderr, "corvane_imagegen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// rcc resolves entries against the folder of the collection file, hence the relative paths. With
// pictures in /b/images and the collection at /b/all.qrc, a.png is listed as images/a.png, while
// its alias makes it :/images/a.png wherever the folder lies.
QByteArray collection(const QString& imageFolder, const QString& collectionPath)
{
    const QDir base = QFileInfo(collectionPath).absoluteDir();
    QByteArray text;
    QTextStream out(&text);
    out << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/images\">\n";
    for (const Picture& picture : pictures()) {
        const QString file = base.relativeFilePath(QDir(imageFolder).filePath(picture.fileName));
        out << "  <file alias=\"" << picture.fileName << "\">" << file << "</file>\n";
    }
    out << "</qresource>\n</RCC>\n";
    // The stream buffers its output; without this the end of the document could be absent from the
    // returned array.
    out.flush();
    return text;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: corvane_imagegen <output folder> <collection.qrc> "
                     "[contact-sheet.png]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString collectionPath = QString::fromLocal8Bit(argv[2]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "corvane_imagegen: cannot create %s\n", qPrintable(folder));
        return 1;
    }

    std::vector<SheetEntry> sheet;
    for (const Picture& picture : pictures()) {
        const QImage image = render(picture);
        if (!writePng(image, QDir(folder).filePath(picture.fileName)))
            return 1;
        sheet.push_back({QStringLiteral(":/images/") + picture.fileName, image});
    }
    // Asked only now because the characters are gathered while text is drawn. The PNG files exist
    // by then, but the collection has not been written.
    if (!pixelfont::missingGlyphs().isEmpty()) {
        std::fprintf(stderr, "corvane_imagegen: no glyph for \"%s\"\n", qPrintable(pixelfont::missingGlyphs()));
        return 1;
    }
    if (!writeFile(collectionPath, collection(folder, collectionPath)))
        return 1;

    if (argc > 3) {
        const QString sheetPath = QString::fromLocal8Bit(argv[3]);
        // The result is not looked at: if the folder cannot be made, writePng() fails and reports
        // it.
        QDir().mkpath(QFileInfo(sheetPath).absolutePath());
        if (!writePng(contactSheet(sheet), sheetPath))
            return 1;
    }
    return 0;
}
