// Port entries and persistent identities over the virtual MIDI system, with
// the identities stored in temporary settings.

#include "tests/support/device/DeviceTestSupport.h"

#include "device/TMIDIPortAccessor.h"

#include <QFile>
#include <QSettings>

#include <sys/stat.h>

using namespace devicetest;

namespace {

// The names and ids of one direction are parallel lists: the id at position i belongs to the name
// at position i.
const QString InputNames = "/preferences/SystemPorts/Input/portNames";
const QString InputIds = "/preferences/SystemPorts/Input/portIds";
const QString OutputNames = "/preferences/SystemPorts/Output/portNames";
const QString OutputIds = "/preferences/SystemPorts/Output/portIds";

// Reads the default store through a new QSettings object on each call. A key that is missing gives
// an empty list, which the tests use to show that nothing was written.
QStringList stored(const QString& key)
{
    return QSettings().value(key).toStringList();
}

class PortAccessorTest : public VirtualMidiTest {
protected:
    // Each call makes a separate accessor that has to find its identities in the store, as after a
    // program restart. Creating one already lists the devices and stores them, so the tests can
    // look at the settings without calling refresh(). The caller owns the object.
    std::unique_ptr<TWinMIDIPortAccessor> accessor()
    {
        return std::unique_ptr<TWinMIDIPortAccessor>(TWinMIDIPortAccessor::create());
    }

    // The identity whose entry is `entry`, in the input map.
    static QUuid idOf(const TMIDIPortAccessor& ports, int direction, const QString& entry)
    {
        // `direction` picks the list that is searched, and `entry` is the number and name
        // together, such as "1;A".
        QList<QUuid> ids;
        ports.portIds(direction, ids);
        for (const QUuid& id : ids)
            if (ports.portName(id) == entry)
                return id;
        // A null id means no match, so callers either check for it or compare with a stored id
        // that is known to be valid.
        return QUuid();
    }
};

TEST_F(PortAccessorTest, FirstRunStoresOneIdentityPerDeviceAndKeepsThem)
{
    midi->addInput("A");
    midi->addInput("B");
    midi->addOutput("Out");
    auto ports = accessor();

    // Devices count from 1 in the order they were added. The stored form carries a direction
    // suffix that the entries returned by portEntries() lack: "1;A<[Inp]>" against "1;A".
    EXPECT_EQ(stored(InputNames), (QStringList {"1;A<[Inp]>", "2;B<[Inp]>"}));
    const QStringList ids = stored(InputIds);
    ASSERT_EQ(ids.size(), 2);
    for (const QString& id : ids) {
        EXPECT_FALSE(QUuid(id).isNull()) << id.toStdString();
        // The braces are the text form QUuid writes, so a stored id can be compared with one
        // turned into text.
        EXPECT_TRUE(id.startsWith('{') && id.endsWith('}'));
    }
    EXPECT_EQ(stored(OutputNames), QStringList {"1;Out<[Out]>"});
    EXPECT_EQ(stored(OutputIds).size(), 1);

    QStringList entries = ports->portEntries(TMIDIPortAccessor::Input);
    // Sorted first, so the check does not depend on the order in which the entries are returned.
    entries.sort();
    EXPECT_EQ(entries, (QStringList {"1;A", "2;B"}));
    EXPECT_EQ(ports->portEntries(TMIDIPortAccessor::Output), QStringList {"1;Out"});

    // Both ways of listing again are tried: a refresh of the live accessor and a new one that
    // starts from the settings.
    ports->refresh();
    auto again = accessor();
    EXPECT_EQ(stored(InputIds), ids) << "no new identity on later refreshes";
    EXPECT_EQ(stored(InputNames).size(), 2);
    // The lists are parallel, so the first id has to lead back to A and the second to B.
    EXPECT_EQ(idOf(*again, 0, "1;A"), QUuid(ids[0]));
    EXPECT_EQ(idOf(*again, 0, "2;B"), QUuid(ids[1]));
}

namespace {

// The inode of a file: the settings are written to a new file that then
// replaces the old one, so a write shows as a new inode.
ino_t inodeOf(const QString& path)
{
    struct stat info {};
    // Zero stands for a file that cannot be read; callers have to rule it out before they compare
    // two results, since two missing files would look unchanged.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Points the accessors at a settings file for the life of the object.
class OwnIdentityStore {
public:
    // The factory is held in a static setting and so applies to every accessor made while this
    // object lives. The lambda takes its own copy of the path and does not refer to this object.
    explicit OwnIdentityStore(const QString& path) : m_path(path)
    {
        TUniMIDIPortAccessor::setIdentityStore(
            [path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); });
    }
    // Without this the factory would stay set for the tests that run later, and they would use
    // this file too.
    ~OwnIdentityStore() { TUniMIDIPortAccessor::setIdentityStore({}); }
    QStringList stored(const QString& key) const
    {
        // The format has to be the one the factory uses, otherwise the same file would be read by
        // different rules.
        return QSettings(m_path, QSettings::IniFormat).value(key).toStringList();
    }

private:
    QString m_path;
};

} // namespace

TEST_F(PortAccessorTest, IdentitiesGoToTheProgramsStoreAndAreRewrittenOnlyWhenTheyChange)
{
    // Declared before the store and the accessors, so the folder is destroyed after them and no
    // accessor outlives its settings file.
    testsupport::TempFolder folder;
    const QString path = folder.filePath("own.conf");
    OwnIdentityStore own(path);
    midi->addInput("A");
    auto ports = accessor();
    EXPECT_EQ(own.stored(InputNames), QStringList {"1;A<[Inp]>"});
    EXPECT_EQ(own.stored(InputIds).size(), 1);
    EXPECT_TRUE(stored(InputNames).isEmpty()) << "nothing in the default store";

    const ino_t written = inodeOf(path);
    ASSERT_NE(written, ino_t(0));
    // Neither a refresh nor a new accessor finds a change in the devices, so neither may replace
    // the file.
    ports->refresh();
    auto again = accessor();
    EXPECT_EQ(inodeOf(path), written) << "the same identities are not written again";

    // A new device adds an identity, which is a real change and has to reach the file.
    midi->addInput("B");
    ports->refresh();
    EXPECT_NE(inodeOf(path), written);
    EXPECT_EQ(own.stored(InputNames), (QStringList {"1;A<[Inp]>", "2;B<[Inp]>"}));
}

TEST_F(PortAccessorTest, DevicesThatSwapPlacesKeepTheirIdentities)
{
    midi->addInput("A");
    midi->addInput("B");
    auto before = accessor();
    const QUuid a = idOf(*before, 0, "1;A");
    const QUuid b = idOf(*before, 0, "2;B");
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());

    // The positions here count from 0 while port numbers count from 1: A moves from port 1 to port
    // 2. Identities follow the name, so its id stays the same and only the number it reports
    // changes.
    midi->swapInputs(0, 1);
    auto after = accessor();
    EXPECT_EQ(after->portName(a), "2;A");
    EXPECT_EQ(after->portName(b), "1;B");
    EXPECT_EQ(after->portDeviceNumber(a), 2);
    QList<QUuid> ordered;
    after->portIds(TMIDIPortAccessor::Input, ordered);
    EXPECT_EQ(ordered, (QList<QUuid> {b, a})) << "ordered by port id";
    // The stored number is thus not the current one: after the swap A is listed as "2;A" but still
    // stored as "1;A<[Inp]>".
    EXPECT_EQ(stored(InputNames), (QStringList {"1;A<[Inp]>", "2;B<[Inp]>"})) << "stored names keep their first index";
}

TEST_F(PortAccessorTest, TwoDevicesWithOneNameKeepOneIdentityEach)
{
    midi->addInput("A");
    // The name alone cannot tell the two apart, so a stored identity may be claimed by one device
    // only. Otherwise both would take the first id and the second would be lost.
    midi->addInput("A");
    auto first = accessor();
    const QStringList ids = stored(InputIds);
    ASSERT_EQ(ids.size(), 2);
    EXPECT_NE(ids[0], ids[1]);
    auto second = accessor();
    EXPECT_EQ(stored(InputIds), ids);
    // Identities with equal names are handed out in stored order: the first goes to port 1 and the
    // second to port 2.
    EXPECT_EQ(second->portName(QUuid(ids[0])), "1;A");
    EXPECT_EQ(second->portName(QUuid(ids[1])), "2;A");
}

TEST_F(PortAccessorTest, ANameWithSemicolonsMatchesItsStoredIdentity)
{
    // Only the first semicolon separates number from name: "1;Synth;Port 2;x" is port 1 with the
    // name "Synth;Port 2;x".
    midi->addInput("Synth;Port 2;x");
    auto first = accessor();
    const QStringList ids = stored(InputIds);
    ASSERT_EQ(ids.size(), 1);
    // If the name were cut at a later semicolon the match would fail, and each of these accessors
    // would add another identity to the list.
    auto second = accessor();
    auto third = accessor();
    EXPECT_EQ(stored(InputIds), ids) << "the stored identity is found again instead of a new one each time";
    EXPECT_EQ(stored(InputNames), QStringList {"1;Synth;Port 2;x<[Inp]>"});
    EXPECT_EQ(third->portDeviceName(QUuid(ids[0])), "Synth;Port 2;x");
}

TEST_F(PortAccessorTest, ANameHoldingTheDirectionSuffixesMatchesItsStoredIdentity)
{
    // Only the suffix added for storing may be taken off. "Keys<[Inp]>" is stored as
    // "Keys<[Inp]><[Inp]>", and removing every suffix, or the first one, would give a name that no
    // device has.
    for (const char* name : {"Keys<[Inp]>", "Keys<[Out]>", "<[Inp]>A<[Inp]>", "<[Out]><[Inp]>", "<[Inp]>"}) {
        midi->addInput(name);
        midi->addOutput(name);
    }
    auto first = accessor();
    const QStringList inputIds = stored(InputIds);
    const QStringList outputIds = stored(OutputIds);
    ASSERT_EQ(inputIds.size(), 5);
    ASSERT_EQ(outputIds.size(), 5);
    auto second = accessor();
    auto third = accessor();
    EXPECT_EQ(stored(InputIds), inputIds) << "no new identity on each listing";
    EXPECT_EQ(stored(OutputIds), outputIds);
    EXPECT_EQ(stored(InputNames).first(), "1;Keys<[Inp]><[Inp]>");
    // Index 2 is the third name of the loop above and index 3 the fourth, as identities are stored
    // in the order the devices were added.
    EXPECT_EQ(third->portDeviceName(QUuid(inputIds[2])), "<[Inp]>A<[Inp]>");
    EXPECT_EQ(third->portDeviceName(QUuid(outputIds[3])), "<[Out]><[Inp]>");
}

TEST_F(PortAccessorTest, UnknownIdentitiesAndUnnamedDevices)
{
    midi->addInput(""); // its name cannot be read
    midi->addInput("B");
    auto ports = accessor();
    // The unreadable device gets no entry and no identity but still takes up port 1, so B keeps
    // number 2, the number needed to open it.
    EXPECT_EQ(ports->portEntries(TMIDIPortAccessor::Input), QStringList {"2;B"});
    EXPECT_EQ(stored(InputNames), QStringList {"2;B<[Inp]>"});
    // A null id and an unknown one give the same answer. Number 0 cannot be mistaken for a device
    // because ports count from 1.
    EXPECT_EQ(ports->portName(QUuid()), "0;<unknown port name>");
    EXPECT_EQ(ports->portName(QUuid::createUuid()), "0;<unknown port name>");
    EXPECT_EQ(ports->portDeviceNumber(QUuid()), 0);
    EXPECT_EQ(ports->portDeviceNumber(QUuid::createUuid()), 0);
    EXPECT_EQ(ports->portDeviceName(QUuid()), "<unknown port name>");
}

// The two lists are written to the input keys as they stand, before the first accessor is made.
struct DamageCase {
    const char* name;
    QStringList names;
    QStringList ids;
};

void PrintTo(const DamageCase& value, std::ostream* out)
{
    *out << value.name;
}

// The base fixture is already a GoogleTest fixture, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class PortIdentityDamage : public PortAccessorTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(PortIdentityDamage, DamagedListIsRebuiltFromThePresentDevices)
{
    {
        // The inner scope destroys the settings object, which writes the lists out, before the
        // accessor reads them.
        QSettings settings;
        settings.setValue(InputNames, GetParam().names);
        settings.setValue(InputIds, GetParam().ids);
    }
    midi->addInput("A");
    midi->addInput("B");
    auto ports = accessor();
    EXPECT_EQ(stored(InputNames), (QStringList {"1;A<[Inp]>", "2;B<[Inp]>"}));
    const QStringList ids = stored(InputIds);
    ASSERT_EQ(ids.size(), 2);
    // One bad entry discards the whole list. In the case with one id too few, GoodA is valid and
    // matches A, yet A gets a new identity as well.
    for (const QString& id : ids)
        EXPECT_FALSE(GetParam().ids.contains(id)) << "every present device got a new identity";
}

// Two valid ids that differ in the first digit. They let each damage case hold a single fault,
// with the remaining entries sound.
const QString GoodA = "{0b9a1b4e-2c43-4d0e-9d5a-1c2b3a4d5e6f}";
const QString GoodB = "{1b9a1b4e-2c43-4d0e-9d5a-1c2b3a4d5e6f}";

// Each row breaks one rule: equal list lengths, readable ids, ids that are not null, and a
// semicolon between number and name.
INSTANTIATE_TEST_SUITE_P(
    Table, PortIdentityDamage,
    ::testing::Values(DamageCase {"IdsOneShorter", {"1;A<[Inp]>", "2;B<[Inp]>"}, {GoodA}},
                      DamageCase {"InvalidGuidText", {"1;A<[Inp]>", "2;B<[Inp]>"}, {GoodA, "not-a-guid"}},
                      DamageCase {
                          "NullGuid", {"1;A<[Inp]>", "2;B<[Inp]>"}, {GoodA, "{00000000-0000-0000-0000-000000000000}"}},
                      DamageCase {"NameWithoutSemicolon", {"1;A<[Inp]>", "B<[Inp]>"}, {GoodA, GoodB}}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

TEST_F(PortAccessorTest, StoredIdentitiesOfAbsentDevicesStay)
{
    {
        QSettings settings;
        // The absent device comes first, so A must be found by its name and not by its position in
        // the list.
        settings.setValue(InputNames, QStringList {"3;Gone<[Inp]>", "1;A<[Inp]>"});
        settings.setValue(InputIds, QStringList {GoodB, GoodA});
    }
    midi->addInput("A");
    auto ports = accessor();
    EXPECT_EQ(ports->portName(QUuid(GoodA)), "1;A");
    // The id of the absent device keeps its place, so it is there to be matched when the device
    // returns.
    EXPECT_EQ(stored(InputIds), (QStringList {GoodB, GoodA}));
}

} // namespace
