// The LCD cell text of one knob, for each host and control type.
#include "pages/LcdCellText.h"

#include "ui/InterfaceUtilities.h"
#include "widgets/CText.h"

#include <QFont>

#include <gtest/gtest.h>

namespace {

// Calls lcdCellText() once for each row of a table and compares the return value, the text and the
// tool tip with what the row expects. The fixture holds one cell of fixed font and size, because
// shortening a text depends on both. Each result starts out filled with marker strings, so that an
// untouched result can be told from a cleared one. A row whose expected text is "*" has its result
// measured instead of compared.
const QChar Mark(0xFB02);

struct CellCase {
    // Serves as the suffix of the test's name and as its printed form, so it has to be unique in
    // the table and made of letters and digits.
    const char* label;
    bool otherDaw;
    int controlType;
    int cc;
    const char* displayName;
    QStringList path;
    bool applies;
    const char* text; // "*" : elided, checked separately
    const char* toolTip;
};

void PrintTo(const CellCase& c, std::ostream* os)
{
    *os << c.label;
}

class LcdCellTest : public ::testing::TestWithParam<CellCase> {
protected:
    LcdCellTest()
    {
        // The substitutes go in before the font is set, so that the cell does not measure with a
        // font chosen without them.
        installPixelFontSubstitutes();
        cell.setFont(QFont(QStringLiteral("Varelo Gravik 8"), 8));
        cell.resize(71, 21);
    }
    CText cell;
};

TEST_P(LcdCellTest, ShowsTheRuleOfItsMode)
{
    const CellCase& c = GetParam();
    // In the otherType case the call returns false and both strings must stay as they are. In the
    // other cases an empty expected tool tip still has to replace "kept tip".
    LcdCell result {QStringLiteral("kept"), QStringLiteral("kept tip")};
    EXPECT_EQ(lcdCellText(&cell, c.otherDaw, c.controlType, c.cc, QString::fromUtf8(c.displayName), c.path, &result),
              c.applies);
    if (QByteArray(c.text) == "*") {
        EXPECT_TRUE(result.text.endsWith(Mark)) << result.text.toStdString();
        // Takes the last line, so a text starting with "CC074" and a line break is measured by its
        // name alone. A text without a line break is measured whole.
        const QString shown = result.text.section(QLatin1Char('\n'), -1);
        EXPECT_LE(cell.fontMetrics().horizontalAdvance(shown), cell.width());
    } else {
        EXPECT_EQ(result.text, QString::fromUtf8(c.text));
    }
    EXPECT_EQ(result.toolTip, QString::fromUtf8(c.toolTip));
}

const QString LongName = QStringLiteral("WWWWWWWWWWWWWWW");

INSTANTIATE_TEST_SUITE_P(
    Library, LcdCellTest,
    ::testing::Values(CellCase {"other",
                                true,
                                0,
                                7,
                                "Volume",
                                {QStringLiteral("Main"), QStringLiteral("Cutoff")},
                                true,
                                "CC007\nVolume",
                                ""},
                      CellCase {"otherLong", true, 1, 127, "WWWWWWWWWWWWWWW", {}, true, "CC127\nWWWWWWWWWWWWWWW", ""},
                      CellCase {"ccFits", false, 1, 0, "Pan", {}, true, "CC000\nPan", ""},
                      CellCase {"ccEmpty", false, 1, 64, "", {}, true, "CC064\n", ""},
                      CellCase {"ccLong", false, 1, 74, "WWWWWWWWWWWWWWW", {}, true, "*", "WWWWWWWWWWWWWWW"},
                      CellCase {"remote",
                                false,
                                0,
                                7,
                                "Volume",
                                {QStringLiteral("Filter"), QStringLiteral("Cutoff")},
                                true,
                                "Cutoff",
                                "Filter - Cutoff"},
                      CellCase {"remoteTop", false, 0, 7, "Volume", {QStringLiteral("Cutoff")}, true, "Cutoff", ""},
                      CellCase {"remoteUnknown", false, 0, 7, "Volume", {}, true, "", ""},
                      CellCase {"remoteLong",
                                false,
                                0,
                                7,
                                "",
                                {QStringLiteral("Amp"), QStringLiteral("WWWWWWWWWWWWWWWWW")},
                                true,
                                "*",
                                "Amp - WWWWWWWWWWWWWWWWW"},
                      CellCase {"otherType", false, 2, 7, "Volume", {}, false, "kept", "kept tip"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
