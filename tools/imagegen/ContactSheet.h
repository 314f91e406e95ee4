#pragma once

#include <QImage>
#include <QString>

#include <vector>

struct SheetEntry {
    QString path; // resource path written under the picture
    QImage image;
};

// All pictures on one sheet, each over a checkerboard (so transparency
// shows) with its resource path beneath; small pictures also appear
// enlarged four times, pixel for pixel, beside the original.
QImage contactSheet(const std::vector<SheetEntry>& entries);
