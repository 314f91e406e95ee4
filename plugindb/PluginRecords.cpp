/*
 * Converts parameter ids between the 9-character hexadecimal form and the 11-character decimal
 * form, both made of a kind character and a zero-padded 32-bit number. Reading goes through
 * readDigits() and writing through withKind(), so id "100000401" has the value 0x401 = 1025 and is
 * stored as "10000001025".
 */
#include "PluginRecords.h"

namespace {

quint32 readNumber(const QString& text, int base)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok, base);
    return ok ? value : 0;
}

int hexDigit(ushort c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text as a number in the base when it is nothing but digits of that
// base (the common case, read without the general conversion); otherwise
// the general conversion decides.
quint32 readDigits(const QStringRef& text, int base)
{
    quint64 value = 0;
    for (const QChar c : text) {
        const int digit = hexDigit(c.unicode());
        // Signs and white space end up here too, as does a letter in a decimal number.
        if (digit < 0 || digit >= base)
            return readNumber(text.toString(), base);
        value = value * quint64(base) + quint64(digit);
        // Testing after each digit keeps the 64-bit sum from wrapping, however long the text is.
        if (value > 0xffffffffull)
            return 0;
    }
    return text.isEmpty() ? 0 : quint32(value);
}

QString withKind(QChar kind, quint32 value, int base, int width)
{
    static const char digits[] = "0123456789abcdef";
    QString text(width + 1, Qt::Uninitialized);
    QChar* out = text.data();
    out[0] = kind;
    // Fills from the right, so unused places become zeros. Eight hexadecimal or ten decimal digits
    // hold any 32-bit value; a smaller width would drop the leading digits.
    for (int i = width; i >= 1; --i) {
        out[i] = QLatin1Char(digits[value % quint32(base)]);
        value /= quint32(base);
    }
    return text;
}

} // namespace

QString makeId(QChar kind, quint32 value)
{
    return withKind(kind, value, 16, 8);
}

QString storedIdToId(const QStringRef& stored)
{
    if (stored.size() >= 11)
        return makeId(stored.at(0).toLower(), readDigits(stored.right(10), 10));
    // A short text is taken as a number that lost its leading zeros: "5" becomes "00000000005",
    // which is kind 0 and value 5.
    const QString padded = stored.toString().rightJustified(11, QLatin1Char('0'));
    return makeId(padded.at(0), readDigits(padded.rightRef(10), 10));
}

QString storedIdToId(const QString& stored)
{
    return storedIdToId(QStringRef(&stored));
}

QString idToStoredId(const QString& id)
{
    const QChar kind = id.isEmpty() ? QLatin1Char('0') : id.at(0);
    return withKind(kind, idValue(id), 10, 10);
}

quint32 idValue(const QString& id)
{
    return readDigits(id.rightRef(8), 16);
}

int idKind(const QString& id)
{
    if (id.isEmpty())
        return 0;
    const int digit = hexDigit(id.at(0).unicode());
    return digit < 0 ? 0 : digit;
}
