/*
 * Keeps registry keys and values in memory and answers queries on them. Text is parsed line by
 * line into a store, where a hash of key ids leads to a hash of value names; spellings are folded
 * both on storing and on look-up, so the two meet. One shared store serves the process: it is
 * loaded on first use and replaced whole under a mutex, never edited in place. A RegistryKey holds
 * a reference to the store it was opened on, so its answers stay the same after a replacement.
 */
#include "Registry.h"

#include "AsciiText.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cstring>

namespace platform {

namespace {

// Backslash-separated, no empty components, lower case: the form two spellings
// of one key share.
QByteArray normalisedKeyPath(const QByteArray& keyPath)
{
    // "Software\\Foo\" and "software\foo" both give "software\foo"; a path of separators alone
    // gives an empty result.
    QByteArray out;
    out.reserve(keyPath.size());
    for (const QByteArray& part : keyPath.split('\\')) {
        if (part.isEmpty())
            continue;
        if (!out.isEmpty())
            out += '\\';
        out += part;
    }
    return asciiLower(out);
}

bool parseHive(const QByteArray& name, RegHive* hive)
{
    const QByteArray lower = asciiLower(name);
    if (lower == "hkey_local_machine" || lower == "hklm") {
        *hive = RegHive::LocalMachine;
        return true;
    }
    if (lower == "hkey_current_user" || lower == "hkcu") {
        *hive = RegHive::CurrentUser;
        return true;
    }
    return false;
}

// "41,42,00" gives three bytes, and blank text gives none, which is valid. An empty item, as in
// "41,,42", fails, and out then holds the bytes read before it, so callers must drop it on false.
bool parseHexBytes(const QByteArray& text, QByteArray* out)
{
    out->clear();
    const QByteArray trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return true;
    for (const QByteArray& part : trimmed.split(',')) {
        bool ok = false;
        const uint byte = part.trimmed().toUInt(&ok, 16);
        if (!ok || byte > 0xff)
            return false;
        out->append(char(byte));
    }
    return true;
}

// Parses "type:data" into a value; false for an unknown type or bad data.
bool parseValue(const QByteArray& text, RegistryStore::Value* value)
{
    const int colon = text.indexOf(':');
    if (colon < 0)
        return false;
    const QByteArray type = asciiLower(text.left(colon).trimmed());
    const QByteArray data = text.mid(colon + 1);
    if (type == "sz" || type == "expand_sz") {
        value->type = type == "sz" ? RegSz : RegExpandSz;
        value->data = data;
        value->data.append('\0');
        return true;
    }
    if (type == "dword") {
        bool ok = false;
        const quint32 number = data.trimmed().toUInt(&ok, 16);
        if (!ok)
            return false;
        value->type = RegDword;
        value->data.clear();
        // Shifting out the low byte first fixes the stored order whatever the machine's own: "2a"
        // becomes 2a 00 00 00.
        for (int i = 0; i < 4; ++i)
            value->data.append(char((number >> (8 * i)) & 0xff));
        return true;
    }
    if (type.startsWith("hex(") && type.endsWith(')')) {
        bool ok = false;
        // Takes what stands between the brackets: "hex(7)" has 6 characters, so one is taken from
        // position 4.
        const uint number = type.mid(4, type.size() - 5).toUInt(&ok, 10);
        if (!ok)
            return false;
        value->type = number;
        return parseHexBytes(data, &value->data);
    }
    return false;
}

QMutex g_registryMutex;
std::shared_ptr<const RegistryStore> g_registry;

std::shared_ptr<const RegistryStore> loadFromEnvironment()
{
    const QByteArray file = qgetenv(RegistryFileVariable);
    if (file.isEmpty())
        return std::make_shared<const RegistryStore>();
    return std::make_shared<const RegistryStore>(RegistryStore::fromFile(QFile::decodeName(file)));
}

} // namespace

// The hive prefix keeps equal paths of the two hives apart in the one hash. An empty path gives
// the prefix alone, the id of the hive itself.
QByteArray RegistryStore::keyId(RegHive hive, const QByteArray& keyPath)
{
    return (hive == RegHive::LocalMachine ? QByteArray("hklm\\") : QByteArray("hkcu\\")) + normalisedKeyPath(keyPath);
}

void RegistryStore::parse(const QByteArray& text, QStringList* errors)
{
    auto fail = [errors](int lineNumber, const QString& what) {
        if (errors)
            errors->append(QStringLiteral("line %1: %2").arg(lineNumber).arg(what));
    };
    bool haveKey = false;
    RegHive hive = RegHive::LocalMachine;
    QByteArray keyPath;
    int lineNumber = 0;
    for (QByteArray line : text.split('\n')) {
        ++lineNumber;
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#') || trimmed.startsWith(';'))
            continue;
        if (trimmed.startsWith('[')) {
            // Cleared before the checks, so values below a faulty key line are reported instead of
            // landing in the key before it.
            haveKey = false;
            if (!trimmed.endsWith(']')) {
                fail(lineNumber, QStringLiteral("unterminated key"));
                continue;
            }
            const QByteArray inner = trimmed.mid(1, trimmed.size() - 2);
            const int slash = inner.indexOf('\\');
            const QByteArray hiveName = slash < 0 ? inner : inner.left(slash);
            if (!parseHive(hiveName, &hive)) {
                fail(lineNumber, QStringLiteral("unknown hive"));
                continue;
            }
            keyPath = slash < 0 ? QByteArray() : inner.mid(slash + 1);
            addKey(hive, keyPath);
            haveKey = true;
            continue;
        }
        // Split from the untrimmed line, as blanks at the end belong to the data. The first '='
        // divides, so data may hold more of them but a name cannot.
        const int equals = line.indexOf('=');
        if (!haveKey || equals < 0) {
            fail(lineNumber, QStringLiteral("value outside a key or without '='"));
            continue;
        }
        QByteArray name = line.left(equals).trimmed();
        if (name == "@")
            name.clear();
        Value value;
        if (!parseValue(line.mid(equals + 1), &value)) {
            fail(lineNumber, QStringLiteral("malformed value"));
            continue;
        }
        setValue(hive, keyPath, name, value.type, value.data);
    }
}

RegistryStore RegistryStore::fromFile(const QString& path, QStringList* errors)
{
    RegistryStore store;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errors)
            errors->append(QStringLiteral("cannot read %1").arg(path));
        return store;
    }
    store.parse(file.readAll(), errors);
    return store;
}

void RegistryStore::addKey(RegHive hive, const QByteArray& keyPath)
{
    // Every parent of a key exists as well, as in the real registry.
    const QList<QByteArray> parts = normalisedKeyPath(keyPath).split('\\');
    QByteArray path;
    for (const QByteArray& part : parts) {
        if (!path.isEmpty())
            path += '\\';
        path += part;
        const QByteArray id = keyId(hive, path);
        // An insert over an existing id would wipe the values already set there.
        if (!m_keys.contains(id))
            m_keys.insert(id, {});
    }
}

void RegistryStore::setValue(RegHive hive, const QByteArray& keyPath, const QByteArray& name, quint32 type,
                             const QByteArray& data)
{
    // The index below would create a missing key by itself, but not its parents.
    addKey(hive, keyPath);
    m_keys[keyId(hive, keyPath)].insert(asciiLower(name), Value {type, data});
}

void RegistryStore::setString(RegHive hive, const QByteArray& keyPath, const QByteArray& name, const QByteArray& text,
                              quint32 type)
{
    QByteArray data = text;
    data.append('\0');
    setValue(hive, keyPath, name, type, data);
}

bool RegistryStore::hasKey(RegHive hive, const QByteArray& keyPath) const
{
    return m_keys.contains(keyId(hive, keyPath));
}

// Null means either a missing key or a missing value. The pointer leads into the store's own hash,
// so it is good only while the store lives and is not changed.
const RegistryStore::Value* RegistryStore::value(RegHive hive, const QByteArray& keyPath, const QByteArray& name) const
{
    const auto key = m_keys.constFind(keyId(hive, keyPath));
    if (key == m_keys.constEnd())
        return nullptr;
    const auto found = key->constFind(asciiLower(name));
    return found == key->constEnd() ? nullptr : &*found;
}

std::shared_ptr<const RegistryStore> currentRegistry()
{
    // Loading under the lock lets concurrent first callers share one store instead of each reading
    // the file.
    QMutexLocker lock(&g_registryMutex);
    if (!g_registry)
        g_registry = loadFromEnvironment();
    return g_registry;
}

void setCurrentRegistry(RegistryStore store)
{
    auto shared = std::make_shared<const RegistryStore>(std::move(store));
    QMutexLocker lock(&g_registryMutex);
    g_registry = std::move(shared);
}

void reloadRegistryFromEnvironment()
{
    // The file is read before the lock is taken, so callers of currentRegistry do not wait for
    // this read.
    auto shared = loadFromEnvironment();
    QMutexLocker lock(&g_registryMutex);
    g_registry = std::move(shared);
}

bool RegistryKey::open(RegHive hive, const QByteArray& keyPath)
{
    return open(currentRegistry(), hive, keyPath);
}

bool RegistryKey::open(const std::shared_ptr<const RegistryStore>& store, RegHive hive, const QByteArray& keyPath)
{
    // Closing first means a failed open leaves the key closed, not on its former path.
    close();
    if (!store || !store->hasKey(hive, keyPath))
        return false;
    m_store = store;
    m_hive = hive;
    m_path = keyPath;
    return true;
}

void RegistryKey::close()
{
    m_store.reset();
    m_path.clear();
}

// A caller can ask twice: with "sz:abc" stored as 4 bytes, a null buffer reports 4, then a buffer
// of 4 gets the bytes, while one of 3 gets MoreData, the size 4 and no partial copy. The type is
// filled in each time.
RegStatus RegistryKey::queryValue(const QByteArray& name, quint32* type, char* buffer, quint32* size) const
{
    if (!m_store)
        return RegStatus::NotFound;
    const RegistryStore::Value* value = m_store->value(m_hive, m_path, name);
    if (!value)
        return RegStatus::NotFound;
    if (type)
        *type = value->type;
    const quint32 needed = quint32(value->data.size());
    // Without a size the buffer's room is unknown, so nothing is copied into it.
    if (!size)
        return buffer ? RegStatus::MoreData : RegStatus::Success;
    if (!buffer) {
        *size = needed;
        return RegStatus::Success;
    }
    if (*size < needed) {
        *size = needed;
        return RegStatus::MoreData;
    }
    if (needed > 0)
        std::memcpy(buffer, value->data.constData(), needed);
    *size = needed;
    return RegStatus::Success;
}

} // namespace platform
