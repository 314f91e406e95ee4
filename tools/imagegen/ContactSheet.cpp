/*
 * Lays out pictures with captions on one fixed-width sheet in two passes. The first measures each
 * tile and assigns its position, which also yields the sheet height; the second paints at those
 * positions. tileSize and the painting loop use the same spacing of 8 and 4 pixels and the same
 * isSmall test, so a change to one must be made in the other or tiles will overlap.
 */
#include "ContactSheet.h"

#include "Draw.h"

#include <QPainter>

#include <algorithm>

namespace {

const int SheetWidth = 1880;
const int Margin = 16;
const int Gap = 20;
const int Zoom = 4;
const int Small = 140; // pictures up to this size also appear enlarged

// Both sides must fit: a 200 by 20 strip is not enlarged.
bool isSmall(const QImage& image)
{
    return image.width() <= Small && image.height() <= Small;
}

QSize tileSize(const SheetEntry& entry)
{
    const QImage& image = entry.image;
    int width = image.width();
    int height = image.height();
    if (isSmall(image)) {
        // A 32 by 32 picture takes 32 + 8 + 128 = 168 pixels across and 128 down, before the
        // caption is considered.
        width += 8 + image.width() * Zoom;
        height = std::max(height, image.height() * Zoom);
    }
    width = std::max(width, pixelfont::textWidth(entry.path, pixelfont::Style()));
    return QSize(width, height + 4 + pixelfont::lineHeight(pixelfont::Style()));
}

void checkerboard(QImage& sheet, const QRect& rect)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const bool dark = (((x - rect.left()) / 6) + ((y - rect.top()) / 6)) % 2 == 1;
            sheet.setPixel(x, y, dark ? qRgb(186, 196, 206) : qRgb(222, 228, 234));
        }
    }
}

} // namespace

QImage contactSheet(const std::vector<SheetEntry>& entries)
{
    // Shelf layout: tiles left to right, a new shelf when the row is full.
    struct Placed {
        const SheetEntry* entry;
        QPoint at;
    };
    std::vector<Placed> placed;
    int x = Margin;
    int y = Margin;
    int shelfHeight = 0;
    for (const SheetEntry& entry : entries) {
        const QSize size = tileSize(entry);
        // The usable right edge is 1864, so a 168 wide tile at x 1700 moves to the next shelf. The
        // x > Margin test keeps an overwide tile from leaving an empty shelf behind.
        if (x > Margin && x + size.width() > SheetWidth - Margin) {
            x = Margin;
            y += shelfHeight + Gap;
            shelfHeight = 0;
        }
        // Only a pointer is kept, so entries must stay unchanged until painting ends.
        placed.push_back({&entry, QPoint(x, y)});
        x += size.width() + Gap;
        shelfHeight = std::max(shelfHeight, size.height());
    }

    QImage sheet(SheetWidth, y + shelfHeight + Margin, QImage::Format_RGB32);
    sheet.fill(QColor(244, 244, 240));
    QPainter painter(&sheet);
    for (const Placed& p : placed) {
        const QImage& image = p.entry->image;
        checkerboard(sheet, QRect(p.at, image.size()));
        painter.drawImage(p.at, image);
        int bottom = p.at.y() + image.height();
        if (isSmall(image)) {
            const QPoint zoomAt(p.at.x() + image.width() + 8, p.at.y());
            const QImage zoomed = image.scaled(image.size() * Zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            checkerboard(sheet, QRect(zoomAt, zoomed.size()));
            painter.drawImage(zoomAt, zoomed);
            bottom = std::max(bottom, p.at.y() + zoomed.height());
        }
        // A QImage accepts one active painter at a time, so this one is released while draw::text
        // works on the sheet itself, then reopened for the next tile.
        painter.end();
        draw::text(sheet, p.at.x(), bottom + 4, p.entry->path, draw::Ink);
        painter.begin(&sheet);
    }
    return sheet;
}
