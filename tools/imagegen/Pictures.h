#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

// Every picture of the editor's resource collection: its file name, pixel
// size, whether it carries an alpha channel, and the function that draws it.
using PaintFunction = std::function<void(QImage& image)>;

struct Picture {
    QString fileName;
    int width;
    int height;
    bool alpha;
    PaintFunction paint;
};

const std::vector<Picture>& pictures();

// Draws one picture into a fresh image of its size and format.
QImage render(const Picture& picture);
