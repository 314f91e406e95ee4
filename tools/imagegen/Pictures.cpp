#include "Pictures.h"

#include "Draw.h"

#include <algorithm>
#include <cmath>

using namespace draw;

namespace {

// ---------------------------------------------------------------------------
// Button strips. Row 0 is the normal look (light caption on a dark face in a
// black border), row 1 the pressed or on look (green caption, green border).

void buttonFace(QImage& image, const QRect& cell, bool pressed)
{
    if (pressed) {
        fill(image, cell, FacePressed);
        frame(image, cell, Green);
    } else {
        fill(image, cell, Face);
        frame(image, cell, ButtonEdge);
        hline(image, cell.left() + 1, cell.right() - 1, cell.top() + 1, QColor(88, 88, 88));
    }
}

QRect cellRect(const QImage& image, int columns, int rows, int column, int row)
{
    const int w = image.width() / columns;
    const int h = image.height() / rows;
    return QRect(column * w, row * h, w, h);
}

void captionStrip(QImage& image, const QString& caption, bool underlineFirst = false)
{
    pixelfont::Style style;
    style.underlineFirst = underlineFirst;
    for (int row = 0; row < 2; ++row) {
        const QRect cell = cellRect(image, 1, 2, 0, row);
        buttonFace(image, cell, row == 1);
        textCentred(image, cell, caption, row == 1 ? Green : Caption, style);
    }
}

using SymbolPainter = void (*)(QImage& image, const QRect& cell, const QColor& colour);

void symbolStrip(QImage& image, SymbolPainter symbol, const QColor& normal = Caption)
{
    for (int row = 0; row < 2; ++row) {
        const QRect cell = cellRect(image, 1, 2, 0, row);
        buttonFace(image, cell, row == 1);
        symbol(image, cell, row == 1 ? Green : normal);
    }
}

// Draws a small bitmap given as rows of '#' and '.' with its top-left corner at (x, y).
void bitmap(QImage& image, int x, int y, std::initializer_list<const char*> rows, const QColor& colour)
{
    int r = 0;
    for (const char* row : rows) {
        for (int c = 0; row[c] != '\0'; ++c) {
            if (row[c] == '#')
                dot(image, x + c, y + r, colour);
        }
        ++r;
    }
}

void crossSymbol(QImage& image, const QRect& cell, const QColor& colour)
{
    bitmap(image, cell.left() + 4, cell.top() + 4,
           {"#.....#", "##...##", ".##.##.", "..###..", ".##.##.", "##...##", "#.....#"}, colour);
}

void dashSymbol(QImage& image, const QRect& cell, const QColor& colour)
{
    fill(image, QRect(cell.left() + 4, cell.top() + 9, 7, 2), colour);
}

void pinSymbol(QImage& image, const QRect& cell, const QColor& colour)
{
    bitmap(image, cell.left() + 4, cell.top() + 3,
           {".#####.", "..###..", "..###..", "..###..", ".#####.", "#######", "...#...", "...#...", "...#..."}, colour);
}

void rightTriangle(QImage& image, const QRect& cell, const QColor& colour)
{
    triangleRight(image, cell.left() + cell.width() / 2 + 2, cell.top() + (cell.height() - 1) / 2, 4, colour);
}

void downTriangle(QImage& image, const QRect& cell, const QColor& colour)
{
    triangleDown(image, cell.left() + cell.width() / 2, cell.top() + cell.height() / 2 + 2, 4, colour);
}

void folderSymbol(QImage& image, const QRect& cell, const QColor& colour)
{
    bitmap(image, cell.left() + 4, cell.top() + 5,
           {".###.......", "#...#####..", "#.......#..", "#..########", "#.#.......#", "#.#......#.", "##......#..",
            "#########..."},
           colour);
}

// Three-row spin strip: up arrow in the upper half, down arrow in the lower
// half; row 1 lights the upper half, row 2 the lower half.
void spinStrip(QImage& image)
{
    for (int row = 0; row < 3; ++row) {
        const QRect cell = cellRect(image, 1, 3, 0, row);
        buttonFace(image, cell, false);
        const int divider = cell.top() + 9;
        const QRect upper(cell.left(), cell.top(), cell.width(), divider - cell.top() + 1);
        const QRect lower(cell.left(), divider, cell.width(), cell.bottom() - divider + 1);
        hline(image, cell.left() + 1, cell.right() - 1, divider, ButtonEdge);
        if (row == 1) {
            fill(image, upper, FacePressed);
            frame(image, upper, Green);
        } else if (row == 2) {
            fill(image, lower, FacePressed);
            frame(image, lower, Green);
        }
        const int centreX = cell.left() + cell.width() / 2;
        triangleUp(image, centreX, cell.top() + 3, 3, row == 1 ? Green : Caption);
        triangleDown(image, centreX, cell.bottom() - 3, 3, row == 2 ? Green : Caption);
    }
}

// Three-row radio strip: grey square off, green square on, green square in
// a green border while pressed; `edged` adds a grey border to rows 0 and 1.
void radioStrip(QImage& image, bool edged)
{
    for (int row = 0; row < 3; ++row) {
        const QRect cell = cellRect(image, 1, 3, 0, row);
        const QRect square(cell.left() + 5, cell.top() + 4, 9, 9);
        fill(image, square, row == 0 ? QColor(118, 118, 118) : Green);
        frame(image, square, Ink);
        if (row == 0)
            hline(image, square.left() + 1, square.right() - 1, square.top() + 1, QColor(96, 96, 96));
        if (row == 2)
            frame(image, cell.adjusted(1, 1, -1, -1), Green);
        else if (edged)
            frame(image, cell.adjusted(1, 1, -1, -1), QColor(96, 96, 96));
    }
}

// ---------------------------------------------------------------------------
// Small parts shared by the backgrounds.

// A field the size of its widget plus one pixel on every side.
void lightField(QImage& image, const QRect& widget)
{
    const QRect r = widget.adjusted(-1, -1, 1, 1);
    fill(image, r, FieldLight);
    frame(image, r, Ink);
    hline(image, r.left() + 1, r.right() - 1, r.top() + 1, QColor(176, 176, 176));
}

void darkField(QImage& image, const QRect& widget)
{
    const QRect r = widget.adjusted(-1, -1, 1, 1);
    fill(image, r, PanelDark);
    frame(image, r, Ink);
}

// A dark place under a button: one pixel larger than the button all round.
void buttonPlace(QImage& image, const QRect& button)
{
    fill(image, button.adjusted(-1, -1, 1, 1), PanelDark);
}

// An engraved horizontal rule: a dark line over a light one.
void rule(QImage& image, int x1, int x2, int y)
{
    hline(image, x1, x2, y, QColor(112, 112, 112));
    hline(image, x1, x2, y + 1, QColor(190, 190, 190));
}

void darkBox(QImage& image, const QRect& box, const QString& caption, bool lit)
{
    fill(image, box, PanelDark);
    frame(image, box, Ink);
    const QColor colour = lit ? Green : QColor(118, 118, 118);
    textCentred(image, QRect(box.left(), box.top() + 4, box.width(), 9), caption, colour);
    hline(image, box.left() + 4, box.right() - 4, box.top() + 16, lit ? QColor(0, 120, 0) : QColor(70, 70, 70));
}

void lcdCell(QImage& image, const QRect& cell)
{
    fill(image, cell, LcdLight);
    frame(image, cell, LcdInk);
    hline(image, cell.left() + 1, cell.right() - 1, cell.top() + 1, QColor(222, 230, 248));
}

enum class Cells { Unlit, Lit };

// The twelve knob cells on a dark display field, with the column letters A
// to D above the field and the row numbers 1 to 3 at its left. Cells are 71
// pixels wide; lit cells are drawn as display panels 23 pixels high.
void knobGrid(QImage& image, const int columns[4], const int rows[3], int cellHeight, const QRect& field, Cells cells)
{
    fill(image, field, LcdDark);
    frame(image, field, LcdInk);
    const QString letters = QStringLiteral("ABCD");
    for (int c = 0; c < 4; ++c)
        textCentred(image, QRect(columns[c], field.top() - 9, 71, 7), QString(letters.at(c)), Ink, bold());
    for (int r = 0; r < 3; ++r)
        textCentred(image, QRect(field.left() - 10, rows[r], 9, cellHeight), QString::number(r + 1), Ink, bold());
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 3; ++r) {
            if (cells == Cells::Lit)
                lcdCell(image, QRect(columns[c], rows[r] - (23 - cellHeight) / 2, 71, 23));
            else
                frame(image, QRect(columns[c], rows[r], 71, cellHeight), QColor(40, 62, 150));
        }
    }
}

void knobSymbol(QImage& image, int cx, int cy)
{
    const QPointF centre(cx + 0.5, cy + 0.5);
    // Scale marks around the knob, then the knob with its pointer.
    for (int i = 0; i <= 10; ++i) {
        const double angle = (225.0 - i * 27.0) * 3.14159265358979 / 180.0;
        const QPointF mark(centre.x() + 23 * std::cos(angle), centre.y() - 23 * std::sin(angle));
        disc(image, mark, 1.3, Ink);
    }
    disc(image, centre, 18.5, Ink);
    disc(image, centre, 17, QColor(70, 70, 70));
    disc(image, centre, 13, QColor(92, 92, 92));
    fill(image, QRect(cx, cy - 15, 2, 10), Caption);
}

// ---------------------------------------------------------------------------
// Main window.

// The main window's outer edge.
const QColor WindowEdge(96, 96, 96);

void mainWindow(QImage& image, int pageHeight, int toggleY)
{
    const QColor chrome = PanelDark;
    fill(image, image.rect(), chrome);
    frame(image, image.rect(), WindowEdge);

    // Title strip: three button places, the menu bar's place and the maker's wordmark.
    for (int x : {19, 38, 57})
        fill(image, QRect(x - 1, 5, 17, 17), QColor(14, 14, 14));
    pixelfont::Style logo = bold();
    const QString maker = QStringLiteral("V A R E L O");
    textRight(image, 455, 10, maker, QColor(214, 214, 214), logo);
    hline(image, 1, image.width() - 2, 27, QColor(20, 20, 20));
    hline(image, 1, image.width() - 2, 28, QColor(62, 62, 62));

    // Status bar: the offline lamp under the online lamp's place, the
    // model wordmark at the right and a green line over the page.
    fill(image, QRect(14, 36, 87, 7), QColor(58, 58, 58));
    pixelfont::Style tiny;
    tiny.face = pixelfont::Face::Tiny;
    textCentred(image, QRect(14, 36, 87, 7), QStringLiteral("OFFLINE"), QColor(140, 140, 140), tiny);
    textRight(image, 455, 35, QStringLiteral("TK37/TK52"), QColor(214, 214, 214), bold());
    hline(image, 14, 455, 45, Green);

    // Page area with its edge.
    const QRect page(14, 48, 442, pageHeight);
    fill(image, page, Surface);
    frame(image, page.adjusted(-1, -1, 1, 1), QColor(10, 10, 10));

    // Dark box for the shrink toggle.
    const QRect box(435, toggleY - 2, 23, image.height() - toggleY + 1);
    fill(image, box, QColor(10, 10, 10));
    frame(image, box, QColor(80, 80, 80));
}

void ledOnline(QImage& image)
{
    fill(image, image.rect(), Green);
    pixelfont::Style tiny;
    tiny.face = pixelfont::Face::Tiny;
    textCentred(image, image.rect(), QStringLiteral("ONLINE"), Ink, tiny);
}

void sizeToggle(QImage& image)
{
    for (int column = 0; column < 2; ++column) {
        for (int row = 0; row < 2; ++row) {
            // The toggle's place ends on the window's last row: its bottom
            // row continues the window's edge, and the toggle is framed in
            // full above it.
            const QRect whole = cellRect(image, 2, 2, column, row);
            const QRect cell = whole.adjusted(0, 0, 0, -1);
            hline(image, whole.left(), whole.right(), whole.bottom(), WindowEdge);
            const QColor colour = row == 1 ? Green : QColor(150, 150, 150);
            fill(image, cell, QColor(18, 18, 18));
            frame(image, cell, colour);
            // Column 0 (shown while shrunk) spreads its lines: grow;
            // column 1 draws them close together: shrink.
            const int gap = column == 0 ? 3 : 1;
            const int top = cell.top() + (cell.height() - gap - 2) / 2;
            hline(image, cell.left() + 5, cell.right() - 5, top, colour);
            hline(image, cell.left() + 5, cell.right() - 5, top + gap + 1, colour);
        }
    }
}

// ---------------------------------------------------------------------------
// Template page.

const int LcdColumns[4] = {82, 166, 250, 334}; // page x of knob columns A to D
const int LcdRows[3] = {76, 125, 174}; // page y of rows 1 to 3

void templatePage(QImage& image)
{
    fill(image, image.rect(), Surface);

    // Header row.
    text(image, 6, 5, QStringLiteral("File Name :"), Ink);
    lightField(image, QRect(62, 2, 236, 14));
    fill(image, QRect(311, 3, 11, 11), PanelDark);
    fill(image, QRect(324, 3, 11, 11), PanelDark);
    fill(image, QRect(338, 1, 48, 16), PanelDark);
    buttonPlace(image, QRect(390, 2, 46, 14));

    // Template number and name on a display band; the name is light on dark.
    const QRect number(7, 25, 110, 18);
    const QRect name(116, 25, 140, 18);
    fill(image, name, LcdDark);
    frame(image, name, LcdInk);
    lcdCell(image, number);
    buttonPlace(image, QRect(258, 24, 39, 19));
    textCentred(image, QRect(298, 24, 41, 19), QStringLiteral("ZPXi"), Ink, bold());
    lightField(image, QRect(339, 26, 75, 16));
    buttonPlace(image, QRect(417, 24, 19, 19));
    rule(image, 4, 437, 49);

    // The knob field: knob symbol, letters and numbers, the unlit display.
    knobSymbol(image, 37, 134);
    knobGrid(image, LcdColumns, LcdRows, 23, QRect(78, 71, 332, 131), Cells::Unlit);

    // Control type selector: captions under the two buttons. The buttons'
    // own pictures carry their frames: without a host DAW they are hidden,
    // and no empty place may show where they stood.
    textCentred(image, QRect(0, 238, 45, 7), QStringLiteral("Remote"), Ink);
    textCentred(image, QRect(48, 238, 21, 7), QStringLiteral("CC"), Ink);
    rule(image, 4, 437, 262);

    // Controller setting (frame at y 266).
    const int y0 = 266;
    text(image, 8, 270, QStringLiteral("Controller Setting"), Ink, bold());
    darkBox(image, QRect(8, y0 + 22, 38, 106), QStringLiteral("Remote"), false);
    darkBox(image, QRect(230, y0 + 22, 38, 106), QStringLiteral("CC"), false);
    text(image, 54, y0 + 27, QStringLiteral("Control Parameter"), Ink);
    lightField(image, QRect(54, y0 + 39, 147, 16));
    text(image, 277, y0 + 27, QStringLiteral("CC Number"), Ink);
    lightField(image, QRect(277, y0 + 39, 46, 16));
    text(image, 277, y0 + 62, QStringLiteral("Display Name"), Ink);
    lightField(image, QRect(277, y0 + 74, 123, 15));
    text(image, 277, y0 + 98, QStringLiteral("Display format"), Ink);
    textRight(image, 321, y0 + 115, QStringLiteral("0 to 127"), Ink);
    textRight(image, 409, y0 + 115, QStringLiteral("-64 to 63"), Ink);
}

void editLamp(QImage& image, const QColor& paper, const QColor& edge, const QString& letter)
{
    fill(image, image.rect(), paper);
    frame(image, image.rect(), edge);
    text(image, 2, 1, letter, Ink);
}

// ---------------------------------------------------------------------------
// Library page.

// An empty list: rows striped like the list view draws them.
void listArea(QImage& image, const QRect& outline, const QRect& list)
{
    fill(image, outline, QColor(52, 52, 52));
    frame(image, outline, Ink);
    for (int y = list.top(), row = 0; y <= list.bottom(); y += 17, ++row) {
        const QColor colour = row % 2 == 0 ? QColor(71, 71, 71) : QColor(89, 89, 89);
        fill(image, QRect(list.left(), y, list.width(), std::min(17, list.bottom() - y + 1)), colour);
    }
}

const int PreviewColumns[4] = {104, 188, 272, 356};
const int PreviewRows[3] = {298, 334, 369};

void libraryPage(QImage& image)
{
    fill(image, image.rect(), Surface);

    text(image, 8, 5, QStringLiteral("Library"), Ink, bold());
    buttonPlace(image, QRect(339, 2, 46, 14));
    buttonPlace(image, QRect(390, 2, 46, 14));

    // Import side: one panel whose head holds the file name and the open
    // button, with the list and its scroll bar below. Until a bank is
    // imported the name field is the empty head of that panel, not a box of
    // its own beside the button.
    listArea(image, QRect(6, 20, 218, 212), QRect(7, 43, 198, 185));
    fill(image, QRect(9, 23, 155, 17), PanelDark);
    hline(image, 7, 222, 41, Ink);
    buttonPlace(image, QRect(168, 22, 19, 19));
    // The Import button shows only while a bank is imported: its picture
    // covers its whole place, so the surface stays plain beneath it.
    listArea(image, QRect(224, 37, 218, 197), QRect(225, 38, 198, 195));
    rule(image, 4, 437, 237);

    // Preview.
    text(image, 8, 245, QStringLiteral("Preview"), Ink, bold());
    darkBox(image, QRect(8, 262, 38, 132), QStringLiteral("CC"), false);
    textCentred(image, QRect(52, 262, 40, 15), QStringLiteral("ZPXi"), Ink, bold());
    darkField(image, QRect(95, 263, 153, 13));
    knobGrid(image, PreviewColumns, PreviewRows, 21, QRect(100, 293, 331, 101), Cells::Lit);
}

// ---------------------------------------------------------------------------
// Overlays: 442 x 419, laid over the page area at (14, 31) of the window.

const QRect Panel(60, 87, 322, 225);
const QRect MessageBar(72, 190, 298, 33);

enum class Dim { Translucent, Opaque };

// The model's wordmark at the right of an overlay's title strip: a quieter
// dark than the title's ink, still well readable on the strip's grey.
const QColor TitleStrip(136, 136, 136);
const QColor WordmarkInk(30, 30, 30);

// The grey panel with its thin frame and title strip. Outside the panel the
// translucent overlays dim the page below them.
void overlayPanel(QImage& image, bool closeBox, const QString& title, Dim dim, bool wordmark = true)
{
    if (dim == Dim::Translucent)
        fill(image, image.rect(), QColor(0, 0, 0, 150));
    fill(image, Panel, Surface);
    frame(image, Panel, Ink);
    frame(image, Panel.adjusted(1, 1, -1, -1), QColor(188, 188, 188));
    fill(image, QRect(Panel.left() + 2, Panel.top() + 2, Panel.width() - 4, 27), TitleStrip);
    hline(image, Panel.left() + 2, Panel.right() - 2, Panel.top() + 29, Ink);
    if (closeBox)
        buttonPlace(image, QRect(68, 95, 15, 15));
    if (!title.isEmpty())
        text(image, 92, 99, title, Ink, bold());
    if (wordmark)
        textRight(image, Panel.right() - 9, 99, QStringLiteral("TK37/TK52"), WordmarkInk);
}

void buttonRow(QImage& image, std::initializer_list<int> xs)
{
    for (int x : xs)
        buttonPlace(image, QRect(x, 287, 51, 15));
}

void messageBar(QImage& image, const QRect& bar = MessageBar)
{
    fill(image, bar, PanelDark);
    frame(image, bar, Ink);
}

// A field of a choice with its pull-down button at the right end.
void choiceField(QImage& image, const QString& caption, int y)
{
    text(image, 89, y - 12, caption, Ink);
    const QRect field(89, y, 265, 18);
    fill(image, field, FieldLight);
    frame(image, field, Ink);
    hline(image, field.left() + 1, field.right() - 1, field.top() + 1, QColor(176, 176, 176));
}

// A light bar with fine stripes, under the activity stripe and its message.
void progressBar(QImage& image, const QRect& bar)
{
    stripes(image, bar, QColor(190, 190, 190), QColor(176, 176, 176), 6, 3);
    frame(image, bar, Ink);
}

void autosyncBackground(QImage& image)
{
    overlayPanel(image, true, QStringLiteral("Auto Sync"), Dim::Translucent);
    choiceField(image, QStringLiteral("MIDI Port"), 149);
    progressBar(image, QRect(89, 197, 265, 18));
    buttonRow(image, {249, 304});
}

void setupBackground(QImage& image)
{
    overlayPanel(image, true, QStringLiteral("Setup"), Dim::Translucent);
    choiceField(image, QStringLiteral("MIDI Port"), 149);
    choiceField(image, QStringLiteral("DAW Select"), 197);
    buttonRow(image, {249, 304});
}

void saveChangeBackground(QImage& image)
{
    overlayPanel(image, true, QString(), Dim::Translucent);
    messageBar(image);
    buttonRow(image, {194, 249, 304});
}

void exitAnywayBackground(QImage& image)
{
    overlayPanel(image, true, QString(), Dim::Translucent);
    messageBar(image);
    buttonRow(image, {249, 304});
}

const QColor BarText(206, 206, 206);

void portErrorBackground(QImage& image)
{
    overlayPanel(image, false, QString(), Dim::Translucent);
    const QRect bar(72, 186, 298, 38);
    messageBar(image, bar);
    const QString sentence = QStringLiteral("Following MIDI port can not be opened.");
    const int width = 13 + 6 + pixelfont::textWidth(sentence, pixelfont::Style());
    const int left = bar.left() + (bar.width() - width) / 2;
    warningSign(image, left, 191);
    text(image, left + 19, 194, sentence, BarText);
    buttonRow(image, {304});
}

void renameCautionBackground(QImage& image)
{
    overlayPanel(image, false, QString(), Dim::Translucent);
    messageBar(image);
    buttonRow(image, {304});
}

void resetQuestion(QImage& image, const QString& question)
{
    overlayPanel(image, false, QString(), Dim::Translucent);
    const QRect bar(72, 184, 298, 42);
    messageBar(image, bar);
    textCentred(image, QRect(bar.left(), 191, bar.width(), 7), question, QColor(236, 236, 236), bold());
    textCentred(image, QRect(bar.left(), 207, bar.width(), 7),
                QStringLiteral("This operation will overwrite all templates."), BarText);
    buttonRow(image, {249, 304});
}

// The keyboard's front panel, drawn plainly and then dimmed: knobs and a
// display along the top, wheels at the left, buttons at the right, keys below.
void keyboardArtwork(QImage& image)
{
    fill(image, image.rect(), QColor(58, 56, 54));
    hline(image, 0, image.width() - 1, 2, QColor(92, 90, 88));

    // Display window and the twelve knobs in four columns of three.
    const QRect display(170, 16, 102, 34);
    fill(image, display, LcdDark);
    frame(image, display, QColor(10, 10, 10));
    text(image, 178, 24, QStringLiteral("Template 01"), LcdDim);
    for (int i = 0; i < 4; ++i) {
        disc(image, QPointF(28 + i * 34, 34), 11, QColor(20, 20, 20));
        disc(image, QPointF(28 + i * 34, 34), 9, QColor(110, 110, 110));
        disc(image, QPointF(300 + i * 34, 34), 11, QColor(20, 20, 20));
        disc(image, QPointF(300 + i * 34, 34), 9, QColor(110, 110, 110));
        fill(image, QRect(27 + i * 34, 25, 2, 6), QColor(230, 230, 230));
        fill(image, QRect(299 + i * 34, 25, 2, 6), QColor(230, 230, 230));
    }
    for (int i = 0; i < 6; ++i)
        fill(image, QRect(20 + i * 70, 62, 50, 10), QColor(34, 34, 34));

    // Pitch and modulation wheels at the left, transport buttons at the right.
    for (int x : {14, 36}) {
        fill(image, QRect(x, 150, 14, 120), QColor(20, 20, 20));
        fill(image, QRect(x + 2, 196, 10, 28), QColor(120, 120, 120));
    }
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 2; ++col)
            fill(image, QRect(394 + col * 22, 130 + row * 36, 16, 12), QColor(104, 104, 104));
    }

    // Keys.
    const int keysTop = 322;
    fill(image, QRect(0, keysTop - 2, image.width(), 2), QColor(12, 12, 12));
    const int keyWidth = 21;
    for (int k = 0; k * keyWidth < image.width(); ++k) {
        const QRect key(k * keyWidth, keysTop, keyWidth - 1, image.height() - keysTop);
        fill(image, key, QColor(236, 234, 228));
        vline(image, key.right() + 1, keysTop, image.height() - 1, QColor(60, 60, 60));
    }
    for (int k = 0; k * keyWidth < image.width(); ++k) {
        const int note = k % 7; // C D E F G A B: black keys after C, D, F, G, A
        if (note == 2 || note == 6)
            continue;
        fill(image, QRect(k * keyWidth + keyWidth - 6, keysTop, 12, 58), QColor(16, 16, 16));
    }
    darken(image, 0.42);
}

void productPanel(QImage& image)
{
    overlayPanel(image, true, QString(), Dim::Opaque, false);
    textCentred(image, QRect(Panel.left(), 128, Panel.width(), 7), QStringLiteral("USB MIDI Controller Keyboard"), Ink);
    pixelfont::Style logo = bold();
    logo.scale = 3;
    textCentred(image, QRect(Panel.left(), 146, Panel.width(), 21), QStringLiteral("TK37/TK52"), Ink, logo);
    hline(image, 150, 291, 180, Green);
}

void startBackground(QImage& image)
{
    keyboardArtwork(image);
    productPanel(image);
    progressBar(image, QRect(89, 210, 267, 18));
}

void aboutBackground(QImage& image)
{
    keyboardArtwork(image);
    productPanel(image);
}

void activityStripe(QImage& image)
{
    // The stripe runs under the overlays' messages: its grey stays light
    // enough for their dark letters to read on it anywhere.
    stripes(image, image.rect(), QColor(168, 168, 168), QColor(240, 240, 240), 6, 3);
    // Fade both ends so that the moving stripe has soft edges.
    for (int x = 0; x < image.width(); ++x) {
        const int fromEdge = std::min(x, image.width() - 1 - x);
        const int alpha = std::min(255, 60 + fromEdge * 30);
        for (int y = 0; y < image.height(); ++y) {
            const QRgb p = image.pixel(x, y);
            image.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), alpha));
        }
    }
}

void syncError(QImage& image)
{
    const QString message = QStringLiteral("Synchronization Failed");
    const int width = 13 + 6 + pixelfont::textWidth(message, bold());
    const int left = (image.width() - width) / 2;
    warningSign(image, left, 2);
    text(image, left + 19, 4, message, Ink, bold());
}

// ---------------------------------------------------------------------------
// The table of pictures.

enum class Underline { None, First };
enum class Lit { No, Yes };
enum class Edged { No, Yes };

PaintFunction caption(const char* text, Underline underline = Underline::None)
{
    return [=](QImage& image) { captionStrip(image, QString::fromLatin1(text), underline == Underline::First); };
}

PaintFunction symbol(SymbolPainter painter, const QColor& normal = Caption)
{
    return [=](QImage& image) { symbolStrip(image, painter, normal); };
}

PaintFunction box(const char* caption, Lit lit)
{
    return [=](QImage& image) { darkBox(image, image.rect(), QString::fromLatin1(caption), lit == Lit::Yes); };
}

PaintFunction question(const char* text)
{
    return [=](QImage& image) { resetQuestion(image, QString::fromLatin1(text)); };
}

PaintFunction lamp(const QColor& paper, const QColor& edge, const char* letter)
{
    return [=](QImage& image) { editLamp(image, paper, edge, QString::fromLatin1(letter)); };
}

PaintFunction radio(Edged edged)
{
    return [=](QImage& image) { radioStrip(image, edged == Edged::Yes); };
}

PaintFunction windowBackground(int pageHeight, int toggleY)
{
    return [=](QImage& image) { mainWindow(image, pageHeight, toggleY); };
}

} // namespace

const std::vector<Picture>& pictures()
{
    static const std::vector<Picture> all = {
        // Main window.
        {"tk_bak_1.png", 470, 465, false, windowBackground(402, 455)},
        {"tk_bak_s.png", 470, 324, true, windowBackground(261, 314)},
        {"qv_nsw_window.png", 15, 30, true, symbol(crossSymbol)},
        {"qv_nsw_window_small.png", 15, 30, true, symbol(dashSymbol)},
        {"qv_nsw_window_front.png", 15, 30, true, symbol(pinSymbol, QColor(150, 150, 150))},
        {"tk_led_online.png", 87, 7, true, ledOnline},
        {"t73q_tsw_size.png", 38, 20, false, sizeToggle},
        // Template page.
        {"tk_bak_main.png", 442, 402, true, templatePage},
        {"qv_nsw_popup_s.png", 19, 38, true, symbol(rightTriangle)},
        {"qv_tsw_lib_open.png", 46, 28, true, caption("Library")},
        {"qv_nsw_inc_dec_l.png", 19, 57, true, spinStrip},
        {"t73q_nsw_store.png", 46, 28, true, caption("Store")},
        {"ruv_led_edit_t.png", 9, 9, false, lamp(QColor(255, 150, 190), QColor(176, 64, 112), "E")},
        {"t73q_led_edit_f.png", 9, 9, false, lamp(QColor(255, 164, 48), QColor(176, 96, 0), "F")},
        {"qv_nsw_popup.png", 19, 36, true, symbol(rightTriangle)},
        {"qv_nsw_inc_dec_s.png", 19, 54, true, spinStrip},
        {"tk_bak_remote.png", 38, 106, true, box("Remote", Lit::Yes)},
        {"tk_bak_cc.png", 38, 106, true, box("CC", Lit::Yes)},
        {"ruv_tsw_radiobtn.png", 19, 54, true, radio(Edged::No)},
        {"ruv_tsw_radiobtn_cc_rem.png", 19, 54, true, radio(Edged::Yes)},
        {"t73q_lcd_panel.png", 71, 23, true, [](QImage& image) { lcdCell(image, image.rect()); }},
        {"t73q_btn_back_store.png", 48, 16, true, [](QImage& image) { frame(image, image.rect(), Green); }},
        // Library page.
        {"tk_bak_library.png", 442, 402, true, libraryPage},
        {"t73q_nsw_lib_import.png", 46, 28, true, caption("Import")},
        {"t73q_nsw_file.png", 19, 38, true, symbol(folderSymbol)},
        {"t73q_nsw_cancel_2.png", 46, 28, true, caption("Cancel")},
        {"t73q_nsw_ok_2.png", 46, 28, true, caption("OK")},
        {"tk_bak_lib_remote_off.png", 38, 132, true, box("Remote", Lit::No)},
        // Overlays.
        {"tk_bak_start.png", 442, 419, false, startBackground},
        {"tk_bak_about.png", 442, 419, false, aboutBackground},
        {"ruv_led_autosync.png", 40, 10, true, activityStripe},
        {"ruv_bak_autosync.png", 442, 419, true, autosyncBackground},
        {"qv_nsw_close.png", 15, 30, true, symbol(crossSymbol)},
        {"qv_nsw_start.png", 51, 30, true, caption("Start")},
        {"qv_nsw_retry.png", 51, 30, true, caption("Retry")},
        {"qv_nsw_cancel.png", 51, 30, true, caption("Cancel")},
        {"t73q_txt_error.png", 263, 16, true, syncError},
        {"qv_nsw_pulldown.png", 19, 36, true, symbol(downTriangle)},
        {"ruv_bak_set.png", 442, 419, true, setupBackground},
        {"qv_nsw_ok.png", 51, 30, true, caption("OK")},
        {"ruv_bak_save_change.png", 442, 419, true, saveChangeBackground},
        {"qv_nsw_yes.png", 51, 30, true, caption("YES", Underline::First)},
        {"qv_nsw_no.png", 51, 30, true, caption("NO", Underline::First)},
        {"ruv_bak_exit_anyway.png", 442, 419, true, exitAnywayBackground},
        {"ruv_bak_port_error.png", 442, 419, true, portErrorBackground},
        {"ruv_bak_rename_caution.png", 442, 419, true, renameCautionBackground},
        {"ruv_bak_reset_stored.png", 442, 419, true, question("Reset to stored data?")},
        {"ruv_bak_reset_factoryset.png", 442, 419, true, question("Reset to factory settings?")},
        {"ruv_bak_reset_original.png", 442, 419, true, question("Restore hardware backup data?")},
    };
    return all;
}

QImage render(const Picture& picture)
{
    QImage image(picture.width, picture.height, picture.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(picture.alpha ? Qt::transparent : Qt::black);
    picture.paint(image);
    return image;
}
