// The registry text file (CORVANE_REGISTRY_FILE), parsed by
// RegistryStore::parse, and queried the way the database queries it.
//
// Checked: the same text with CR LF line ends parses to the same store;
// parsing adds to a store without losing what it held (text parsed twice
// gives the same answers); for every key and value the text names, the
// query protocol holds: the size alone, "more data" with the size needed for
// a short buffer, and the exact bytes with a buffer of that size.
#include "fuzz/support/FuzzSupport.h"

#include "platform/system/Registry.h"

#include <QList>

#include <cstdint>
#include <vector>

using namespace platform;

namespace {

struct Probe {
    RegHive hive;
    QByteArray key;
    QByteArray name;
};

// The keys and value names the text mentions, read loosely.
QList<Probe> probesOf(const QByteArray& text)
{
    QList<Probe> probes;
    RegHive hive = RegHive::LocalMachine;
    QByteArray key;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith('[') && line.endsWith(']')) {
            const QByteArray full = line.mid(1, line.size() - 2);
            const int slash = full.indexOf('\\');
            const QByteArray root = (slash < 0 ? full : full.left(slash)).toUpper();
            hive = root == "HKEY_CURRENT_USER" || root == "HKCU" ? RegHive::CurrentUser : RegHive::LocalMachine;
            key = slash < 0 ? QByteArray() : full.mid(slash + 1);
            probes.append(Probe {hive, key, QByteArray()});
            probes.append(Probe {hive, key.toLower(), QByteArray()});
            continue;
        }
        const int equals = line.indexOf('=');
        if (equals > 0) {
            QByteArray name = line.left(equals).trimmed();
            if (name == "@")
                name.clear();
            probes.append(Probe {hive, key, name});
            probes.append(Probe {hive, key.toUpper(), name.toUpper()});
        }
    }
    return probes;
}

struct Answer {
    bool hasKey = false;
    bool found = false;
    quint32 type = 0;
    QByteArray data;
    bool operator==(const Answer& o) const
    {
        return hasKey == o.hasKey && found == o.found && type == o.type && data == o.data;
    }
};

Answer ask(const std::shared_ptr<const RegistryStore>& store, const Probe& probe)
{
    Answer answer;
    answer.hasKey = store->hasKey(probe.hive, probe.key);
    RegistryKey key;
    const bool opened = key.open(store, probe.hive, probe.key);
    fuzz::check(opened == answer.hasKey, "a key opens other than hasKey says");
    if (!opened)
        return answer;
    quint32 size = 0;
    quint32 type = 0;
    const RegStatus sizing = key.queryValue(probe.name, &type, nullptr, &size);
    const RegistryStore::Value* value = store->value(probe.hive, probe.key, probe.name);
    if (sizing == RegStatus::NotFound) {
        fuzz::check(!value, "a stored value is not found by a query");
        return answer;
    }
    fuzz::check(value && sizing == RegStatus::Success, "a query without a buffer does not report the size");
    fuzz::check(size == quint32(value->data.size()) && type == value->type, "the reported size or type is wrong");
    if (size > 0) {
        // A buffer that says it holds one byte less than needed.
        std::vector<char> shortBuffer(size);
        quint32 shortSize = size - 1;
        fuzz::check(key.queryValue(probe.name, nullptr, shortBuffer.data(), &shortSize) == RegStatus::MoreData
                        && shortSize == size,
                    "a short buffer is not answered with more data and the size needed");
    }
    std::vector<char> buffer(size + 1, '\x5a');
    quint32 exactSize = size;
    fuzz::check(key.queryValue(probe.name, nullptr, buffer.data(), &exactSize) == RegStatus::Success
                    && exactSize == size,
                "an exact buffer is not filled");
    fuzz::check(buffer[size] == '\x5a', "a query wrote past the data");
    answer.found = true;
    answer.type = type;
    answer.data = QByteArray(buffer.data(), int(size));
    return answer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    RegistryStore plain;
    QStringList plainErrors;
    plain.parse(text, &plainErrors);

    QByteArray crlf = text;
    crlf.replace("\r\n", "\n");
    crlf.replace("\n", "\r\n");
    RegistryStore withCr;
    QStringList crErrors;
    withCr.parse(crlf, &crErrors);
    fuzz::check(plainErrors.size() == crErrors.size(), "CR LF line ends parse with other errors",
                plainErrors.join(QLatin1Char('\n')) + QStringLiteral("\n----\n") + crErrors.join(QLatin1Char('\n')));

    RegistryStore twice;
    twice.parse(text);
    twice.parse(text);

    auto a = std::make_shared<const RegistryStore>(plain);
    auto b = std::make_shared<const RegistryStore>(withCr);
    auto c = std::make_shared<const RegistryStore>(twice);
    const QList<Probe> probes = probesOf(text);
    for (int i = 0; i < probes.size() && i < 200; ++i) {
        const Answer first = ask(a, probes[i]);
        fuzz::check(ask(b, probes[i]) == first, "CR LF line ends parse to another store",
                    QString::fromLatin1(probes[i].key + " / " + probes[i].name));
        fuzz::check(ask(c, probes[i]) == first, "parsing the text again changed the store",
                    QString::fromLatin1(probes[i].key + " / " + probes[i].name));
    }
    return 0;
}
