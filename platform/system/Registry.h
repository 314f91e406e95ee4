#pragma once

// A read-only registry of our own, in place of the Windows registry.
//
// The store is filled from a plain text file (or built in memory by tests).
// Keys and value names compare case-insensitively (ASCII), as on Windows;
// value data are kept as raw bytes with their type, and queries follow the
// shape of the 8-bit registry functions: a caller-supplied buffer, the size
// in and out, "more data" when the buffer is too small.
//
// File format, one item per line (8-bit text; CR before LF is ignored):
//   # or ; at the start of a line        comment
//   [HKEY_LOCAL_MACHINE\Some\Key]         a key (HKLM, HKEY_CURRENT_USER, HKCU)
//   Name=sz:text                          REG_SZ, stored with its terminating NUL
//   Name=expand_sz:text                   REG_EXPAND_SZ, with terminating NUL
//   Name=dword:2a                         REG_DWORD (hexadecimal, little endian)
//   Name=hex(N):41,42,00                  raw bytes of type N (N decimal)
//   @=sz:text                             the key's default (unnamed) value
// Value names are trimmed; the data after the type prefix is taken as it
// stands up to the end of the line.

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {

enum class RegHive { LocalMachine, CurrentUser };

// Value types, numbered as the Windows registry numbers them.
enum RegType : quint32 {
    RegNone = 0,
    RegSz = 1,
    RegExpandSz = 2,
    RegBinary = 3,
    RegDword = 4,
    RegMultiSz = 7,
};

enum class RegStatus { Success, NotFound, MoreData };

class RegistryStore {
public:
    struct Value {
        quint32 type = RegNone;
        QByteArray data;
    };

    // Parses the text format above into this store (added to what it holds).
    // Malformed lines are skipped and described in errors (may be null).
    void parse(const QByteArray& text, QStringList* errors = nullptr);
    // An empty store when the file cannot be read.
    static RegistryStore fromFile(const QString& path, QStringList* errors = nullptr);

    void addKey(RegHive hive, const QByteArray& keyPath);
    void setValue(RegHive hive, const QByteArray& keyPath, const QByteArray& name, quint32 type,
                  const QByteArray& data);
    // REG_SZ (or REG_EXPAND_SZ) with the terminating NUL that the system stores.
    void setString(RegHive hive, const QByteArray& keyPath, const QByteArray& name, const QByteArray& text,
                   quint32 type = RegSz);

    bool hasKey(RegHive hive, const QByteArray& keyPath) const;
    const Value* value(RegHive hive, const QByteArray& keyPath, const QByteArray& name) const;
    bool isEmpty() const { return m_keys.isEmpty(); }

private:
    static QByteArray keyId(RegHive hive, const QByteArray& keyPath);
    // key id -> (lower-case value name -> value)
    QHash<QByteArray, QHash<QByteArray, Value>> m_keys;
};

// The process-wide registry. Loaded on first use from the file named by the
// environment variable CORVANE_REGISTRY_FILE; empty when it is unset.
std::shared_ptr<const RegistryStore> currentRegistry();
void setCurrentRegistry(RegistryStore store);
void reloadRegistryFromEnvironment();

inline constexpr char RegistryFileVariable[] = "CORVANE_REGISTRY_FILE";

// An open key, after the shape of the 8-bit registry functions. It keeps the
// store it was opened on alive, so a reload does not pull it away.
class RegistryKey {
public:
    RegistryKey() = default;
    // Opens an existing key of the current registry; false when it is absent.
    bool open(RegHive hive, const QByteArray& keyPath);
    bool open(const std::shared_ptr<const RegistryStore>& store, RegHive hive, const QByteArray& keyPath);
    bool isOpen() const { return m_store != nullptr; }
    void close();

    // Copies the value's type and data. With a null buffer only the size is
    // reported. When *size is smaller than the data, answers MoreData and
    // sets *size to the size needed; otherwise copies and sets *size to the
    // data size. type and size may be null when not wanted.
    RegStatus queryValue(const QByteArray& name, quint32* type, char* buffer, quint32* size) const;

private:
    std::shared_ptr<const RegistryStore> m_store;
    RegHive m_hive = RegHive::LocalMachine;
    QByteArray m_path;
};

} // namespace platform
