#include "PluginRecords.h"

namespace {

quint32 readNumber(const QString& text, int base)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok, base);
    return ok ? value : 0;
}

} // namespace

QString makeId(QChar kind, quint32 value)
{
    return kind + QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

QString storedIdToId(const QString& stored)
{
    const QString padded = stored.rightJustified(11, QLatin1Char('0'));
    return makeId(padded.at(0), readNumber(padded.right(10), 10));
}

QString idToStoredId(const QString& id)
{
    const QChar kind = id.isEmpty() ? QLatin1Char('0') : id.at(0);
    return kind + QStringLiteral("%1").arg(idValue(id), 10, 10, QLatin1Char('0'));
}

quint32 idValue(const QString& id)
{
    return readNumber(id.right(8), 16);
}

int idKind(const QString& id)
{
    if (id.isEmpty())
        return 0;
    return int(readNumber(QString(id.at(0)), 16));
}
