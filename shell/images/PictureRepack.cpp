// Writes the editor's pictures again for a quick start: the same pixels, the
// same size and channels (RGB or RGBA, 8 bits each, not interlaced), but
// every row stored with PNG filter type 0 (none) and the image data
// deflated at the highest level. A reader then only inflates and copies;
// with the adaptive row filters a general writer chooses, it must undo a
// filter for every byte, which costs the editor a good part of its start.
// Such flat pictures stay as small either way.
//
//   corvane_picture_repack SOURCE.qrc TARGET_FOLDER TARGET.qrc
//
// Reads the pictures a resource collection lists (paths relative to it),
// writes each one under the same alias into TARGET_FOLDER, reads it back,
// compares every pixel with the original, and writes a collection that
// lists the new files. Exits 1 on any failure.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QtEndian>

#include <cstdio>

namespace {

quint32 crc32(const QByteArray& bytes)
{
    static quint32 table[256];
    static bool ready = false;
    if (!ready) {
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        ready = true;
    }
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void appendChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    char length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    png.append(length, 4);
    const QByteArray typed = QByteArray(type, 4) + data;
    png.append(typed);
    char crc[4];
    qToBigEndian<quint32>(crc32(typed), crc);
    png.append(crc, 4);
}

// The picture as a PNG whose rows all use filter type 0.
QByteArray unfilteredPng(const QImage& picture)
{
    const bool alpha = picture.hasAlphaChannel();
    const QImage pixels = picture.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int rowBytes = pixels.width() * (alpha ? 4 : 3);
    QByteArray rows;
    rows.reserve((rowBytes + 1) * pixels.height());
    for (int y = 0; y < pixels.height(); ++y) {
        rows.append('\0');
        rows.append(reinterpret_cast<const char*>(pixels.constScanLine(y)), rowBytes);
    }

    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(pixels.width()), header.data());
    qToBigEndian<quint32>(quint32(pixels.height()), header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = char(alpha ? 6 : 2); // RGBA or RGB
    // compression 0, filter method 0, no interlace

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    // qCompress puts the length in front of the zlib stream.
    appendChunk(png, "IDAT", qCompress(rows, 9).mid(4));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

bool samePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.hasAlphaChannel() != b.hasAlphaChannel())
        return false;
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

int fail(const QString& text)
{
    std::fprintf(stderr, "corvane_picture_repack: %s\n", qPrintable(text));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4)
        return fail(QStringLiteral("usage: corvane_picture_repack SOURCE.qrc TARGET_FOLDER TARGET.qrc"));
    QFile source(arguments.at(1));
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read ") + source.fileName());
    const QString sourceText = QString::fromUtf8(source.readAll());
    const QDir sourceFolder = QFileInfo(source.fileName()).absoluteDir();
    const QDir target(arguments.at(2));
    if (!QDir().mkpath(target.path()))
        return fail(QStringLiteral("cannot make ") + target.path());
    const QDir targetQrcFolder = QFileInfo(arguments.at(3)).absoluteDir();

    QString targetText = sourceText;
    const QRegularExpression entry(QStringLiteral("<file alias=\"([^\"]+)\">([^<]+)</file>"));
    auto it = entry.globalMatch(sourceText);
    int count = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString alias = match.captured(1);
        const QString path = sourceFolder.filePath(match.captured(2));
        const QImage original(path);
        if (original.isNull())
            return fail(QStringLiteral("cannot read ") + path);
        const QString written = target.filePath(alias);
        QFile out(written);
        if (!out.open(QIODevice::WriteOnly) || out.write(unfilteredPng(original)) < 0 || !out.flush())
            return fail(QStringLiteral("cannot write ") + written);
        out.close();
        if (!samePixels(original, QImage(written)))
            return fail(QStringLiteral("the pixels of ") + written + QStringLiteral(" differ"));
        targetText.replace(
            match.captured(0),
            QStringLiteral("<file alias=\"%1\">%2</file>").arg(alias, targetQrcFolder.relativeFilePath(written)));
        ++count;
    }
    if (count == 0)
        return fail(QStringLiteral("no pictures listed in ") + source.fileName());
    QFile qrc(arguments.at(3));
    if (!qrc.open(QIODevice::WriteOnly) || qrc.write(targetText.toUtf8()) < 0)
        return fail(QStringLiteral("cannot write ") + qrc.fileName());
    return 0;
}
