// File names kept byte for byte: every byte sequence a name may hold comes
// back from text as it was, valid UTF-8 reads as UTF-8, and Qt's own file
// layer (listing, testing, opening) reaches names that are no UTF-8.
#include "platform/system/FileNames.h"

#include "tests/support/TestSupport.h"
#include "tests/support/UnusualFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QTextDecoder>
#include <QTextEncoder>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

class FileNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::keepFileNamesByteExact();
        ASSERT_NE(codec(), QTextCodec::codecForMib(106)) << "the locale's codec is not UTF-8 here";
    }
    static QTextCodec* codec() { return QTextCodec::codecForLocale(); }
    static ::testing::AssertionResult roundTrips(const QByteArray& bytes)
    {
        const QByteArray back = QFile::encodeName(QFile::decodeName(bytes));
        if (back == bytes)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << bytes.toHex(' ').toStdString() << " came back as " << back.toHex(' ').toStdString();
    }
};

TEST_F(FileNames, EveryByteSequenceComesBackAsItWas)
{
    // Every byte value alone, after a valid letter, and before one.
    for (int byte = 1; byte <= 255; ++byte) {
        const char c = char(byte);
        for (const QByteArray& bytes : {QByteArray(1, c), "a" + QByteArray(1, c), QByteArray(1, c) + "\xc3\xa4"})
            EXPECT_TRUE(roundTrips(bytes));
    }
    // Every pair of bytes from 0x80 up, which holds every cut and every
    // wrong second byte of a sequence.
    for (int first = 0x80; first <= 0xFF; ++first) {
        for (int second = 1; second <= 0xFF; ++second)
            ASSERT_TRUE(roundTrips(QByteArray(1, char(first)) + char(second)));
    }
    for (const testsupport::UnusualName& name : testsupport::unusualFileNames())
        EXPECT_TRUE(roundTrips(name.bytes)) << name.what;

    // Random names, mostly of bytes from 0x80 up, where the forms meet.
    std::mt19937 random(4711);
    std::uniform_int_distribution<int> length(1, 16);
    std::uniform_int_distribution<int> high(0x80, 0xFF);
    std::uniform_int_distribution<int> any(1, 0xFF);
    std::bernoulli_distribution mostlyHigh(0.8);
    for (int n = 0; n < 20000; ++n) {
        QByteArray bytes;
        for (int i = length(random); i > 0; --i)
            bytes.append(char(mostlyHigh(random) ? high(random) : any(random)));
        ASSERT_TRUE(roundTrips(bytes));
    }
}

TEST_F(FileNames, ValidUtf8ReadsAsUtf8AndBytesOutsideItAsTheirOwnUnits)
{
    const QString text = QStringLiteral("Bänke € 🎹 \u00ff\u07ff\u0800\uffff") + QChar(QChar::highSurrogate(0x10FFFF))
        + QChar(QChar::lowSurrogate(0x10FFFF));
    EXPECT_EQ(QFile::decodeName(text.toUtf8()), text);
    EXPECT_EQ(QFile::encodeName(text), text.toUtf8());

    const struct {
        const char* what;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"lone byte", "\xff", QString(QChar(0xDCFF))},
        {"cut sequence", "a\xc3", QStringLiteral("a") + QChar(0xDCC3)},
        {"wrong second byte", "\xc3(", QString(QChar(0xDCC3)) + '('},
        {"overlong", "\xc0\xaf", QString(QChar(0xDCC0)) + QChar(0xDCAF)},
        {"surrogate", "\xed\xa0\x80", QString(QChar(0xDCED)) + QChar(0xDCA0) + QChar(0xDC80)},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", QString(QChar(0xDCF4)) + QChar(0xDC90) + QChar(0xDC80) + QChar(0xDC80)},
        {"valid after invalid", "\xff\xc3\xa4", QString(QChar(0xDCFF)) + QChar(0xE4)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QFile::decodeName(c.bytes), c.text) << c.what;
        EXPECT_EQ(QFile::encodeName(c.text), c.bytes) << c.what;
    }

    // Text that no name decodes to: a surrogate without its partner, other
    // than the units of single bytes, has no bytes.
    EXPECT_EQ(QFile::encodeName(QString(QChar(0xD800)) + 'a'), QByteArray("?a"));
    EXPECT_EQ(QFile::encodeName(QStringLiteral("a") + QChar(0xDC7F)), QByteArray("a?"));
    EXPECT_EQ(QFile::encodeName(QString(QChar(0xDBFF))), QByteArray("?"));
}

// Text arrives in pieces (a stream, a process's output): a name decoded
// piece by piece still gives its bytes back, and a surrogate pair cut
// between two pieces is written whole.
TEST_F(FileNames, PiecesKeepTheBytes)
{
    QList<testsupport::UnusualName> names = testsupport::unusualFileNames();
    names.append({"astral", QByteArray("\xf0\x9f\x8e\xb9\xf0\x9f\x8e\xb9")});
    for (const testsupport::UnusualName& name : names) {
        const QString whole = QFile::decodeName(name.bytes);
        for (int cut = 0; cut <= name.bytes.size(); ++cut) {
            std::unique_ptr<QTextDecoder> decoder(codec()->makeDecoder());
            QString pieces = decoder->toUnicode(name.bytes.left(cut));
            pieces += decoder->toUnicode(name.bytes.mid(cut));
            EXPECT_EQ(QFile::encodeName(pieces), name.bytes) << name.what << " cut at " << cut;
        }
        for (int cut = 0; cut <= whole.size(); ++cut) {
            std::unique_ptr<QTextEncoder> encoder(codec()->makeEncoder());
            QByteArray pieces = encoder->fromUnicode(whole.left(cut));
            pieces += encoder->fromUnicode(whole.mid(cut));
            EXPECT_EQ(pieces, name.bytes) << name.what << " cut at " << cut;
        }
    }
}

// Qt lists, tests and opens such names through the codec: the name a
// listing gives opens that file.
TEST_F(FileNames, QtReachesEveryNameItLists)
{
    testsupport::TempFolder folder;
    const QByteArray root = QFile::encodeName(folder.path());
    QList<QByteArray> written;
    for (const testsupport::UnusualName& name : testsupport::unusualFileNames()) {
        ASSERT_TRUE(testsupport::writeFileAt(root + '/' + name.bytes, name.what)) << name.what;
        written.append(name.bytes);
    }
    const QStringList listed = QDir(folder.path()).entryList(QDir::Files);
    ASSERT_EQ(listed.size(), written.size());
    for (const QString& entry : listed) {
        const QByteArray bytes = QFile::encodeName(entry);
        EXPECT_TRUE(written.contains(bytes)) << bytes.toHex(' ').toStdString();
        QFile file(folder.path() + '/' + entry);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << bytes.toHex(' ').toStdString();
        EXPECT_FALSE(file.readAll().isEmpty());
        EXPECT_TRUE(QFileInfo(file).isFile());
    }
}

} // namespace
