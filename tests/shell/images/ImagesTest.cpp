// The compiled-in pictures: every resource path loads with its exact size,
// PNG format and strip layout, the states of each strip look different where
// the widgets expect them to, and the backgrounds put their dark places under
// the overlay widgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QResource>
#include <QSet>
#include <QtEndian>

#include <vector>

namespace {

enum class Channels { Rgb, Rgba };

// How a widget cuts the picture: columns (image categories) by rows (states).
struct ImageCase {
    const char* path;
    int width;
    int height;
    Channels channels;
    int columns;
    int rows;
    int cellWidth;
    int cellHeight;
};

void PrintTo(const ImageCase& c, std::ostream* os)
{
    *os << c.path;
}

constexpr Channels RGB = Channels::Rgb;
constexpr Channels RGBA = Channels::Rgba;

const std::vector<ImageCase> Images = {
    // Main window.
    {":/images/tk_bak_1.png", 470, 465, RGB, 1, 1, 470, 465},
    {":/images/tk_bak_s.png", 470, 324, RGBA, 1, 1, 470, 324},
    {":/images/qv_nsw_window.png", 15, 30, RGBA, 1, 2, 15, 15},
    {":/images/qv_nsw_window_small.png", 15, 30, RGBA, 1, 2, 15, 15},
    {":/images/qv_nsw_window_front.png", 15, 30, RGBA, 1, 2, 15, 15},
    {":/images/tk_led_online.png", 87, 7, RGBA, 1, 1, 87, 7},
    {":/images/t73q_tsw_size.png", 38, 20, RGB, 2, 2, 19, 10},
    // Template page.
    {":/images/tk_bak_main.png", 442, 402, RGBA, 1, 1, 442, 402},
    {":/images/qv_nsw_popup_s.png", 19, 38, RGBA, 1, 2, 19, 19},
    {":/images/qv_tsw_lib_open.png", 46, 28, RGBA, 1, 2, 46, 14},
    {":/images/qv_nsw_inc_dec_l.png", 19, 57, RGBA, 1, 3, 19, 19},
    {":/images/t73q_nsw_store.png", 46, 28, RGBA, 1, 2, 46, 14},
    {":/images/ruv_led_edit_t.png", 9, 9, RGB, 1, 1, 9, 9},
    {":/images/t73q_led_edit_f.png", 9, 9, RGB, 1, 1, 9, 9},
    {":/images/qv_nsw_popup.png", 19, 36, RGBA, 1, 2, 19, 18},
    {":/images/qv_nsw_inc_dec_s.png", 19, 54, RGBA, 1, 3, 19, 18},
    {":/images/tk_bak_remote.png", 38, 106, RGBA, 1, 1, 38, 106},
    {":/images/tk_bak_cc.png", 38, 106, RGBA, 1, 1, 38, 106},
    {":/images/ruv_tsw_radiobtn.png", 19, 54, RGBA, 1, 3, 19, 18},
    {":/images/ruv_tsw_radiobtn_cc_rem.png", 19, 54, RGBA, 1, 3, 19, 18},
    {":/images/t73q_lcd_panel.png", 71, 23, RGBA, 1, 1, 71, 23},
    {":/images/t73q_btn_back_store.png", 48, 16, RGBA, 1, 1, 48, 16},
    // Library page.
    {":/images/tk_bak_library.png", 442, 402, RGBA, 1, 1, 442, 402},
    {":/images/t73q_nsw_lib_import.png", 46, 28, RGBA, 1, 2, 46, 14},
    {":/images/t73q_nsw_file.png", 19, 38, RGBA, 1, 2, 19, 19},
    {":/images/t73q_nsw_cancel_2.png", 46, 28, RGBA, 1, 2, 46, 14},
    {":/images/t73q_nsw_ok_2.png", 46, 28, RGBA, 1, 2, 46, 14},
    {":/images/tk_bak_lib_remote_off.png", 38, 132, RGBA, 1, 1, 38, 132},
    // Overlays.
    {":/images/tk_bak_start.png", 442, 419, RGB, 1, 1, 442, 419},
    {":/images/tk_bak_about.png", 442, 419, RGB, 1, 1, 442, 419},
    {":/images/ruv_led_autosync.png", 40, 10, RGBA, 1, 1, 40, 10},
    {":/images/ruv_bak_autosync.png", 442, 419, RGBA, 1, 1, 442, 419},
    {":/images/qv_nsw_close.png", 15, 30, RGBA, 1, 2, 15, 15},
    {":/images/qv_nsw_start.png", 51, 30, RGBA, 1, 2, 51, 15},
    {":/images/qv_nsw_retry.png", 51, 30, RGBA, 1, 2, 51, 15},
    {":/images/qv_nsw_cancel.png", 51, 30, RGBA, 1, 2, 51, 15},
    {":/images/t73q_txt_error.png", 263, 16, RGBA, 1, 1, 263, 16},
    {":/images/qv_nsw_pulldown.png", 19, 36, RGBA, 1, 2, 19, 18},
    {":/images/ruv_bak_set.png", 442, 419, RGBA, 1, 1, 442, 419},
    {":/images/qv_nsw_ok.png", 51, 30, RGBA, 1, 2, 51, 15},
    {":/images/ruv_bak_save_change.png", 442, 419, RGBA, 1, 1, 442, 419},
    {":/images/qv_nsw_yes.png", 51, 30, RGBA, 1, 2, 51, 15},
    {":/images/qv_nsw_no.png", 51, 30, RGBA, 1, 2, 51, 15},
    {":/images/ruv_bak_exit_anyway.png", 442, 419, RGBA, 1, 1, 442, 419},
    {":/images/ruv_bak_port_error.png", 442, 419, RGBA, 1, 1, 442, 419},
    {":/images/ruv_bak_rename_caution.png", 442, 419, RGBA, 1, 1, 442, 419},
    {":/images/ruv_bak_reset_stored.png", 442, 419, RGBA, 1, 1, 442, 419},
    {":/images/ruv_bak_reset_factoryset.png", 442, 419, RGBA, 1, 1, 442, 419},
    {":/images/ruv_bak_reset_original.png", 442, 419, RGBA, 1, 1, 442, 419},
};

// The PNG header: signature, then the IHDR chunk.
struct PngHeader {
    bool valid = false;
    quint32 width = 0;
    quint32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
};

PngHeader readPngHeader(const QByteArray& data)
{
    PngHeader header;
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (data.size() < 33 || !data.startsWith(signature) || data.mid(12, 4) != "IHDR")
        return header;
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    header.width = qFromBigEndian<quint32>(bytes + 16);
    header.height = qFromBigEndian<quint32>(bytes + 20);
    header.bitDepth = bytes[24];
    header.colourType = bytes[25];
    header.interlace = bytes[28];
    header.valid = true;
    return header;
}

bool isGreen(QRgb p)
{
    return qAlpha(p) > 128 && qGreen(p) > 150 && qRed(p) < 90 && qBlue(p) < 90;
}

int greenPixels(const QImage& image, const QRect& rect)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += isGreen(image.pixel(x, y)) ? 1 : 0;
    }
    return count;
}

QImage cell(const QImage& image, int columns, int rows, int column, int row)
{
    const int w = image.width() / columns;
    const int h = image.height() / rows;
    return image.copy(column * w, row * h, w, h);
}

QImage load(const char* path)
{
    return QImage(QString::fromLatin1(path));
}

class ImageTable : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageTable, LoadsWithExactSizeFormatAndStripCells)
{
    const ImageCase& c = GetParam();
    const QString path = QString::fromLatin1(c.path);

    ASSERT_TRUE(QFile::exists(path));
    const QPixmap pixmap(path);
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.size(), QSize(c.width, c.height));

    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(c.width, c.height));
    EXPECT_EQ(image.hasAlphaChannel(), c.channels == Channels::Rgba);

    // 8 bits per channel, RGB (2) or RGBA (6), not interlaced.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const PngHeader header = readPngHeader(file.readAll());
    ASSERT_TRUE(header.valid);
    EXPECT_EQ(header.width, quint32(c.width));
    EXPECT_EQ(header.height, quint32(c.height));
    EXPECT_EQ(header.bitDepth, 8);
    EXPECT_EQ(header.colourType, c.channels == Channels::Rgba ? 6 : 2);
    EXPECT_EQ(header.interlace, 0);

    // Stored as they are: the PNG data is compressed already.
    EXPECT_EQ(QResource(path).compressionAlgorithm(), QResource::NoCompression);

    // The strip divides into whole cells of the size the widgets cut.
    EXPECT_EQ(c.width % c.columns, 0);
    EXPECT_EQ(c.height % c.rows, 0);
    EXPECT_EQ(QSize(c.width / c.columns, c.height / c.rows), QSize(c.cellWidth, c.cellHeight));
}

INSTANTIATE_TEST_SUITE_P(AllPaths, ImageTable, ::testing::ValuesIn(Images),
                         [](const ::testing::TestParamInfo<ImageCase>& info) {
                             QString name = QFileInfo(QString::fromLatin1(info.param.path)).completeBaseName();
                             name.replace(QLatin1Char('_'), QString());
                             return name.toStdString();
                         });

TEST(ImageCollection, HoldsExactlyTheListedPicturesAndNoFolders)
{
    QSet<QString> expected;
    for (const ImageCase& c : Images)
        expected.insert(QFileInfo(QString::fromLatin1(c.path)).fileName());
    ASSERT_EQ(expected.size(), 49);

    const QDir dir(QStringLiteral(":/images"));
    ASSERT_TRUE(dir.exists());
    const QStringList files = dir.entryList(QDir::Files);
    EXPECT_EQ(QSet<QString>(files.begin(), files.end()), expected);
    EXPECT_TRUE(dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    // Nothing but "images" at the root of our collection.
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/images/images")));
}

// The compiled-in PNG data: every row unfiltered (a start-up decodes these
// pictures, and unfiltered rows only need copying), and the pixels exactly
// those of the pictures as drawn.
TEST(ImageCollection, EveryPictureHasUnfilteredRowsAndTheDrawnPixels)
{
    for (const ImageCase& c : Images) {
        const QString path = QString::fromLatin1(c.path);
        QFile resource(path);
        ASSERT_TRUE(resource.open(QIODevice::ReadOnly)) << c.path;
        const QByteArray png = resource.readAll();
        ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n")) << c.path;
        QByteArray header;
        QByteArray data;
        for (int at = 8; at + 12 <= png.size();) {
            const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
            const QByteArray type = png.mid(at + 4, 4);
            if (type == "IHDR")
                header = png.mid(at + 8, int(length));
            else if (type == "IDAT")
                data += png.mid(at + 8, int(length));
            at += 12 + int(length);
        }
        ASSERT_EQ(header.size(), 13) << c.path;
        const int channels = header.at(9) == 6 ? 4 : 3;
        const int width = int(qFromBigEndian<quint32>(header.constData()));
        const int height = int(qFromBigEndian<quint32>(header.constData() + 4));
        // qUncompress wants the size in front of the zlib stream.
        QByteArray sized(4, '\0');
        qToBigEndian<quint32>(quint32((width * channels + 1) * height), sized.data());
        const QByteArray rows = qUncompress(sized + data);
        ASSERT_EQ(rows.size(), (width * channels + 1) * height) << c.path;
        int filtered = 0;
        for (int y = 0; y < height; ++y)
            filtered += rows.at(y * (width * channels + 1)) != 0;
        EXPECT_EQ(filtered, 0) << c.path;

        const QImage drawn(QStringLiteral(CORVANE_BINARY_DIR "/shell/images/pictures/") + QFileInfo(path).fileName());
        ASSERT_FALSE(drawn.isNull()) << c.path;
        EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_ARGB32), drawn.convertToFormat(QImage::Format_ARGB32))
            << c.path;
    }
}

// Two-row button strips: row 0 never shows the green of the pressed state,
// row 1 does (caption or symbol and border in green).
TEST(ImageStrips, ButtonRowOneIsGreenAndRowZeroIsNot)
{
    for (const ImageCase& c : Images) {
        if (c.rows != 2)
            continue;
        SCOPED_TRACE(c.path);
        const QImage image = load(c.path);
        for (int column = 0; column < c.columns; ++column) {
            const QImage normal = cell(image, c.columns, 2, column, 0);
            const QImage pressed = cell(image, c.columns, 2, column, 1);
            EXPECT_EQ(greenPixels(normal, normal.rect()), 0);
            EXPECT_GT(greenPixels(pressed, pressed.rect()), 0);
        }
    }
}

// The two columns of the shrink toggle show different symbols.
TEST(ImageStrips, ShrinkToggleColumnsDiffer)
{
    const QImage image = load(":/images/t73q_tsw_size.png");
    for (int row = 0; row < 2; ++row)
        EXPECT_NE(cell(image, 2, 2, 0, row), cell(image, 2, 2, 1, row)) << "row " << row;
}

// Radio strips: off shows no green, on and pressed do, and the three rows differ.
TEST(ImageStrips, RadioRowsOffOnPressed)
{
    for (const char* path : {":/images/ruv_tsw_radiobtn.png", ":/images/ruv_tsw_radiobtn_cc_rem.png"}) {
        SCOPED_TRACE(path);
        const QImage image = load(path);
        const QImage off = cell(image, 1, 3, 0, 0);
        const QImage on = cell(image, 1, 3, 0, 1);
        const QImage pressed = cell(image, 1, 3, 0, 2);
        EXPECT_EQ(greenPixels(off, off.rect()), 0);
        EXPECT_GT(greenPixels(on, on.rect()), 0);
        EXPECT_GT(greenPixels(pressed, pressed.rect()), greenPixels(on, on.rect()));
        EXPECT_NE(off, on);
    }
}

// Spin strips: row 1 lights only the upper (increment) half, row 2 only the
// lower (decrement) half.
TEST(ImageStrips, SpinRowsLightTheirOwnHalf)
{
    for (const char* path : {":/images/qv_nsw_inc_dec_l.png", ":/images/qv_nsw_inc_dec_s.png"}) {
        SCOPED_TRACE(path);
        const QImage image = load(path);
        const QImage idle = cell(image, 1, 3, 0, 0);
        const QRect upperArrow(0, 0, idle.width(), idle.height() / 2 - 1);
        const QRect lowerArrow(0, idle.height() / 2 + 2, idle.width(), idle.height() / 2 - 2);
        EXPECT_EQ(greenPixels(idle, idle.rect()), 0);
        const QImage up = cell(image, 1, 3, 0, 1);
        EXPECT_GT(greenPixels(up, upperArrow), 0);
        EXPECT_EQ(greenPixels(up, lowerArrow), 0);
        const QImage down = cell(image, 1, 3, 0, 2);
        EXPECT_EQ(greenPixels(down, upperArrow), 0);
        EXPECT_GT(greenPixels(down, lowerArrow), 0);
    }
}

bool isDark(QRgb p)
{
    return qAlpha(p) == 255 && qGray(p) < 70;
}

// The ring of pixels just outside a widget's rectangle is dark: the place
// drawn under the widget lines up with it.
bool darkRingAround(const QImage& image, const QRect& widget)
{
    const QRect ring = widget.adjusted(-1, -1, 1, 1);
    for (int x = ring.left(); x <= ring.right(); ++x) {
        if (!isDark(image.pixel(x, ring.top())) || !isDark(image.pixel(x, ring.bottom())))
            return false;
    }
    for (int y = ring.top(); y <= ring.bottom(); ++y) {
        if (!isDark(image.pixel(ring.left(), y)) || !isDark(image.pixel(ring.right(), y)))
            return false;
    }
    return true;
}

struct PlaceCase {
    const char* path;
    std::vector<QRect> places;
};

TEST(ImageBackgrounds, OverlayPlacesLieUnderTheOverlayWidgets)
{
    const QRect close(68, 95, 15, 15);
    const QRect left(194, 287, 51, 15);
    const QRect middle(249, 287, 51, 15);
    const QRect right(304, 287, 51, 15);
    const std::vector<PlaceCase> cases = {
        {":/images/ruv_bak_autosync.png", {close, middle, right}},
        {":/images/ruv_bak_set.png", {close, middle, right}},
        {":/images/ruv_bak_save_change.png", {close, left, middle, right}},
        {":/images/ruv_bak_exit_anyway.png", {close, middle, right}},
        {":/images/ruv_bak_port_error.png", {right}},
        {":/images/ruv_bak_rename_caution.png", {right}},
        {":/images/ruv_bak_reset_stored.png", {middle, right}},
        {":/images/ruv_bak_reset_factoryset.png", {middle, right}},
        {":/images/ruv_bak_reset_original.png", {middle, right}},
        {":/images/tk_bak_start.png", {close}},
        {":/images/tk_bak_about.png", {close}},
    };
    for (const PlaceCase& c : cases) {
        const QImage image = load(c.path);
        for (const QRect& place : c.places)
            EXPECT_TRUE(darkRingAround(image, place)) << c.path << " at " << place.x() << "," << place.y();
    }
}

// The message text of the confirmations is light grey, so the bar under it is dark.
TEST(ImageBackgrounds, MessageBarsAreDarkUnderTheMessageText)
{
    const std::vector<std::pair<const char*, QRect>> cases = {
        {":/images/ruv_bak_save_change.png", QRect(100, 200, 241, 13)},
        {":/images/ruv_bak_exit_anyway.png", QRect(100, 200, 241, 13)},
        {":/images/ruv_bak_rename_caution.png", QRect(76, 199, 292, 14)},
        {":/images/ruv_bak_port_error.png", QRect(76, 207, 292, 14)},
    };
    for (const auto& [path, text] : cases) {
        const QImage image = load(path);
        for (const QPoint& corner : {text.topLeft(), text.topRight(), text.bottomLeft(), text.bottomRight()})
            EXPECT_TRUE(isDark(image.pixel(corner))) << path << " at " << corner.x() << "," << corner.y();
    }
}

double luminance(QRgb p)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(p)) + 0.7152 * channel(qGreen(p)) + 0.0722 * channel(qBlue(p));
}

// The page texts drawn in light colours over the page pictures: every pixel
// under the text's widget gives its letters a contrast of at least 4.5 to 1.
TEST(ImageBackgrounds, LightPageTextsHaveADarkGround)
{
    struct Case {
        const char* path;
        const char* what;
        QRect widget;
        QRgb text;
    };
    const Case cases[] = {
        {":/images/tk_bak_main.png", "template name", QRect(118, 27, 135, 14), qRgb(167, 185, 225)},
        {":/images/tk_bak_library.png", "imported file name", QRect(10, 25, 153, 13), qRgb(255, 255, 255)},
        {":/images/tk_bak_library.png", "preview instrument", QRect(95, 263, 153, 13), qRgb(192, 192, 192)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage image = load(c.path);
        double worst = 21.0;
        for (int y = c.widget.top(); y <= c.widget.bottom(); ++y)
            for (int x = c.widget.left(); x <= c.widget.right(); ++x) {
                const double a = luminance(c.text) + 0.05;
                const double b = luminance(image.pixel(x, y)) + 0.05;
                worst = std::min(worst, std::max(a, b) / std::min(a, b));
            }
        EXPECT_GE(worst, 4.5);
    }
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a) + 0.05;
    const double lb = luminance(b) + 0.05;
    return std::max(la, lb) / std::min(la, lb);
}

// The model's wordmark at the right of an overlay's title strip reads
// against the strip: every pixel of its letters has a contrast of at least
// 4.5 to 1 with the strip's grey.
TEST(ImageBackgrounds, OverlayWordmarksReadOnTheirTitleStrip)
{
    const QRect wordmark(250, 96, 122, 12);
    for (const char* path :
         {":/images/ruv_bak_autosync.png", ":/images/ruv_bak_set.png", ":/images/ruv_bak_save_change.png",
          ":/images/ruv_bak_exit_anyway.png", ":/images/ruv_bak_port_error.png", ":/images/ruv_bak_rename_caution.png",
          ":/images/ruv_bak_reset_stored.png", ":/images/ruv_bak_reset_factoryset.png",
          ":/images/ruv_bak_reset_original.png"}) {
        SCOPED_TRACE(path);
        const QImage image = load(path);
        const QRgb strip = image.pixel(wordmark.topLeft());
        int letters = 0;
        double worst = 21.0;
        for (int y = wordmark.top(); y <= wordmark.bottom(); ++y)
            for (int x = wordmark.left(); x <= wordmark.right(); ++x) {
                if (image.pixel(x, y) == strip)
                    continue;
                ++letters;
                worst = std::min(worst, contrast(image.pixel(x, y), strip));
            }
        EXPECT_GT(letters, 40) << "the wordmark is drawn";
        EXPECT_GE(worst, 4.5);
    }
}

// Without an imported bank the file name field is empty: it is drawn as the
// head of the import list's panel, with no page surface between the field,
// the open button and the list, rather than as a box of its own.
TEST(ImageBackgrounds, TheImportFileNameIsTheHeadOfTheImportPanel)
{
    const QImage image = load(":/images/tk_bak_library.png");
    const QRect panelHead(6, 20, 218, 23);
    int surface = 0;
    for (int y = panelHead.top(); y <= panelHead.bottom(); ++y)
        for (int x = panelHead.left(); x <= panelHead.right(); ++x)
            surface += image.pixel(x, y) == qRgb(153, 153, 153) ? 1 : 0;
    EXPECT_EQ(surface, 0);
    EXPECT_TRUE(darkRingAround(image, QRect(168, 22, 19, 19))) << "the open button's place";
    EXPECT_EQ(image.pixel(QPoint(5, 30)), qRgb(153, 153, 153)) << "the panel ends at its frame";
}

// The main window backgrounds: the shrink toggle sits in its dark box and
// the page area is where the page stack lies.
TEST(ImageBackgrounds, MainWindowToggleBoxAndPageArea)
{
    struct Case {
        const char* path;
        QRect toggle;
        QRect page;
    };
    for (const Case& c : {Case {":/images/tk_bak_1.png", QRect(437, 455, 19, 10), QRect(14, 48, 442, 402)},
                          Case {":/images/tk_bak_s.png", QRect(437, 314, 19, 10), QRect(14, 48, 442, 261)}}) {
        SCOPED_TRACE(c.path);
        const QImage image = load(c.path);
        EXPECT_TRUE(isDark(image.pixel(c.toggle.topLeft() - QPoint(1, 1))));
        EXPECT_TRUE(isDark(image.pixel(c.toggle.topRight() + QPoint(1, -1))));
        EXPECT_EQ(image.pixel(c.page.center()), qRgb(153, 153, 153));
        EXPECT_EQ(image.pixel(c.page.bottomRight()), qRgb(153, 153, 153));
        EXPECT_NE(image.pixel(c.page.bottomRight() + QPoint(1, 1)), qRgb(153, 153, 153));
    }
}

// The shrink toggle's place ends on the window's last row. Its picture
// continues the window's edge along that row and frames the toggle whole
// above it, in both columns and both states: laid over either background,
// the toggle shows all four sides of its frame and the window its edge.
TEST(ImageBackgrounds, TheShrinkToggleIsFramedWholeAboveTheWindowsEdge)
{
    const QImage toggle = load(":/images/t73q_tsw_size.png");
    struct Case {
        const char* path;
        int column;
        QPoint place;
    };
    for (const Case& c :
         {Case {":/images/tk_bak_1.png", 1, QPoint(437, 455)}, Case {":/images/tk_bak_s.png", 0, QPoint(437, 314)}}) {
        SCOPED_TRACE(c.path);
        const QImage background = load(c.path);
        const QRgb edge = background.pixel(0, background.height() - 1);
        ASSERT_EQ(c.place.y() + 9, background.height() - 1) << "the place ends on the window's last row";
        for (int row = 0; row < 2; ++row) {
            SCOPED_TRACE(row);
            const QImage face = cell(toggle, 2, 2, c.column, row);
            for (int x = 0; x < face.width(); ++x)
                EXPECT_EQ(face.pixel(x, 9), edge) << "the window's edge goes on under the toggle at " << x;
            const QRgb frame = face.pixel(0, 0);
            EXPECT_GE(contrast(frame, face.pixel(1, 1)), 3.0) << "the frame stands out from the toggle's face";
            for (int x = 0; x < face.width(); ++x) {
                EXPECT_EQ(face.pixel(x, 0), frame) << x;
                EXPECT_EQ(face.pixel(x, 8), frame) << x;
            }
            for (int y = 0; y <= 8; ++y) {
                EXPECT_EQ(face.pixel(0, y), frame) << y;
                EXPECT_EQ(face.pixel(face.width() - 1, y), frame) << y;
            }
            EXPECT_GE(contrast(frame, edge), 1.5) << "the toggle's frame and the window's edge are told apart";
        }
    }
}

TEST(ImageContactSheet, IsWrittenIntoTheBuildArtefacts)
{
    const QImage sheet(QStringLiteral(CORVANE_BINARY_DIR "/artefacts/contact-sheet.png"));
    ASSERT_FALSE(sheet.isNull());
    EXPECT_GE(sheet.width(), 470);
    EXPECT_GE(sheet.height(), 465);
}

} // namespace
