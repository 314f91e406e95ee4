#pragma once

#include <QImage>
#include <QString>

#include <vector>

// Every picture of the editor's resource collection: its file name, pixel
// size, whether it carries an alpha channel, and the function that draws it.
struct Picture {
    QString fileName;
    int width;
    int height;
    bool alpha;
    void (*paint)(QImage& image);
};

const std::vector<Picture>& pictures();

// Draws one picture into a fresh image of its size and format.
QImage render(const Picture& picture);
