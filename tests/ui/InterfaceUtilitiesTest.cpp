// Elision, the editor's folders, pixel fonts and the object-tree walkers.
#include "ui/InterfaceUtilities.h"

#include "memory/MemAddress.h"
#include "memory/MemController.h"
#include "memory/RemoteMemAPI.h"
#include "platform/system/ShellFolders.h"
#include "widgets/CFrame.h"
#include "widgets/CSimpleNotifier.h"
#include "widgets/MemProxy.h"

#include "tests/support/TestSupport.h"
#include "tests/support/gui/WidgetTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QRawFont>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <vector>

#include <time.h>

namespace {

// ---------------------------------------------------------------- elision

int advance(const QWidget& widget, const QString& text)
{
    // The metrics are built anew on each call, so a font set on the widget in between counts at
    // once.
    return QFontMetrics(widget.font()).horizontalAdvance(text);
}

class Elide : public ::testing::Test {
protected:
    // A fixed family and a size in pixels keep the widths independent of the application's font
    // and the screen's resolution.
    void SetUp() override
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        label.setFont(font);
    }

    // The result is the longest prefix of text that fits with the mark.
    void expectLongestFittingPrefix(const QString& text, int width)
    {
        const QString result = elideToWidth(&label, text, width);
        ASSERT_FALSE(result.isEmpty());
        // U+FB02 is the character of the mark. By its code it is the "fl" ligature, but the pixel
        // fonts are made to draw it as an ellipsis, as expectTheMarkDrawnAsAnEllipsis checks.
        EXPECT_EQ(result.back(), QChar(0xFB02)) << qPrintable(result);
        const QString prefix = result.chopped(1);
        EXPECT_TRUE(text.startsWith(prefix));
        // A mark without a prefix is exempt, because it is returned even where it is wider than
        // the width itself.
        if (!prefix.isEmpty()) {
            EXPECT_LE(advance(label, result), width) << qPrintable(result);
        }
        // One more character of the text, again with the mark, has to be too wide. This proves
        // that the prefix is the longest and not just one that fits.
        const QString longer = text.left(prefix.size() + 1) + elideMark;
        EXPECT_GT(advance(label, longer), width) << "a longer prefix would have fitted";
    }

    QLabel label;
};

TEST_F(Elide, ATextThatFitsIsReturnedWithoutTheMark)
{
    for (const QString& text : {QStringLiteral("Grand Piano"), QStringLiteral("Größe Überall"),
                                QStringLiteral("鍵盤 テンプレート"), QStringLiteral("x")}) {
        // The exact width is the boundary: a comparison that demanded spare room would shorten the
        // text here.
        const int exact = advance(label, text);
        EXPECT_EQ(elideToWidth(&label, text, exact), text) << "exactly as wide fits";
        EXPECT_EQ(elideToWidth(&label, text, exact + 40), text);
    }
    EXPECT_EQ(elideToWidth(&label, QString(), 0), QString());
    EXPECT_EQ(elideToWidth(&label, QString(), 100), QString());
}

TEST_F(Elide, ATooWideTextKeepsTheLongestPrefixThatFitsWithTheMark)
{
    const QString text = QStringLiteral("Analog Synth Lead Brass Ensemble");
    const int full = advance(label, text);
    // The widths run from one pixel short of the whole text down to one pixel more than the mark,
    // where there is hardly room for a prefix.
    for (int width : {full - 1, full - 5, full / 2, full / 3, advance(label, elideMark) + 1})
        expectLongestFittingPrefix(text, width);
    expectLongestFittingPrefix(QStringLiteral("Ünïcødé Strings Ensemble"), 60);
}

TEST_F(Elide, WhenNoPrefixFitsTheMarkStandsAlone)
{
    const int markWidth = advance(label, elideMark);
    // Keeps markWidth - 1 above zero, so the first case below is a width that is too small but
    // positive, apart from the zero and negative ones.
    ASSERT_GT(markWidth, 1);
    EXPECT_EQ(elideToWidth(&label, QStringLiteral("Strings"), markWidth - 1), QString(elideMark));
    EXPECT_EQ(elideToWidth(&label, QStringLiteral("Strings"), 0), QString(elideMark));
    EXPECT_EQ(elideToWidth(&label, QStringLiteral("W"), -5), QString(elideMark));
}

TEST_F(Elide, MeasuresWithTheWidgetsCurrentFont)
{
    const QString text = QStringLiteral("Brass Section Long Name");
    // Taken at 12 pixels, where the text just fits. At 20 pixels the same width is too small, so a
    // result measured with the earlier font would come back unshortened.
    const int width = advance(label, text);
    EXPECT_EQ(elideToWidth(&label, text, width), text);

    QFont larger = label.font();
    larger.setPixelSize(20);
    label.setFont(larger);
    const QString shortened = elideToWidth(&label, text, width);
    EXPECT_NE(shortened, text);
    EXPECT_LE(advance(label, shortened), width);
}

// ---------------------------------------------------------------- folders

// Sets or clears one environment variable for the life of the object.
class ScopedVariable {
public:
    // The old state is read in the initialisers, before the body changes the variable. The name is
    // kept as a pointer and must outlive the object. A null value clears the variable, while an
    // empty one sets it to nothing.
    ScopedVariable(const char* name, const QByteArray* value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedVariable()
    {
        // A variable that was set but empty has to come back as set, and the saved bytes would not
        // show that clearly, hence the separate flag.
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_wasSet;
    QByteArray m_old;
};

TEST(Folders, UserDataFolderIsBelowTheApplicationDataFolder)
{
    // The environment holds bytes, so the path is put into the encoding of file names. Its
    // accented letter shows whether it is decoded the same way on reading.
    const QByteArray appData = QFile::encodeName(QStringLiteral("/srv/données utilisateur"));
    ScopedVariable variable(platform::AppDataVariable, &appData);
    const QDir folder = userDataFolder();
    EXPECT_EQ(folder.path(), QStringLiteral("/srv/données utilisateur/Varelo/TK37_TK52 Corvane 64bit"));
    EXPECT_FALSE(folder.exists()) << "the folder is named, not created";
}

TEST(Folders, UserDataFolderFallsBackToTheHomeFolder)
{
    const QByteArray empty; // set but empty: the system names no folder
    ScopedVariable variable(platform::AppDataVariable, &empty);
    EXPECT_EQ(userDataFolder().path(),
              QDir::homePath() + QStringLiteral("/Application Data/Varelo/TK37_TK52 Corvane 64bit"));
}

TEST(Folders, UserDataFolderOnThisSystemIsInTheUsersDataLocation)
{
    // Unset is a case of its own: here the folder comes from QStandardPaths, whereas the set but
    // empty variable of the test above leads to the home folder.
    ScopedVariable variable(platform::AppDataVariable, nullptr);
    EXPECT_EQ(userDataFolder().path(),
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                  + QStringLiteral("/Varelo/TK37_TK52 Corvane 64bit"));
}

TEST(Folders, ProgramFolderHoldsTheRunningProgram)
{
    const QDir folder = programFolder();
    EXPECT_TRUE(QFileInfo(folder.path()).isAbsolute());
    EXPECT_TRUE(folder.exists());
    // Canonical paths have links resolved, so two spellings of the same folder compare equal.
    EXPECT_EQ(QFileInfo(folder.path()).canonicalFilePath(),
              QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
    EXPECT_TRUE(folder.exists(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
}

// ---------------------------------------------------------------- pixel fonts

QFont pointFont(const char* family, int points)
{
    QFont font(QString::fromLatin1(family));
    font.setPointSize(points);
    return font;
}

TEST(PixelFonts, FormFontsBecomePixelFontsWithoutAntialiasing)
{
    // The pixel size follows from the family and not from the points: "Varelo Gravik 10" at 7
    // points still becomes 10 pixels. The 8 pixels of "Varelo Gravik 8" belong to the state
    // without Tahoma, since the tests that set Tahoma up expect 9 for it.
    const struct {
        const char* family;
        int points;
        int pixels; // -1: the font is left as it was
    } cases[] = {
        {"Varelo Gravik 8", 8, 8},   {"Varelo Gravik 10", 10, 10},
        {"Varelo Gravik 10", 7, 10}, {"Varelo Gravik8 Expanded", 8, -1},
        {"varelo gravik 8", 8, -1}, // the family compares case-sensitively
        {"DejaVu Sans", 9, -1},
    };
    for (const auto& c : cases) {
        QLabel label;
        label.setFont(pointFont(c.family, c.points));
        // Read back from the label, so that the comparison is with the font as the widget holds
        // it, before any conversion.
        const QFont original = label.font();
        fixPixelFonts(&label);
        const QFont font = label.font();
        EXPECT_EQ(font.family(), QString::fromLatin1(c.family)) << "the family stays as the form named it";
        if (c.pixels > 0) {
            EXPECT_EQ(font.pixelSize(), c.pixels) << c.family;
            // Qt reports a point size of -1 for a font whose size was given in pixels.
            EXPECT_EQ(font.pointSize(), -1) << c.family;
            EXPECT_EQ(font.styleStrategy(), pixelFontStrategy) << c.family;
            EXPECT_EQ(font.styleHint(), QFont::AnyStyle) << c.family;
        } else {
            EXPECT_EQ(font, original) << c.family;
            EXPECT_EQ(font.pointSize(), c.points) << c.family;
            EXPECT_EQ(font.styleStrategy() & QFont::NoAntialias, 0) << c.family;
        }
    }
}

TEST(PixelFonts, ChildrenWithoutAFontTakeTheConvertedFontOfTheirParent)
{
    CFrame frame(nullptr, Qt::WindowFlags());
    frame.setFont(pointFont("Varelo Gravik 8", 8));
    // The labels cover three cases: without a font of their own, with a family that is converted,
    // and with one that is left as it is. Two of them have a child without a font, to show what is
    // handed down.
    auto* plain = new QLabel(&frame);
    auto* grandchild = new QLabel(plain);
    auto* own = new QLabel(&frame);
    own->setFont(pointFont("Varelo Gravik 10", 10));
    auto* expanded = new QLabel(&frame);
    expanded->setFont(pointFont("Varelo Gravik8 Expanded", 8));
    auto* underExpanded = new QLabel(expanded);
    auto* timer = new QTimer(&frame); // a non-widget child is passed over
    Q_UNUSED(timer);

    fixPixelFonts(&frame);

    EXPECT_EQ(frame.font().pixelSize(), 8);
    // The attribute is raised by setFont, so it tells a font that was set on the label from one
    // merely inherited from the frame.
    EXPECT_TRUE(plain->testAttribute(Qt::WA_SetFont)) << "the parent's font was set explicitly";
    EXPECT_EQ(plain->font().pixelSize(), 8);
    EXPECT_EQ(plain->font().styleStrategy(), pixelFontStrategy);
    EXPECT_EQ(grandchild->font().pixelSize(), 8) << "the chain continues below";
    EXPECT_EQ(own->font().pixelSize(), 10);
    EXPECT_EQ(expanded->font().pointSize(), 8);
    EXPECT_EQ(underExpanded->font().family(), expanded->font().family());
    EXPECT_EQ(underExpanded->font().pointSize(), 8) << "takes the unconverted font as it is";
}

// A font taken from a widget and set again must not carry its family twice:
// every different family list is a font of its own to the font cache, each
// looked up and loaded anew, which costs the start-up dearly.
TEST(PixelFonts, EveryConvertedFontListsItsFamilyOnce)
{
    CFrame frame(nullptr, Qt::WindowFlags());
    frame.setFont(pointFont("Varelo Gravik 8", 8));
    auto* plain = new QLabel(&frame);
    auto* own = new QLabel(&frame);
    own->setFont(pointFont("Varelo Gravik 10", 10));
    auto* ownChild = new QLabel(own);

    fixPixelFonts(&frame);
    // The page's own font converted first, as the template page does.
    CFrame page(nullptr, Qt::WindowFlags());
    page.setFont(pointFont("Varelo Gravik 8", 8));
    // The page is converted here on its own and met again by fixPixelFonts below, so a font that
    // is already converted must come through a second time unchanged.
    fixPixelFont(&page);
    auto* field = new QLabel(&page);
    field->setFont(pointFont("Varelo Gravik 10", 10));
    fixPixelFonts(&page);

    for (QWidget* widget : std::initializer_list<QWidget*> {&frame, plain, own, ownChild, &page, field}) {
        const QFont font = widget->font();
        // The joined list equals the family name just when it has a single entry. A family carried
        // twice would read as the name, a bar and the name again.
        EXPECT_EQ(font.families().join(QLatin1Char('|')).toStdString(), font.family().toStdString());
    }
    EXPECT_TRUE(plain->font() == frame.font());
    EXPECT_TRUE(page.font() == frame.font()) << "converted early or late, the same font";
    EXPECT_TRUE(field->font() == own->font());
    EXPECT_EQ(field->font().pixelSize(), pixelFontSize(QStringLiteral("Varelo Gravik 10")));
}

TEST(PixelFonts, AWidgetWithoutFontUnderAPlainParentIsLeftAlone)
{
    QWidget parent;
    auto* label = new QLabel(&parent);
    const QFont before = label->font();
    fixPixelFonts(&parent);
    // Without the attribute the label goes on following its parent's font, which a needless
    // setFont would have changed.
    EXPECT_FALSE(label->testAttribute(Qt::WA_SetFont));
    EXPECT_EQ(label->font(), before);
    fixPixelFonts(nullptr); // nothing to do
}

TEST(PixelFonts, TheMakersFamiliesDrawWithAnInstalledFont)
{
    installPixelFontSubstitutes();
    installPixelFontSubstitutes(); // a second call adds nothing
    for (const char* family : {"Varelo Gravik 8", "Varelo Gravik 10", "Varelo Gravik8 Expanded"}) {
        const QString name = QString::fromLatin1(family);
        const QStringList substitutes = QFont::substitutes(name);
        // One entry even after two set-ups: a repeated call must not lengthen the list.
        ASSERT_EQ(substitutes.size(), 1) << family;
        // Compared without regard to case, so the test does not depend on how Qt's substitution
        // table spells the name.
        EXPECT_EQ(substitutes.front().compare(pixelFontSubstitute(name), Qt::CaseInsensitive), 0) << family;
        QFont font(name);
        font.setPixelSize(8);
        EXPECT_EQ(font.family(), name) << "the form keeps the family it names";
        // QFont keeps the family that was asked for, while QFontInfo tells which one was matched.
        // Both are checked, because the substitution must stay invisible in the font itself.
        EXPECT_EQ(QFontInfo(font).family(), pixelFontSubstitute(name))
            << family << " draws with " << qPrintable(QFontInfo(font).family());
    }
    EXPECT_TRUE(pixelFontSubstitute(QStringLiteral("Arial")).isEmpty());
}

// A form's font after the conversion, for a label of that family and size.
QFont convertedFont(const char* family, int points)
{
    // The result depends on the substitutes set up last, so a test that expects a particular font
    // calls installPixelFontSubstitutes before this.
    QLabel label;
    label.setFont(pointFont(family, points));
    fixPixelFonts(&label);
    return label.font();
}

TEST(PixelFonts, TheMakersSizesDrawWithTahomaHintedForTheScreen)
{
    installPixelFontSubstitutes();
    const struct {
        const char* family;
        int pixels;
    } cases[] = {{"Varelo Gravik 8", 9}, {"Varelo Gravik 10", 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        const QString name = QString::fromLatin1(c.family);
        EXPECT_EQ(pixelFontSubstitute(name), "Corvane Tahoma");
        // With Tahoma the smaller family is drawn at 9 pixels and not at the 8 its name suggests.
        EXPECT_EQ(pixelFontSize(name), c.pixels);
        const QFont font = convertedFont(c.family, 8);
        EXPECT_EQ(font.family(), name);
        EXPECT_EQ(font.pixelSize(), c.pixels);
        EXPECT_EQ(font.styleStrategy(), pixelFontStrategy);
        EXPECT_EQ(font.hintingPreference(), QFont::PreferFullHinting);
        const QFontInfo drawn(font);
        EXPECT_EQ(drawn.family(), "Corvane Tahoma") << "draws with " << qPrintable(drawn.family());
        EXPECT_EQ(drawn.pixelSize(), c.pixels);
        // Two lines of the small size fit a knob cell (21 pixels high), one
        // line of the large size a list row (15 pixels).
        const QFontMetrics metrics(font);
        // The 9 pixel font is measured with two lines against 21 pixels, the 10 pixel font with
        // one line against 15.
        const int lines = c.pixels == 9 ? 2 : 1;
        const QString text = lines == 2 ? QStringLiteral("CC127\nReverb Send") : QStringLiteral("01  Organ B3 gjpqy");
        EXPECT_LE(metrics.boundingRect(QRect(0, 0, 71, 40), Qt::AlignCenter, text).height(), lines == 2 ? 21 : 15);
    }
    // A size of 0 means that the family is not converted. These are the cases marked -1 in the
    // first table of pixel font tests.
    EXPECT_EQ(pixelFontSize(QStringLiteral("Varelo Gravik8 Expanded")), 0) << "kept as the form sets it";
    EXPECT_EQ(pixelFontSize(QStringLiteral("Arial")), 0);
}

const QChar Ellipsis(0x2026);

// Texts that text shaping would join into ligatures ("fi", "fl", "ff",
// "ffi", "ffl"), as typed into a knob's display name.
const char* const LigatureTexts[] = {"fine filt off", "office waffle", "Soft Pedal fl"};

void expectEachCharacterDrawnAsItself(const QFont& font)
{
    for (const char* text : LigatureTexts) {
        const QString string = QString::fromLatin1(text);
        // A ligature draws several characters with one glyph and lowers the count. "fine filt off"
        // has 13 characters; with "fi" joined twice and "ff" once it would be laid out as 10
        // glyphs.
        EXPECT_EQ(widgettest::laidOutGlyphs(font, string), string.size()) << text;
    }
}

using widgettest::drawnText;

// The mark keeps its character and draws, and measures, as an ellipsis.
void expectTheMarkDrawnAsAnEllipsis(const QFont& font)
{
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    const QVector<quint32> ellipsis = raw.glyphIndexesForString(QString(Ellipsis));
    ASSERT_EQ(ellipsis.size(), 1);
    // Glyph 0 stands for a missing character. Without this check a font that lacks both the mark
    // and the ellipsis would pass the next comparison.
    EXPECT_NE(ellipsis.front(), 0u) << "the font has an ellipsis";
    EXPECT_EQ(raw.glyphIndexesForString(QString(elideMark)), ellipsis);
    const QFontMetrics metrics(font);
    EXPECT_EQ(metrics.horizontalAdvance(elideMark), metrics.horizontalAdvance(Ellipsis));
    const QString prefix = QStringLiteral("Strings");
    // The drawing is compared as well as the glyph numbers, with letters in front, so that the
    // mark is also tested within a run of shaped text.
    EXPECT_EQ(drawnText(font, prefix + elideMark), drawnText(font, prefix + Ellipsis));
    // Unicode lets U+FB02 be taken apart into "f" and "l", so the mark must be shown not to come
    // out as those two letters.
    EXPECT_NE(drawnText(font, prefix + elideMark), drawnText(font, prefix + QStringLiteral("fl")));
}

TEST(PixelFonts, BothFamiliesDrawEachCharacterAsItselfAndTheMarkAsAnEllipsis)
{
    installPixelFontSubstitutes();
    for (const char* family : {"Varelo Gravik 8", "Varelo Gravik 10"}) {
        SCOPED_TRACE(family);
        const QFont font = convertedFont(family, 8);
        ASSERT_EQ(QFontInfo(font).family(), "Corvane Tahoma");
        expectEachCharacterDrawnAsItself(font);
        expectTheMarkDrawnAsAnEllipsis(font);
    }
}

// Shortened in a pixel font, a text still fits its width with the mark,
// which is as wide as the ellipsis it draws.
TEST_F(Elide, InThePixelFontsTheMarkIsAnEllipsisThatFits)
{
    installPixelFontSubstitutes();
    // Replaces the DejaVu Sans of the fixture, so the widths below are measured in the converted
    // font.
    label.setFont(pointFont("Varelo Gravik 10", 10));
    fixPixelFonts(&label);
    const QString text = QStringLiteral("Symphonic Strings Ensemble");
    const int full = advance(label, text);
    for (int width : {full - 1, full / 2, 60, advance(label, elideMark) + 1}) {
        SCOPED_TRACE(width);
        expectLongestFittingPrefix(text, width);
        const QString shown = elideToWidth(&label, text, width);
        // The mark at the end is exchanged for a real ellipsis, and both strings must draw alike.
        EXPECT_EQ(drawnText(label.font(), shown), drawnText(label.font(), shown.chopped(1) + Ellipsis));
    }
}

// The copy is Tahoma in all but its name and the mark: every other
// character draws exactly as Tahoma draws it, letters, accents and digits
// alike, at both sizes.
TEST(PixelFonts, TheCopyDrawsEveryOtherCharacterAsTahoma)
{
    installPixelFontSubstitutes();
    const QString tahomaFile = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
    // The real Tahoma is needed under its own name for the comparison. addApplicationFont returns
    // -1 when a file cannot be loaded, hence the check for 0 or more.
    if (!QFontDatabase().families().contains(QStringLiteral("Tahoma"))) {
        ASSERT_TRUE(QFileInfo::exists(tahomaFile));
        ASSERT_GE(QFontDatabase::addApplicationFont(tahomaFile), 0);
    }
    const QString texts[] = {QStringLiteral("Template No:18 Grand Piano"), QStringLiteral("CC#=074 Brightness"),
                             QStringLiteral("Ünïcødé Größe çàéîõ ÀÉÎÕÜ"), QStringLiteral("0123456789 gjpqy []{}|/"),
                             QStringLiteral("Wave AV To Ty fine")};
    for (int pixels : {9, 10}) {
        QFont copy(QStringLiteral("Corvane Tahoma"));
        QFont tahoma(QStringLiteral("Tahoma"));
        // Both fonts get the same size, strategy and hinting, so a difference in the drawing can
        // come from the font data alone.
        for (QFont* font : {&copy, &tahoma}) {
            font->setPixelSize(pixels);
            font->setStyleStrategy(pixelFontStrategy);
            font->setHintingPreference(QFont::PreferFullHinting);
        }
        // Qt silently matches another font when a family is unknown. If both names fell back to
        // the same one, the drawings would agree without showing anything about the copy.
        ASSERT_EQ(QFontInfo(copy).family(), "Corvane Tahoma");
        ASSERT_EQ(QFontInfo(tahoma).family(), "Tahoma");
        for (const QString& text : texts)
            EXPECT_EQ(drawnText(copy, text), drawnText(tahoma, text)) << pixels << " pixels: " << qPrintable(text);
    }
}

TEST(PixelFonts, WithoutTahomaTheFamiliesFallBackToDejaVuAtTheirOwnSizes)
{
    // Fonts loaded by earlier tests stay in the process, among them perhaps Tahoma. Once they are
    // dropped, a Tahoma still listed is one the system has, and the fallback could not be reached.
    QFontDatabase::removeAllApplicationFonts();
    if (QFontDatabase().families().contains(QStringLiteral("Tahoma")))
        GTEST_SKIP() << "Tahoma is installed on this system";
    // A path without a file forces the fallback, whatever font files the machine has.
    installPixelFontSubstitutes(QStringLiteral("/nonexistent/tahoma.ttf"));
    for (const char* family : {"Varelo Gravik 8", "Varelo Gravik 10"}) {
        SCOPED_TRACE(family);
        const QString name = QString::fromLatin1(family);
        EXPECT_EQ(pixelFontSubstitute(name), "Corvane DejaVu Sans Condensed");
        const QStringList substitutes = QFont::substitutes(name);
        ASSERT_EQ(substitutes.size(), 1) << "the earlier mapping is gone";
        EXPECT_EQ(substitutes.front().compare("Corvane DejaVu Sans Condensed", Qt::CaseInsensitive), 0);
        // Both families are given 10 points, yet "Varelo Gravik 8" has to come out at 8 pixels, so
        // the size is seen to follow the family here too.
        const QFont font = convertedFont(family, 10);
        EXPECT_EQ(font.pixelSize(), name.endsWith('8') ? 8 : 10);
        EXPECT_EQ(QFontInfo(font).family(), "Corvane DejaVu Sans Condensed");
        expectEachCharacterDrawnAsItself(font);
        expectTheMarkDrawnAsAnEllipsis(font);
    }
    // Once the file is there, the next set-up takes it.
    installPixelFontSubstitutes();
    // The mapping belongs to the whole process, so this last set-up also takes it off the fallback
    // for whatever runs next.
    EXPECT_EQ(pixelFontSubstitute(QStringLiteral("Varelo Gravik 8")), "Corvane Tahoma");
    EXPECT_EQ(pixelFontSize(QStringLiteral("Varelo Gravik 8")), 9);
}

// Appends the low 16 bits with the high byte first, the byte order of TrueType files. Higher bits
// are dropped without notice.
void put16(QByteArray& out, quint32 value)
{
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
}

void put32(QByteArray& out, quint32 value)
{
    // The upper half goes first, which keeps the high byte first over all four bytes.
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

// A TrueType font file of the tables: the table directory, then each table
// on a four-byte boundary.
QByteArray fontFile(const std::map<QByteArray, QByteArray>& tables)
{
    // The directory and the table data grow side by side and are joined at the end, so an offset
    // can be worked out before the directory is complete.
    QByteArray head;
    QByteArray body;
    put32(head, 0x00010000);
    put16(head, quint32(tables.size()));
    // The three search fields of the header stay zero, as do the checksums in the table entries
    // below.
    put16(head, 0);
    put16(head, 0);
    put16(head, 0);
    // The data begins after the 12 header bytes and 16 bytes for each directory entry. With two
    // tables the first one starts at 12 + 32 = 44.
    const quint32 start = 12 + 16 * quint32(tables.size());
    // The map hands out the tables sorted by tag, which is the order the TrueType directory calls
    // for.
    for (const auto& [tag, data] : tables) {
        head.append(tag);
        put32(head, 0);
        put32(head, start + quint32(body.size()));
        // The length is written without the padding, which counts only towards the offset of the
        // table that follows.
        put32(head, quint32(data.size()));
        body.append(data);
        // The outer remainder turns 4 into 0 for a table that already ends on a boundary: 5 bytes
        // get 3 more, 8 bytes get none.
        body.append(QByteArray((4 - data.size() % 4) % 4, '\0'));
    }
    return head + body;
}

double threadCpuMs()
{
    // Time the calling thread spent computing. Waiting and the load of other programs do not
    // count, which makes a fixed limit usable on a busy machine.
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A Tahoma in the user's fonts whose character map has 65,535 encoding
// records, all but one pointing at one format 12 subtable of 40,000 groups
// that all run backwards (it maps nothing), the last at Tahoma's own format
// 4 subtable. The font engine loads it at once; the set-up reads that
// subtable once and makes its copy as from Tahoma.
TEST(PixelFonts, ATahomaOfManyCharacterMapRecordsIsSetUpWithoutDelay)
{
    QFontDatabase::removeAllApplicationFonts();
    if (QFontDatabase().families().contains(QStringLiteral("Tahoma")))
        GTEST_SKIP() << "Tahoma is installed on this system";
    const QRawFont tahoma(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"), 10);
    ASSERT_TRUE(tahoma.isValid());
    std::map<QByteArray, QByteArray> tables;
    // The character map "cmap" is left out of this list, because it is built by hand below. Tables
    // the font lacks come back empty and are not copied.
    for (const char* tag : {"OS/2", "cvt ", "fpgm", "gasp", "glyf", "hdmx", "head", "hhea", "hmtx", "kern", "loca",
                            "maxp", "name", "post", "prep"}) {
        const QByteArray table = tahoma.fontTable(tag);
        if (!table.isEmpty())
            tables[tag] = table;
    }
    // Tahoma's own subtable: the one its first Windows Unicode record names.
    const QByteArray original = tahoma.fontTable("cmap");
    // Reads two bytes, high byte first. The casts to uchar keep a byte of 0x80 or more from
    // becoming negative and spoiling the sum.
    auto u16 = [&](int at) { return (quint32(uchar(original[at])) << 8) | uchar(original[at + 1]); };
    int own = -1;
    // The record count is at offset 2 and the records follow from offset 4, eight bytes each:
    // platform, encoding, then a 32-bit offset read as two halves. Platform 3 with encoding 1 is
    // Windows Unicode. The search ends at the first match.
    for (quint32 i = 0; i < u16(2) && own < 0; ++i) {
        if (u16(4 + 8 * i) == 3 && u16(6 + 8 * i) == 1)
            own = int((u16(8 + 8 * i) << 16) | u16(10 + 8 * i));
    }
    ASSERT_GE(own, 0);
    // In a format 4 subtable the second 16-bit field is its length in bytes, so exactly that
    // subtable is cut out.
    const QByteArray format4 = original.mid(own, int(u16(own + 2)));

    // The greatest number the 16-bit count field can hold.
    const quint32 records = 65535;
    const quint32 groups = 40000;
    // The subtables begin behind the 4 header bytes and the 8 bytes of each record, at 4 + 8 *
    // 65535 = 524284.
    const quint32 subtables = 4 + 8 * records;
    QByteArray cmap;
    put16(cmap, 0);
    put16(cmap, records);
    // Stops one short of the count: 65,534 equal records here, and the last place is kept for the
    // record that names the usable subtable.
    for (quint32 i = 0; i + 1 < records; ++i) {
        put16(cmap, 3);
        put16(cmap, 10);
        put32(cmap, subtables);
    }
    put16(cmap, 3);
    put16(cmap, 1);
    // Skips the format 12 subtable, which takes 16 bytes of header and 12 for each group: 524284 +
    // 16 + 480000 = 1004284.
    put32(cmap, subtables + 16 + 12 * groups);
    // The 16 header bytes are the format, a reserved field, the length, the language and the
    // number of groups, the first two in 16 bits and the others in 32.
    put16(cmap, 12);
    put16(cmap, 0);
    put32(cmap, 16 + 12 * groups);
    put32(cmap, 0);
    put32(cmap, groups);
    for (quint32 g = 0; g < groups; ++g) {
        // The first character of a group is one more than its last, 0x1001 to 0x1000 for group 0,
        // so the range is empty and the group maps nothing.
        put32(cmap, 0x1001 + g);
        put32(cmap, 0x1000 + g);
        put32(cmap, 1);
    }
    tables["cmap"] = cmap + format4;

    testsupport::TempFolder fonts;
    const QString crafted = fonts.writeFile(QStringLiteral("tahoma.ttf"), fontFile(tables));
    // Checked before the clock is read: the font engine has to accept the file and find the family
    // name, or the timing would say nothing about such a font.
    ASSERT_EQ(QRawFont(crafted, 10).familyName(), QStringLiteral("Tahoma"));
    const double cpu = threadCpuMs();
    installPixelFontSubstitutes(crafted);
    const double cost = threadCpuMs() - cpu;
    std::cout << "[ measured ] set-up with the crafted Tahoma: " << cost << " ms of CPU\n";
    // Loading the font and copying it; a read of the subtable for every
    // record took half a minute.
    EXPECT_LT(cost, 1500.0);
    for (const char* family : {"Varelo Gravik 8", "Varelo Gravik 10"}) {
        SCOPED_TRACE(family);
        EXPECT_EQ(pixelFontSubstitute(QString::fromLatin1(family)), "Corvane Tahoma");
        const QFont font = convertedFont(family, 8);
        ASSERT_EQ(QFontInfo(font).family(), "Corvane Tahoma");
        expectEachCharacterDrawnAsItself(font);
        expectTheMarkDrawnAsAnEllipsis(font);
    }
    // Goes back to the default font file, so the mapping no longer rests on the crafted one when
    // this test ends.
    installPixelFontSubstitutes();
}

// Counts the pixels of a rectangle that are darker than the grey surface.
int darkPixels(const QImage& image, const QRect& rect)
{
    int count = 0;
    // The bottom and right of a QRect still belong to it, so both loops include their end.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
    return count;
}

TEST(PixelFonts, AFormInTheMakersFontsDrawsLegibleText)
{
    installPixelFontSubstitutes();
    CFrame form(nullptr, Qt::WindowFlags());
    form.resize(260, 112);
    QPalette palette = form.palette();
    // The grey of 153 lies above the limit of 100 in darkPixels, while the text colour set next
    // has a grey value of 16. The background alone therefore counts as zero.
    palette.setColor(QPalette::Window, QColor(153, 153, 153));
    palette.setColor(QPalette::WindowText, QColor(24, 15, 2));
    form.setPalette(palette);
    form.setAutoFillBackground(true);
    form.setFont(pointFont("Varelo Gravik 8", 8));

    auto* small = new QLabel(QStringLiteral("Knob A1  CC#74  Cutoff"), &form);
    small->setGeometry(8, 6, 244, 14);
    auto* large = new QLabel(QStringLiteral("Template 12: Grand Piano"), &form);
    large->setFont(pointFont("Varelo Gravik 10", 10));
    large->setGeometry(8, 26, 244, 16);
    auto* expanded = new QLabel(QStringLiteral("TK37/TK52 Corvane"), &form);
    expanded->setFont(pointFont("Varelo Gravik8 Expanded", 8));
    expanded->setGeometry(8, 48, 244, 18);
    auto* elided = new QLabel(&form);
    elided->setGeometry(8, 72, 90, 14);
    auto* joined = new QLabel(QStringLiteral("fine filt off  office waffle"), &form);
    joined->setGeometry(8, 92, 244, 14);

    fixPixelFonts(&form);
    // The text is shortened after the conversion, because elideToWidth measures with the label's
    // font at that moment. Done earlier, it would fit the wrong font.
    elided->setText(elideToWidth(elided, QStringLiteral("Symphonic Strings Ensemble"), elided->width()));
    EXPECT_TRUE(elided->text().endsWith(elideMark));
    EXPECT_LE(advance(*elided, elided->text()), elided->width());

    // grab draws the form into a picture, so it need not be shown on the screen.
    const QImage image = form.grab().toImage();
    QDir().mkpath(QStringLiteral(CORVANE_ARTEFACTS_DIR));
    image.save(QStringLiteral(CORVANE_ARTEFACTS_DIR "/pixel-fonts.png"));
    for (QLabel* label : {small, large, expanded, elided, joined})
        EXPECT_GT(darkPixels(image, label->geometry()), 20) << qPrintable(label->text()) << " draws";
}

// ---------------------------------------------------------------- walkers

// Bound objects of both kinds: widgets and plain objects. Each records the
// order in which it was bound, then binds for real.
template <typename Base> class LoggingProxy : public Base, public MemProxy {
public:
    // The log is borrowed and has to outlive the proxy. As each proxy names the same knob path,
    // the tests tell them apart by label and by their address indexes.
    LoggingProxy(const QString& label, std::vector<QString>* log, QObject* parent = nullptr)
        : m_label(label)
        , m_log(log)
    {
        // The parent is set here and not passed to the base, which lets one constructor serve
        // QWidget and QObject alike.
        if (parent)
            setParentOf(parent);
        setNamedAddress(QStringLiteral("knobA1/ccNumber"));
    }
    void bindController() override
    {
        // The label is noted before the binding and onBind runs after it. The log thus shows the
        // order in which the walk arrives, and a callback acts while the walk is still under way.
        m_log->push_back(m_label);
        MemProxy::bindController();
        if (onBind)
            onBind();
    }
    // Keeps the value seen at the refresh, so a test can tell that the proxy was notified and not
    // just that a later read gives the new value.
    void refreshFromMemory() override { lastValue = MemProxy::value(); }

    std::function<void()> onBind;
    int lastValue = -1;

private:
    void setParentOf(QObject* parent)
    {
        // QWidget has a setParent of its own that takes a widget, hence the cast. A widget proxy
        // must therefore be given a widget as parent. The branch that does not apply is not
        // compiled.
        if constexpr (std::is_base_of_v<QWidget, Base>)
            Base::setParent(static_cast<QWidget*>(parent));
        else
            Base::setParent(parent);
    }

    QString m_label;
    std::vector<QString>* m_log;
};

using ProxyWidget = LoggingProxy<QWidget>;
using ProxyObject = LoggingProxy<QObject>;

class Walkers : public ::testing::Test {
protected:
    Walkers()
    {
        // root (widget proxy)
        //   a (widget proxy)
        //     a1 (object proxy)
        //   plain (object, no proxy)
        //     o1 (object proxy)
        //       o2 (object proxy)
        //   b (widget proxy, created after plain)
        //   notifier (the kit's own widgetless proxy)
        root = std::make_unique<ProxyWidget>(QStringLiteral("root"), &log);
        a = new ProxyWidget(QStringLiteral("a"), &log, root.get());
        a1 = new ProxyObject(QStringLiteral("a1"), &log, a);
        plain = new QObject(root.get());
        o1 = new ProxyObject(QStringLiteral("o1"), &log, plain);
        o2 = new ProxyObject(QStringLiteral("o2"), &log, o1);
        b = new ProxyWidget(QStringLiteral("b"), &log, root.get());
        // It is a proxy but writes no log, so the tests find it in proxies() and not in the
        // expected orders.
        notifier = new CSimpleNotifier(QStringLiteral("knobA1/ccNumber"), root.get());
    }

    // Lists the proxies of the tree without plain, which has no address to check.
    std::vector<MemProxy*> proxies() const { return {root.get(), a, a1, o1, o2, b, notifier}; }

    MemAddress knobAddress(int area, int templ)
    {
        // Area and template are the first two indexes of the address; the knob comes from the
        // path.
        MemAddress address(api.addressTable());
        address.setByPath(area, templ, "knobA1/ccNumber", -1);
        return address;
    }

    // Members are destroyed in reverse order, so the tree goes first, while the log, the factory
    // and the memory it refers to still exist. Keep root declared after them.
    RemoteMemAPI api;
    MemControllerFactory factory {&api};
    std::vector<QString> log;
    std::unique_ptr<ProxyWidget> root;
    ProxyWidget* a;
    ProxyObject* a1;
    QObject* plain;
    ProxyObject* o1;
    ProxyObject* o2;
    ProxyWidget* b;
    CSimpleNotifier* notifier;
};

TEST_F(Walkers, BindEveryProxyNodeBeforeChildrenInChildOrder)
{
    bindMemProxies(&factory, root.get());
    // A node comes before its children, and a branch is finished before the next one starts. o1
    // and o2 are reached through plain, which is no proxy itself, and so come before b.
    EXPECT_EQ(log, (std::vector<QString> {"root", "a", "a1", "o1", "o2", "b"}));
    for (MemProxy* proxy : proxies()) {
        EXPECT_EQ(proxy->memControllerFactory(), &factory);
        EXPECT_TRUE(proxy->isActive());
    }
}

TEST_F(Walkers, ChildListsAreTakenAsTheyStandWhenTheWalkReachesThem)
{
    // While a binds, it makes a child of its own (its list is read after it
    // was bound, so the child is visited) and a child of the root (whose
    // list was read before: not visited in this walk).
    ProxyObject* own = nullptr;
    ProxyObject* late = nullptr;
    // The second walk binds a again, and the test on own keeps it from making two more children
    // then.
    a->onBind = [&] {
        if (!own) {
            own = new ProxyObject(QStringLiteral("own"), &log, a);
            late = new ProxyObject(QStringLiteral("late"), &log, root.get());
        }
    };
    bindMemProxies(&factory, root.get());
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(log, (std::vector<QString> {"root", "a", "a1", "own", "o1", "o2", "b"}));
    EXPECT_TRUE(own->isActive());
    EXPECT_FALSE(late->isActive());

    // The second walk reads the root's children anew, so late is now found, at the end because it
    // was added last.
    log.clear();
    bindMemProxies(&factory, root.get());
    EXPECT_EQ(log, (std::vector<QString> {"root", "a", "a1", "own", "o1", "o2", "b", "late"}));
    EXPECT_TRUE(late->isActive());
}

TEST_F(Walkers, AChildDeletedDuringTheWalkIsPassedOver)
{
    // The root's child list has already been read when a binds, so b is still in it and the walk
    // must notice that the object is gone. Clearing the pointer keeps the fixture from holding a
    // dead one.
    a->onBind = [&] {
        delete b;
        b = nullptr;
    };
    bindMemProxies(&factory, root.get());
    EXPECT_EQ(log, (std::vector<QString> {"root", "a", "a1", "o1", "o2"}));
}

TEST_F(Walkers, IndexSettersReachEveryProxyAndMoveItsAddress)
{
    bindMemProxies(&factory, root.get());
    // The same knob of template 6 gets a different value in each area, so the number read back
    // shows which address a proxy points at.
    api.setInt(knobAddress(0, 6), 11);
    api.setInt(knobAddress(1, 6), 22);

    setMemProxyTemplate(root.get(), 6);
    for (MemProxy* proxy : proxies()) {
        EXPECT_EQ(proxy->addressIndex(1), 6);
        EXPECT_EQ(proxy->value(), 11) << "reads template 6 now";
    }
    EXPECT_EQ(o2->lastValue, 11) << "refreshed from the new address";

    setMemProxyArea(root.get(), 1);
    for (MemProxy* proxy : proxies()) {
        // The template stays at 6 when the area changes: 22 is stored at area 1, template 6, and a
        // reset template would read another place.
        EXPECT_EQ(proxy->addressIndex(0), 1);
        EXPECT_EQ(proxy->value(), 22);
    }

    setMemProxyKnob(root.get(), 5);
    for (MemProxy* proxy : proxies())
        EXPECT_EQ(proxy->addressIndex(2), 5);
}

TEST_F(Walkers, IndexSettersWorkOnSubTreesAndOnTreesWithoutProxies)
{
    // Nothing has been bound in this test, so the index setters are shown to work on proxies
    // without a controller as well.
    setMemProxyKnob(o1, 3);
    EXPECT_EQ(o1->addressIndex(2), 3) << "the root of the walk is included";
    EXPECT_EQ(o2->addressIndex(2), 3);
    for (MemProxy* proxy : {static_cast<MemProxy*>(root.get()), static_cast<MemProxy*>(a), static_cast<MemProxy*>(b)})
        EXPECT_EQ(proxy->addressIndex(2), 0) << "outside the sub-tree";

    QObject noProxies;
    // This builds a chain of two plain objects below noProxies, which deletes them when it leaves
    // the scope.
    new QObject(new QObject(&noProxies));
    setMemProxyKnob(&noProxies, 5); // nothing to change, nothing breaks
    setMemProxyArea(nullptr, 1);
    bindMemProxies(&factory, nullptr);
    // Neither the index setters nor the walk over a null root has bound anything.
    EXPECT_TRUE(log.empty());
}

// Records every object it sees an event of.
class SeenFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends widgets events of its own accord. Looking just at the User type leaves the ones
        // this test sends.
        if (event->type() == QEvent::User)
            seen.push_back(watched);
        // False lets the event go on to its target, so the filter watches without changing
        // anything.
        return false;
    }
    std::vector<QObject*> seen;
};

TEST(InstallFilter, ReachesEveryWidgetButNothingBelowANonWidget)
{
    QWidget root;
    auto* child = new QLabel(&root);
    auto* grandchild = new QLabel(child);
    auto* second = new QWidget(&root);
    auto* object = new QObject(&root);
    auto* objectChild = new QObject(object);

    SeenFilter filter;
    installFilterRecursively(&filter, &root);

    // The event goes to the two plain objects as well, because the test has to show that they were
    // passed over.
    for (QObject* target : std::vector<QObject*> {&root, child, grandchild, second, object, objectChild}) {
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(target, &event);
    }
    // The list also shows that a widget reports the event once. A User event is not handed on to
    // the parent, so an entry can only come from a filter on that very object.
    EXPECT_EQ(filter.seen, (std::vector<QObject*> {&root, child, grandchild, second}));

    // A null root is accepted and leaves nothing to install.
    installFilterRecursively(&filter, nullptr);
}

} // namespace
