/*
 * Lists the system's MIDI devices under identities that survive a change in device order. refresh
 * reads the stored names and ids, matches the present devices to them by name, makes a new GUID
 * where none matches, and fills the direction's map from identity to entry. The lookups read just
 * these maps, so they show the devices as of the last refresh and find none before it.
 * TWinMIDIPortAccessor supplies device counts and names from pmidi.
 */
#include "device/TMIDIPortAccessor.h"

#include "platform/midi/MidiApi.h"
#include "platform/midi/SysCalls.h"

#include <QSettings>

namespace {

const QString SettingsRoot = QStringLiteral("/preferences/SystemPorts/");
const QString UnknownPort = QStringLiteral("<unknown port name>");

QString directionKey(int direction)
{
    return SettingsRoot
        + (direction == TMIDIPortAccessor::Input ? QStringLiteral("Input/") : QStringLiteral("Output/"));
}

QString directionSuffix(int direction)
{
    return direction == TMIDIPortAccessor::Input ? QStringLiteral("<[Inp]>") : QStringLiteral("<[Out]>");
}

QString makeEntry(int portId, const QString& name)
{
    return QStringLiteral("%1%2%3").arg(QString::number(portId), QStringLiteral(";"), name);
}

// Everything after the first ';' (a device name may hold ';' itself).
QString afterFirstSemicolon(const QString& text)
{
    const int at = text.indexOf(QLatin1Char(';'));
    return at < 0 ? QString() : text.mid(at + 1);
}

// The device name of a stored entry "index;name<suffix>": only the suffix
// that ends the entry goes, so that a name may hold any text, the suffix
// text included.
QString storedDeviceName(const QString& entry, const QString& suffix)
{
    // The number goes first, then the suffix: 3;A;B with the suffix behind it becomes A;B.
    QString name = afterFirstSemicolon(entry);
    if (name.endsWith(suffix))
        name.chop(suffix.size());
    return name;
}

TUniMIDIPortAccessor::IdentityStore& identityStore()
{
    // A function-local static is built at its first use, so the store can be set even while other
    // statics are still being initialised.
    static TUniMIDIPortAccessor::IdentityStore store;
    return store;
}

} // namespace

TMIDIPortAccessor::~TMIDIPortAccessor() = default;

const QMap<QUuid, QString>& TMIDIPortAccessor::entries(int direction) const
{
    return direction == Input ? m_inputEntries : m_outputEntries;
}

QMap<QUuid, QString>& TMIDIPortAccessor::entries(int direction)
{
    return direction == Input ? m_inputEntries : m_outputEntries;
}

void TMIDIPortAccessor::portIds(int direction, QList<QUuid>& ids) const
{
    // The map sorts by number as it is filled; sorting the entries as text would put 10 before 2.
    QMap<int, QUuid> byNumber;
    const QMap<QUuid, QString>& map = entries(direction);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const int at = it.value().indexOf(QLatin1Char(';'));
        if (at < 0)
            continue;
        byNumber.insert(it.value().left(at).toInt(), it.key());
    }
    ids = byNumber.values();
}

QString TMIDIPortAccessor::portName(const QUuid& id) const
{
    if (!id.isNull()) {
        auto it = m_inputEntries.constFind(id);
        if (it != m_inputEntries.cend())
            return it.value();
        it = m_outputEntries.constFind(id);
        if (it != m_outputEntries.cend())
            return it.value();
    }
    return makeEntry(0, UnknownPort);
}

QString TMIDIPortAccessor::portDeviceName(const QUuid& id) const
{
    return afterFirstSemicolon(portName(id));
}

int TMIDIPortAccessor::portDeviceNumber(const QUuid& id) const
{
    if (id.isNull() || (!m_inputEntries.contains(id) && !m_outputEntries.contains(id)))
        return 0;
    // The entry 3;Piano gives 3. refresh numbers devices from 1, which leaves 0 for an unknown
    // identity.
    return portName(id).section(QLatin1Char(';'), 0, 0).toInt();
}

QStringList TMIDIPortAccessor::portEntries(int direction) const
{
    return entries(direction).values();
}

void TUniMIDIPortAccessor::refresh()
{
    m_inputEntries.clear();
    m_outputEntries.clear();
    const std::unique_ptr<QSettings> store = openIdentityStore();
    QSettings& settings = *store;
    for (int direction : {Input, Output}) {
        const QString namesKey = directionKey(direction) + QStringLiteral("portNames");
        const QString idsKey = directionKey(direction) + QStringLiteral("portIds");
        const QString suffix = directionSuffix(direction);

        const bool namesStored = settings.contains(namesKey);
        const bool idsStored = settings.contains(idsKey);
        const QStringList readNames = settings.value(namesKey).toStringList();
        const QStringList readIds = settings.value(idsKey).toStringList();
        QStringList storedNames = readNames;
        // Ids without a names list cannot be matched to a device, so they are ignored; both lists
        // are then empty and pass the check below.
        QStringList storedIds = namesStored ? readIds : QStringList();

        // The lists are parallel: name i belongs to id i. A difference in length, a null id or a
        // name without ';' makes both lists unusable as a whole, since the pairing is then in
        // doubt.
        bool usable = storedNames.size() == storedIds.size();
        for (int i = 0; usable && i < storedNames.size(); ++i)
            usable = !QUuid(storedIds.at(i)).isNull() && storedNames.at(i).contains(QLatin1Char(';'));

        QStringList candidateNames;
        QStringList candidateIds;
        if (usable) {
            for (int i = 0; i < storedNames.size(); ++i) {
                // The candidates are working copies that shrink as devices claim them. storedNames
                // and storedIds keep all pairs, so a device that is unplugged now gets its old
                // identity back when it returns.
                candidateNames << storedDeviceName(storedNames.at(i), suffix);
                candidateIds << storedIds.at(i);
            }
        } else {
            storedNames.clear();
            storedIds.clear();
        }

        QMap<QUuid, QString>& map = entries(direction);
        const int count = deviceCount(direction);
        for (int j = 0; j < count; ++j) {
            const QString name = deviceName(direction, j);
            // The skipped device still uses up its number: if device 0 is unreadable, device 1
            // keeps the number 2.
            if (name.isEmpty())
                continue;
            const QString entry = makeEntry(j + 1, name);
            QUuid id;
            // Removing a match lets two devices of the same name take two different identities, in
            // stored order. If the store holds 1;Piano and Piano is now at j = 2, it keeps its id
            // and its map entry becomes 3;Piano. The stored text stays 1;Piano, as just the name
            // is compared.
            const int match = candidateNames.indexOf(name);
            if (match >= 0) {
                id = QUuid(candidateIds.at(match));
                candidateNames.removeAt(match);
                candidateIds.removeAt(match);
            } else {
                id = psys::createGuid();
                storedNames << entry + suffix;
                storedIds << id.toString();
            }
            map.insert(id, entry);
        }
        // Lists that did not change are not written again: each write
        // rewrites the whole settings file, and the lists are refreshed at
        // every port listing.
        if (!namesStored || storedNames != readNames)
            settings.setValue(namesKey, storedNames);
        if (!idsStored || storedIds != readIds)
            settings.setValue(idsKey, storedIds);
    }
}

void TUniMIDIPortAccessor::setIdentityStore(IdentityStore store)
{
    identityStore() = std::move(store);
}

std::unique_ptr<QSettings> TUniMIDIPortAccessor::openIdentityStore()
{
    // The function is called anew for each request, and the caller owns the result; refresh
    // destroys it when it returns.
    if (identityStore())
        return identityStore()();
    return std::make_unique<QSettings>();
}

TWinMIDIPortAccessor* TWinMIDIPortAccessor::create()
{
    auto* accessor = createUnread();
    accessor->refresh();
    return accessor;
}

TWinMIDIPortAccessor* TWinMIDIPortAccessor::createUnread()
{
    return new TWinMIDIPortAccessor();
}

int TWinMIDIPortAccessor::deviceCount(int direction) const
{
    return int(direction == Input ? pmidi::inDeviceCount() : pmidi::outDeviceCount());
}

QString TWinMIDIPortAccessor::deviceName(int direction, int index) const
{
    std::string name;
    const pmidi::Result result
        = direction == Input ? pmidi::inDeviceName(unsigned(index), name) : pmidi::outDeviceName(unsigned(index), name);
    // A failed read gives an empty name, which refresh takes as a device to skip.
    return result == pmidi::Ok ? QString::fromStdString(name) : QString();
}
