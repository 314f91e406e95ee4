#include "platform/system/FileNames.h"

#include <QTextCodec>

namespace platform {

namespace {

// The IANA number of UTF-8.
constexpr int Utf8Mib = 106;
// A byte outside valid UTF-8 is kept as this plus the byte.
constexpr ushort EscapeBase = 0xDC00;
constexpr uchar Unencodable = '?';

bool isContinuation(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence a lead byte opens, and the range
// its second byte must lie in (which rules out overlong forms, surrogates
// and code points beyond U+10FFFF); 0 for a byte that opens none.
int sequenceLength(uchar lead, uchar* secondLow, uchar* secondHigh)
{
    *secondLow = 0x80;
    *secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (lead == 0xE0)
            *secondLow = 0xA0;
        else if (lead == 0xED)
            *secondHigh = 0x9F;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (lead == 0xF0)
            *secondLow = 0x90;
        else if (lead == 0xF4)
            *secondHigh = 0x8F;
        return 4;
    }
    return 0;
}

// How many of the `available` bytes at `bytes` form a valid sequence so
// far: the whole sequence's length when complete, fewer when the bytes end
// inside a sequence that is valid up to there, 0 when the first byte opens
// no valid sequence.
int validPrefix(const uchar* bytes, int available, int* length)
{
    uchar low = 0;
    uchar high = 0;
    *length = sequenceLength(bytes[0], &low, &high);
    if (*length == 0)
        return 0;
    int valid = 1;
    for (; valid < *length && valid < available; ++valid) {
        const uchar byte = bytes[valid];
        if (valid == 1 ? byte < low || byte > high : !isContinuation(byte))
            return 0;
    }
    return valid;
}

uint codePoint(const uchar* bytes, int length)
{
    uint value = bytes[0] & (0x7F >> length);
    for (int i = 1; i < length; ++i)
        value = (value << 6) | (bytes[i] & 0x3F);
    return value;
}

void appendCodePoint(QString* text, uint value)
{
    if (QChar::requiresSurrogates(value)) {
        text->append(QChar(QChar::highSurrogate(value)));
        text->append(QChar(QChar::lowSurrogate(value)));
    } else {
        text->append(QChar(ushort(value)));
    }
}

void appendUtf8(QByteArray* bytes, uint value)
{
    if (value < 0x80) {
        bytes->append(char(value));
    } else if (value < 0x800) {
        bytes->append(char(0xC0 | (value >> 6)));
        bytes->append(char(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        bytes->append(char(0xE0 | (value >> 12)));
        bytes->append(char(0x80 | ((value >> 6) & 0x3F)));
        bytes->append(char(0x80 | (value & 0x3F)));
    } else {
        bytes->append(char(0xF0 | (value >> 18)));
        bytes->append(char(0x80 | ((value >> 12) & 0x3F)));
        bytes->append(char(0x80 | ((value >> 6) & 0x3F)));
        bytes->append(char(0x80 | (value & 0x3F)));
    }
}

bool isEscape(ushort unit)
{
    return unit >= EscapeBase + 0x80 && unit <= EscapeBase + 0xFF;
}

// UTF-8 that keeps every byte. Decoding takes every piece as whole: a
// sequence cut by the end of a piece reads as the units of its bytes (which
// still give the same bytes back), and the state never holds bytes back,
// as Qt lists only the names whose decoding leaves nothing held back or
// invalid. Encoding carries a high surrogate that ends a piece over to the
// next one.
class ByteExactUtf8Codec : public QTextCodec {
public:
    QByteArray name() const override { return QByteArrayLiteral("UTF-8 (byte exact)"); }
    // Not UTF-8's own number, so that a look-up of UTF-8 by number still
    // finds Qt's codec.
    int mibEnum() const override { return -Utf8Mib; }

protected:
    QString convertToUnicode(const char* input, int length, ConverterState*) const override
    {
        const auto* bytes = reinterpret_cast<const uchar*>(input);
        QString text;
        text.reserve(length);
        int at = 0;
        while (at < length) {
            const uchar byte = bytes[at];
            if (byte < 0x80) {
                text.append(QChar(byte));
                ++at;
                continue;
            }
            int sequence = 0;
            const int valid = validPrefix(bytes + at, length - at, &sequence);
            if (valid > 0 && valid == sequence) {
                appendCodePoint(&text, codePoint(bytes + at, sequence));
                at += sequence;
                continue;
            }
            text.append(QChar(ushort(EscapeBase + byte)));
            ++at;
        }
        return text;
    }

    QByteArray convertFromUnicode(const QChar* input, int length, ConverterState* state) const override
    {
        QByteArray bytes;
        bytes.reserve(length * 3);
        auto unencodable = [&] {
            bytes.append(char(state && (state->flags & ConvertInvalidToNull) ? 0 : Unencodable));
            if (state)
                ++state->invalidChars;
        };
        // A high surrogate waits for the low one that follows, also when it
        // ended the last piece.
        ushort high = 0;
        if (state && state->remainingChars > 0) {
            high = ushort(state->state_data[0]);
            state->remainingChars = 0;
        }
        int at = 0;
        for (;;) {
            if (high) {
                if (at == length) {
                    if (state) {
                        state->state_data[0] = high;
                        state->remainingChars = 1;
                    } else {
                        unencodable();
                    }
                    break;
                }
                const ushort low = input[at].unicode();
                if (QChar::isLowSurrogate(low)) {
                    ++at;
                    appendUtf8(&bytes, QChar::surrogateToUcs4(high, low));
                } else {
                    unencodable();
                }
                high = 0;
                continue;
            }
            if (at == length)
                break;
            const ushort unit = input[at++].unicode();
            if (QChar::isHighSurrogate(unit))
                high = unit;
            else if (isEscape(unit))
                bytes.append(char(unit - EscapeBase));
            else if (QChar::isSurrogate(unit))
                unencodable();
            else
                appendUtf8(&bytes, unit);
        }
        return bytes;
    }
};

} // namespace

void keepFileNamesByteExact()
{
    static QTextCodec* installed = nullptr;
    if (installed)
        return;
    QTextCodec* current = QTextCodec::codecForLocale();
    if (!current || current->mibEnum() != Utf8Mib)
        return;
    // Qt owns every codec made: it is never deleted.
    installed = new ByteExactUtf8Codec;
    QTextCodec::setCodecForLocale(installed);
}

} // namespace platform
