/*
 * Exercises a registry held in memory: text is parsed into a RegistryStore, a RegistryKey is
 * opened on a store, and values are read through a buffer and a size. Most tests build their own
 * store and hand it to the key, so they touch no shared state. The last one works on the
 * process-wide registry instead, which is loaded from a file named by an environment variable.
 * There the variable has to be set before the reload, because the tests expect a change only after
 * that call.
 */
#include "platform/system/Registry.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

const QByteArray AppPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Host.exe";

// Passing no error list means that the test does not look at parse errors; the store holds
// whatever lines could be read.
RegistryStore parsed(const QByteArray& text, QStringList* errors = nullptr)
{
    RegistryStore store;
    store.parse(text, errors);
    return store;
}

// The defaults are what a caller sees when the query writes nothing: no type, size 0, no data.
struct Query {
    RegStatus status;
    quint32 type = RegNone;
    quint32 size = 0;
    QByteArray data;
};

// Runs one whole query the way a caller would: open the key, offer a buffer of bufferSize bytes,
// take back status, type and size. A key that does not open is reported as NotFound, the same
// status as a missing value, so a result alone does not tell the two apart.
Query query(const RegistryStore& store, RegHive hive, const QByteArray& key, const QByteArray& name, quint32 bufferSize)
{
    RegistryKey handle;
    // The key takes a shared pointer to a constant store, so the caller's store is copied into
    // one.
    if (!handle.open(std::make_shared<const RegistryStore>(store), hive, key))
        return Query {RegStatus::NotFound, RegNone, 0, {}};
    // The filler is neither NUL nor text, so bytes that the query did not write cannot pass for a
    // terminator in a comparison.
    QByteArray buffer(int(bufferSize), '\xee');
    Query result;
    // The size goes in as the capacity of the buffer and comes out as the length of the value.
    result.size = bufferSize;
    result.status = handle.queryValue(name, &result.type, buffer.data(), &result.size);
    // On MoreData the returned size exceeds the buffer (9 against 8 below), so data is filled on
    // success alone.
    if (result.status == RegStatus::Success)
        result.data = buffer.left(int(result.size));
    return result;
}

} // namespace

TEST(RegistryStore, ParsesEveryValueTypeOfTheTextFormat)
{
    QStringList errors;
    // The text mixes CRLF and LF endings, both comment signs, blanks around an equals sign, the
    // long and the short hive name, and a value that ends in a backslash, which must not be taken
    // as joining the next line.
    const RegistryStore store = parsed("# installation entries\r\n"
                                       "[HKEY_LOCAL_MACHINE\\"
                                           + AppPaths
                                           + "]\r\n"
                                             "Path=sz:C:\\Program Files\\Host\\\r\n"
                                             "Expand = expand_sz:%ProgramFiles%\\Host\n"
                                             "Count=dword:2a\n"
                                             "Raw=hex(1):41,42\n"
                                             "@=sz:C:\\Program Files\\Host\\Host.exe\n"
                                             "; the user's own settings\n"
                                             "[HKCU\\Software\\Varelo]\n",
                                       &errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();

    // String values carry their NUL: 22 characters and the NUL make 23 bytes. The dword text is
    // hexadecimal and stored with its low byte first, so 2a becomes 2a 00 00 00. The number in
    // hex(1) is the type, here RegSz, and its bytes get no NUL. Explicit lengths are needed
    // because QByteArray would otherwise stop at the first NUL.
    struct Expected {
        const char* name;
        quint32 type;
        QByteArray data;
    } const expected[] = {
        {"Path", RegSz, QByteArray("C:\\Program Files\\Host\\\0", 23)},
        {"Expand", RegExpandSz, QByteArray("%ProgramFiles%\\Host\0", 20)},
        {"Count", RegDword, QByteArray("\x2a\0\0\0", 4)},
        {"Raw", RegSz, QByteArray("AB")},
    };
    for (const Expected& e : expected) {
        const RegistryStore::Value* value = store.value(RegHive::LocalMachine, AppPaths, e.name);
        ASSERT_NE(value, nullptr) << e.name;
        EXPECT_EQ(value->type, e.type) << e.name;
        EXPECT_EQ(value->data, e.data) << e.name;
    }
    // The name @ in the text stands for the key's default value, which is looked up by the empty
    // name.
    EXPECT_NE(store.value(RegHive::LocalMachine, AppPaths, ""), nullptr);
    EXPECT_TRUE(store.hasKey(RegHive::CurrentUser, "Software\\Varelo"));
    EXPECT_FALSE(store.hasKey(RegHive::LocalMachine, "Software\\Varelo"));
}

TEST(RegistryStore, KeysAndNamesIgnoreCaseAndParentsExist)
{
    const RegistryStore store = parsed("[HKLM\\" + AppPaths + "]\nPath=sz:x\n");
    EXPECT_TRUE(
        store.hasKey(RegHive::LocalMachine, "software\\MICROSOFT\\windows\\CurrentVersion\\app paths\\HOST.EXE"));
    EXPECT_TRUE(store.hasKey(RegHive::LocalMachine, "SOFTWARE\\Microsoft"));
    // Doubled and trailing backslashes do not make a different key.
    EXPECT_TRUE(store.hasKey(RegHive::LocalMachine, "SOFTWARE\\\\Microsoft\\"));
    EXPECT_NE(store.value(RegHive::LocalMachine, AppPaths, "PATH"), nullptr);
    // A parent exists only as a whole path component; the beginning of one is no key.
    EXPECT_FALSE(store.hasKey(RegHive::LocalMachine, "SOFTWARE\\Micro"));
}

TEST(RegistryStore, ReportsMalformedLinesAndKeepsTheRest)
{
    QStringList errors;
    const RegistryStore store = parsed("Orphan=sz:x\n"
                                       "[HKEY_NOWHERE\\X]\n"
                                       "[HKLM\\Good]\n"
                                       "NoEquals\n"
                                       "Bad=float:1.5\n"
                                       "BadHex=hex(1):zz\n"
                                       "Fine=sz:ok\n"
                                       "[HKLM\\Open\n",
                                       &errors);
    // One error for each bad line: a value before any key, an unknown hive, a line without an
    // equals sign, an unknown type, hex digits that are none, and a header without its closing
    // bracket.
    EXPECT_EQ(errors.size(), 6);
    EXPECT_NE(store.value(RegHive::LocalMachine, "Good", "Fine"), nullptr);
    EXPECT_EQ(store.value(RegHive::LocalMachine, "Good", "Bad"), nullptr);
}

TEST(RegistryKey, QueryFollowsTheBufferRulesOfTheSystemFunctions)
{
    RegistryStore store;
    // setString adds the terminating NUL, so these 8 characters are stored as 9 bytes, while
    // setValue stores its bytes as given.
    store.setString(RegHive::LocalMachine, AppPaths, "Path", "C:\\Host\\");
    store.setValue(RegHive::LocalMachine, AppPaths, "NoNul", RegSz, "ABC");

    // Fits with its terminating NUL.
    Query fits = query(store, RegHive::LocalMachine, AppPaths, "Path", 260);
    EXPECT_EQ(fits.status, RegStatus::Success);
    EXPECT_EQ(fits.type, quint32(RegSz));
    EXPECT_EQ(fits.size, 9u);
    EXPECT_EQ(fits.data, QByteArray("C:\\Host\\\0", 9));

    // One byte short: more data, and the size needed.
    Query shortBuffer = query(store, RegHive::LocalMachine, AppPaths, "Path", 8);
    EXPECT_EQ(shortBuffer.status, RegStatus::MoreData);
    EXPECT_EQ(shortBuffer.size, 9u);

    // A string stored without NUL comes back as stored.
    Query noNul = query(store, RegHive::LocalMachine, AppPaths, "NoNul", 260);
    EXPECT_EQ(noNul.status, RegStatus::Success);
    EXPECT_EQ(noNul.data, QByteArray("ABC"));

    EXPECT_EQ(query(store, RegHive::LocalMachine, AppPaths, "Missing", 260).status, RegStatus::NotFound);
    // The key exists in the other hive only, so here it is the open that fails.
    EXPECT_EQ(query(store, RegHive::CurrentUser, AppPaths, "Path", 260).status, RegStatus::NotFound);

    // Size only.
    RegistryKey key;
    ASSERT_TRUE(key.open(std::make_shared<const RegistryStore>(store), RegHive::LocalMachine, AppPaths));
    quint32 size = 0;
    // Without a data buffer the call succeeds and reports the size, although the size passed in is
    // 0; MoreData is for a buffer that is too small.
    EXPECT_EQ(key.queryValue("Path", nullptr, nullptr, &size), RegStatus::Success);
    EXPECT_EQ(size, 9u);
    key.close();
    EXPECT_EQ(key.queryValue("Path", nullptr, nullptr, &size), RegStatus::NotFound);
}

TEST(CurrentRegistry, IsLoadedFromTheFileTheEnvironmentNames)
{
    testsupport::TempFolder folder;
    const QString file = folder.writeFile("registry.txt", "[HKLM\\" + AppPaths + "]\nPath=sz:C:\\Host\\\n");

    qunsetenv(RegistryFileVariable);
    reloadRegistryFromEnvironment();
    EXPECT_TRUE(currentRegistry()->isEmpty());
    // The overload without a store opens the key on the current registry.
    EXPECT_FALSE(RegistryKey().open(RegHive::LocalMachine, AppPaths));

    qputenv(RegistryFileVariable, file.toLocal8Bit());
    reloadRegistryFromEnvironment();
    RegistryKey key;
    EXPECT_TRUE(key.open(RegHive::LocalMachine, AppPaths));

    // An open key keeps the store it was opened on.
    setCurrentRegistry(RegistryStore());
    quint32 size = 0;
    EXPECT_EQ(key.queryValue("Path", nullptr, nullptr, &size), RegStatus::Success);
    EXPECT_FALSE(RegistryKey().open(RegHive::LocalMachine, AppPaths));

    // A file that cannot be found leaves an empty registry, just as an unset variable does.
    qputenv(RegistryFileVariable, folder.filePath("missing.txt").toLocal8Bit());
    reloadRegistryFromEnvironment();
    EXPECT_TRUE(currentRegistry()->isEmpty());
}
