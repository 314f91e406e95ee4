// Save and Save As of the template page with a save-file dialog the test
// answers: the suffix, the overwrite question, a failed write that keeps the
// old file and the edit flag, and paths that are long or not ASCII.

#include "tests/support/editor/PageTestSupport.h"

#include "memory/BankFile.h"
#include "platform/system/FileNames.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UnusualFiles.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>

#include <algorithm>

using namespace pagetest;

namespace {

class SaveTest : public PageOnHostTest {
protected:
    SaveTest()
    {
        page().setSaveFileDialog(
            [this](QWidget* parent, const QString& caption, const QString& start, const QString& filter) {
                EXPECT_EQ(parent, &page());
                EXPECT_EQ(caption, "Save As");
                EXPECT_EQ(filter, "Q7M Files (*.Q7M)");
                starts.append(start);
                return answers.isEmpty() ? QString() : answers.takeFirst();
            });
        // The bank holds the stored templates (area 1) and the edit buffer.
        api().setString(MemAddress(MemAddress::StoredArea, 3, MemAddress::TemplateName), "Saved Name");
        api().setInt(MemAddress(MemAddress::FileEditFlag), 1);
    }

    QString fileName() { return api().string(MemAddress(MemAddress::FileName)); }

    // A stored template's name in a bank file, as the loader reads it (area 4).
    QString savedName(const QString& path, int templ)
    {
        QFile file(path);
        QString message;
        if (!BankFile::load(api(), 4, &file, false, &message))
            return "load failed: " + message;
        return api().string(MemAddress(MemAddress::ImportArea, templ, MemAddress::TemplateName));
    }

    // Answers the next modal box with `button`; the closer keeps its text.
    void answerBox(QMessageBox::StandardButton button) { closer.answerNext(button); }
    QStringList boxTitles() const { return closer.titles(); }
    QStringList boxTexts() const { return closer.texts(); }

    guitest::ModalCloser closer;
    testsupport::TempFolder folder;
    QStringList answers;
    QStringList starts;
};

TEST_F(SaveTest, SaveAsAddsTheSuffixOnlyWhereItIsMissing)
{
    struct Case {
        QString answer;
        QString written;
    };
    const Case cases[] = {
        {"plain", "plain.Q7M"},
        {"lower.q7m", "lower.q7m"},
        {"upper.Q7M", "upper.Q7M"},
        {"short.q7", "short.q7.Q7M"},
        {"Bänke für Bühne", "Bänke für Bühne.Q7M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        answers = QStringList {folder.filePath(c.answer)};
        api().setInt(MemAddress(MemAddress::FileEditFlag), 1);
        EXPECT_TRUE(page().saveBankAs());
        const QString written = folder.filePath(c.written);
        EXPECT_TRUE(QFileInfo(written).isFile());
        EXPECT_EQ(fileName(), written);
        EXPECT_EQ(flag(MemAddress::FileEditFlag), 0);
        EXPECT_EQ(page().txtFileName->text(), c.written);
        EXPECT_EQ(savedName(written, 3), "Saved Name");
        // The host remembers the folder of the bank just saved.
        EXPECT_EQ(host().savedFolders.value(host().savedFolders.size() - 1), written);
    }
}

TEST_F(SaveTest, SaveWritesTheNamedBankAndOtherwiseAsksWhereTo)
{
    // No file name: Save asks.
    answers = QStringList {folder.filePath("first")};
    EXPECT_TRUE(page().saveBank());
    EXPECT_EQ(starts.size(), 1);
    EXPECT_EQ(fileName(), folder.filePath("first.Q7M"));

    // A bank file name: Save writes it without asking.
    api().setString(MemAddress(MemAddress::StoredArea, 3, MemAddress::TemplateName), "Changed");
    EXPECT_EQ(flag(MemAddress::FileEditFlag), 1);
    EXPECT_TRUE(page().saveBank());
    EXPECT_EQ(starts.size(), 1);
    EXPECT_EQ(flag(MemAddress::FileEditFlag), 0);
    EXPECT_EQ(savedName(folder.filePath("first.Q7M"), 3), "Changed");

    // Another suffix: Save asks, starting at the file when it exists.
    const QString other = folder.writeFile("notes.txt", "text");
    api().setString(MemAddress(MemAddress::FileName), other);
    answers = QStringList {folder.filePath("second")};
    EXPECT_TRUE(page().saveBank());
    ASSERT_EQ(starts.size(), 2);
    EXPECT_EQ(starts[1], other);
    EXPECT_EQ(folder.readFile("notes.txt"), "text");
    EXPECT_EQ(fileName(), folder.filePath("second.Q7M"));
}

// A bank opened under a name that is no UTF-8 is saved under that same
// name, not under a look-alike.
TEST_F(SaveTest, SaveWritesABankWhoseNameIsNoUtf8UnderItsOwnName)
{
    platform::keepFileNamesByteExact();
    const QByteArray root = QFile::encodeName(folder.path()) + "/B\xe4nke";
    QList<QByteArray> written;
    for (const testsupport::UnusualName& name : testsupport::unusualFileNamesOnOneLine()) {
        if (!name.bytes.endsWith(".Q7M"))
            continue;
        SCOPED_TRACE(name.what);
        const QByteArray path = root + '/' + name.bytes;
        ASSERT_TRUE(testsupport::writeFileAt(path, "old"));
        written.append(name.bytes);
        api().setString(MemAddress(MemAddress::FileName), QFile::decodeName(path));
        api().setString(MemAddress(MemAddress::StoredArea, 3, MemAddress::TemplateName), name.what);
        api().setInt(MemAddress(MemAddress::FileEditFlag), 1);
        EXPECT_TRUE(page().saveBank());
        EXPECT_TRUE(starts.isEmpty()) << "Save asked where to";
        EXPECT_EQ(savedName(QFile::decodeName(path), 3), QString::fromLatin1(name.what));
    }
    QList<QByteArray> present;
    for (const QString& entry : QDir(QFile::decodeName(root)).entryList(QDir::Files))
        present.append(QFile::encodeName(entry));
    std::sort(present.begin(), present.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(present, written) << "a file was written under another name";
}

TEST_F(SaveTest, TheDialogStartsInTheWorkingFolderWhenTheFileIsGone)
{
    api().setString(MemAddress(MemAddress::FileName), folder.filePath("gone.Q7M"));
    EXPECT_FALSE(page().saveBankAs()) << "cancelled";
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0], host().workingFolder());
    EXPECT_EQ(flag(MemAddress::FileEditFlag), 1);
    EXPECT_TRUE(folder.dir().entryList(QDir::Files).isEmpty());
}

TEST_F(SaveTest, AnExistingFileIsReplacedOnlyWhenTheUserAgrees)
{
    const QString existing = folder.writeFile("old.Q7M", "old contents");
    const QString other = folder.filePath("new.Q7M");

    // No: asked again, starting at the path just chosen; then a new name.
    answers = QStringList {existing, other};
    answerBox(QMessageBox::No);
    EXPECT_TRUE(page().saveBankAs());
    ASSERT_EQ(starts.size(), 2);
    EXPECT_EQ(starts[1], existing);
    ASSERT_EQ(boxTexts().size(), 1);
    EXPECT_EQ(boxTitles()[0], "TK37/TK52 Corvane");
    EXPECT_EQ(boxTexts()[0], "A file called " + existing + " already exists.\r\nDo you want to overwrite it?");
    EXPECT_EQ(folder.readFile("old.Q7M"), "old contents");
    EXPECT_EQ(fileName(), other);

    // Yes: replaced, and nothing else is left in the folder.
    answers = QStringList {existing};
    answerBox(QMessageBox::Yes);
    EXPECT_TRUE(page().saveBankAs());
    EXPECT_EQ(savedName(existing, 3), "Saved Name");
    EXPECT_EQ(fileName(), existing);
    EXPECT_EQ(folder.dir().entryList(QDir::Files | QDir::Hidden), (QStringList {"new.Q7M", "old.Q7M"}));
}

TEST_F(SaveTest, AFailedWriteShowsWhyAndKeepsTheOldFileTheNameAndTheEditFlag)
{
    // The bank's name is taken by a folder with a file in it: nothing can
    // replace it, and nothing of it may be removed first.
    const QString taken = folder.filePath("taken.Q7M");
    folder.writeFile("taken.Q7M/inside.txt", "keep me");
    api().setString(MemAddress(MemAddress::FileName), folder.filePath("before.Q7M"));
    api().setInt(MemAddress(MemAddress::FileEditFlag), 1);
    answers = QStringList {taken};
    answerBox(QMessageBox::Yes); // replace it?
    answerBox(QMessageBox::Ok); // the failure
    EXPECT_FALSE(page().saveBankAs());
    testsupport::spinFor(50);
    ASSERT_EQ(boxTexts().size(), 2);
    EXPECT_EQ(boxTexts()[1], "Failed in the file writing.");
    EXPECT_EQ(boxTitles()[1], "TK37/TK52 Corvane");
    // The failure is the host's message box; the overwrite question is the page's own.
    EXPECT_EQ(host().messages, (QStringList {"Failed in the file writing."}));
    EXPECT_EQ(folder.readFile("taken.Q7M/inside.txt"), "keep me");
    EXPECT_EQ(fileName(), folder.filePath("before.Q7M"));
    EXPECT_EQ(flag(MemAddress::FileEditFlag), 1);

    // Save into a folder that does not exist.
    api().setString(MemAddress(MemAddress::FileName), folder.filePath("missing/bank.Q7M"));
    answerBox(QMessageBox::Ok);
    EXPECT_FALSE(page().saveBank());
    testsupport::spinFor(50);
    ASSERT_EQ(boxTexts().size(), 3);
    EXPECT_EQ(boxTexts()[2], "Failed in the file writing.");
    EXPECT_EQ(flag(MemAddress::FileEditFlag), 1);
    // Nothing was saved: no folder to remember.
    EXPECT_TRUE(host().savedFolders.isEmpty());
}

TEST_F(SaveTest, APathLongerThan260CharactersIsSaved)
{
    QString path = folder.path();
    while (path.size() < 300)
        path += "/" + QString(40, QChar('d'));
    ASSERT_TRUE(QDir().mkpath(path));
    const QString bank = path + "/long";
    answers = QStringList {bank};
    EXPECT_TRUE(page().saveBankAs());
    EXPECT_GT(fileName().size(), 260);
    EXPECT_EQ(savedName(bank + ".Q7M", 3), "Saved Name");
}

} // namespace
