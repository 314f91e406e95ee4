/*
 * Keeps a text as one buffer pointer plus a packed word of length and width. The ConstString
 * readers return an empty text when the width does not match; the String overrides convert the
 * whole buffer first and then call those same readers. Assignment runs through resize, which
 * settles block size and width, before the characters and the length are written. A conversion,
 * assignment or resize can replace the block, so a pointer from text8 or text16 must not be kept
 * across one.
 */
#include "Strings.h"

#include "TextConversion.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace Brannik {

namespace {

// Readers hand out these two instead of null, so a caller can read up to the terminator without a
// null check.
const char Empty8[1] = {0};
const char16 Empty16[1] = {0};

int32 length8(const char* text)
{
    return text ? static_cast<int32>(std::strlen(text)) : 0;
}

int32 textLength(const char* text)
{
    return length8(text);
}

int32 textLength(const char16* text)
{
    return strlen16(text);
}

} // namespace

int32 strlen16(const char16* text)
{
    if (!text)
        return 0;
    int32 n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// ---------------------------------------------------------------------------
// ConstString

ConstString::ConstString(const char* text, int32 length)
{
    m_buffer8 = const_cast<char*>(text);
    // Null with an explicit length is stored as 0, so the view never claims characters without a
    // buffer.
    setLength(length < 0 ? length8(text) : (text ? length : 0));
}

ConstString::ConstString(const char16* text, int32 length)
{
    m_buffer16 = const_cast<char16*>(text);
    setWide(true);
    setLength(length < 0 ? strlen16(text) : (text ? length : 0));
}

int32 ConstString::length()
{
    return storedLength();
}

const char* ConstString::text8()
{
    return (!isWide() && m_buffer8) ? m_buffer8 : Empty8;
}

const char16* ConstString::text16()
{
    return (isWide() && m_buffer16) ? m_buffer16 : Empty16;
}

const char16* ConstString::text()
{
    return text16();
}

const void* ConstString::ptr()
{
    return m_buffer;
}

char ConstString::getChar8(int32 index)
{
    if (!inRange(index) || !m_buffer || isWide())
        return 0;
    return m_buffer8[index];
}

char16 ConstString::getChar16(int32 index)
{
    if (!inRange(index) || !m_buffer || !isWide())
        return 0;
    return m_buffer16[index];
}

int32 ConstString::readableLength() const
{
    const int32 length = storedLength();
    if (!m_buffer || m_blockBytes == UnknownBlock)
        return length;
    // With 10 8-bit characters the block is 11 bytes; after resize(4, false) it is 5 bytes while
    // the stored length is still 10, so this yields 5: four characters and the terminator.
    const std::size_t inBlock = m_blockBytes / (isWide() ? 2 : 1);
    return static_cast<std::size_t>(length) < inBlock ? length : static_cast<int32>(inBlock);
}

bool ConstString::isAsciiString() const
{
    if (!m_buffer)
        return true;
    const int32 n = readableLength();
    for (int32 i = 0; i < n; ++i) {
        const uint32 c = isWide() ? m_buffer16[i] : static_cast<unsigned char>(m_buffer8[i]);
        if (c >= 0x80)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// String

String::String(const char* text, int32 length, bool terminated)
{
    assign(text, length, terminated);
}

String::String(const char16* text, int32 length, bool terminated)
{
    // Set before assign because assign can return early, for example with a negative length and
    // terminated false, and the string must still count as 16-bit then.
    setWide(true);
    assign(text, length, terminated);
}

String::~String()
{
    std::free(m_buffer);
}

const char* String::text8()
{
    // If the conversion fails the string stays wide, and the base reader then returns the empty
    // text rather than misreading 16-bit data.
    if (isWide())
        toMultiByte(0);
    return ConstString::text8();
}

const char16* String::text16()
{
    if (!isWide())
        toWideString(0);
    return ConstString::text16();
}

char String::getChar8(int32 index)
{
    if (isWide())
        toMultiByte(0);
    return ConstString::getChar8(index);
}

char16 String::getChar16(int32 index)
{
    if (!isWide())
        toWideString(0);
    return ConstString::getChar16(index);
}

bool String::ownsPointer(const void* pointer) const
{
    if (!m_buffer || !pointer)
        return false;
    const char* begin = static_cast<const char*>(m_buffer);
    const std::size_t size = m_blockBytes;
    const char* p = static_cast<const char*>(pointer);
    return p >= begin && p < begin + size;
}

template <class Char> void String::assignText(const Char* text, int32 n, bool terminated)
{
    // Matches only the start of the buffer; a pointer further inside goes on to the copy made
    // below.
    if (text && text == m_buffer)
        return;
    if (terminated) {
        // For "abc", n = -1 and n = 5 both become 3, while n = 2 stays 2. With terminated false, n
        // is taken as given and the text is not measured.
        const int32 available = textLength(text);
        n = n < 0 ? available : (n < available ? n : available);
    } else if (n < 0) {
        return;
    }
    // Null with terminated false and a positive n would otherwise reach the memcpy; with 0 it
    // clears the string.
    if (!text)
        n = 0;
    // A text inside this string's own buffer would move with the resize:
    // copy it first.
    std::basic_string<Char> copy;
    if (ownsPointer(text)) {
        copy.assign(text, static_cast<std::size_t>(n));
        text = copy.c_str();
    }
    constexpr bool wide = sizeof(Char) == 2;
    if (!resize(n, wide))
        return;
    if (n > 0)
        std::memcpy(m_buffer, text, static_cast<std::size_t>(n) * sizeof(Char));
    setWide(wide);
    setLength(n);
}

void String::assign(const char* text, int32 n, bool terminated)
{
    assignText(text, n, terminated);
}

void String::assign(const char16* text, int32 n, bool terminated)
{
    assignText(text, n, terminated);
}

bool String::resize(int32 n, bool wide)
{
    if (n < 0)
        return false;
    // Even the terminator's place is given up here; the text readers cover the null buffer with
    // their shared empty text.
    if (n == 0) {
        std::free(m_buffer);
        m_buffer = nullptr;
        m_blockBytes = 0;
        setLength(0);
        setWide(wide);
        return true;
    }
    const std::size_t charSize = wide ? 2 : 1;
    const std::size_t newSize = (static_cast<std::size_t>(n) + 1) * charSize;
    if (!m_buffer) {
        void* fresh = std::malloc(newSize);
        if (!fresh)
            return false;
        m_buffer = fresh;
        m_blockBytes = newSize;
        if (wide) {
            m_buffer16[0] = 0;
            m_buffer16[n] = 0;
        } else {
            m_buffer8[0] = 0;
            m_buffer8[n] = 0;
        }
    } else {
        // The block's real size, not the one the length suggests: after a
        // shrink the length is stale, and trusting it would keep a block too
        // small for the characters about to be written.
        const std::size_t currentSize = m_blockBytes;
        // realloc keeps bytes, not characters, so a change of width here does not convert the
        // text. On failure it leaves the old block alone, which is why pointer and size are
        // updated only afterwards.
        if (currentSize != newSize) {
            void* grown = std::realloc(m_buffer, newSize);
            if (!grown)
                return false;
            m_buffer = grown;
            m_blockBytes = newSize;
            if (wide)
                m_buffer16[n] = 0;
            else
                m_buffer8[n] = 0;
        } else if (wide && !isWide()) {
            // The size already fits, but the old bytes are 8-bit text: "abc" takes 4 bytes, as
            // does one wide character with its terminator, and the c would fall inside that
            // terminator.
            m_buffer16[n] = 0;
        }
    }
    setWide(wide);
    return true;
}

void String::updateLength()
{
    setLength(isWide() ? strlen16(m_buffer16) : length8(m_buffer8));
}

// Takes ownership of a malloc block that ends in a terminator of the given width. The flag must be
// set before updateLength, which chooses its measuring function by it.
void String::adoptBuffer(void* buffer, std::size_t bytes, bool wide)
{
    std::free(m_buffer);
    m_buffer = buffer;
    m_blockBytes = bytes;
    setWide(wide);
    updateLength();
}

bool String::toWideString(uint32 codePage)
{
    if (isWide())
        return true;
    if (m_buffer && storedLength() != 0) {
        std::u16string converted;
        // Measures up to the first zero instead of using the stored length, so anything after an
        // embedded zero is dropped and adoptBuffer sets the shorter length.
        if (!TextConversion::toUtf16(codePage, m_buffer8, std::strlen(m_buffer8), converted))
            return false;
        const std::size_t bytes = (converted.size() + 1) * sizeof(char16);
        void* fresh = std::malloc(bytes);
        if (!fresh)
            return false;
        std::memcpy(fresh, converted.c_str(), bytes);
        adoptBuffer(fresh, bytes, true);
    }
    setWide(true);
    return true;
}

bool String::toMultiByte(uint32 codePage)
{
    if (isWide()) {
        if (m_buffer && storedLength() != 0) {
            std::string converted;
            if (!TextConversion::fromUtf16(codePage, m_buffer16, static_cast<std::size_t>(strlen16(m_buffer16)),
                                           converted))
                return false;
            void* fresh = std::malloc(converted.size() + 1);
            if (!fresh)
                return false;
            std::memcpy(fresh, converted.c_str(), converted.size() + 1);
            adoptBuffer(fresh, converted.size() + 1, false);
        }
        setWide(false);
        return true;
    }
    // 8-bit text is taken to be in code page 0 already.
    if (codePage == 0)
        return true;
    // Changing the code page of 8-bit text goes through 16-bit. The second call then finds a wide
    // string and takes the branch above, so the recursion ends there.
    if (!toWideString(0))
        return false;
    return toMultiByte(codePage);
}

// ---------------------------------------------------------------------------
// WideLiteralTable

WideLiteralTable& WideLiteralTable::instance()
{
    static WideLiteralTable table;
    return table;
}

// The key is the address, not the characters: equal literals at two addresses get two copies, and
// a buffer refilled with other text would still get its first copy.
const char16* WideLiteralTable::getString(const char* literal)
{
    if (!literal)
        return Empty16;
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = m_copies.find(literal);
    if (found != m_copies.end())
        return found->second;
    const std::size_t n = std::strlen(literal);
    auto* copy = static_cast<char16*>(std::malloc((n + 1) * sizeof(char16)));
    // The failure is not stored, so a later call for the same literal tries again.
    if (!copy)
        return Empty16;
    // Byte 0xE9 becomes -23 and then 0xFFE9, not 0x00E9; bytes below 0x80 keep their value.
    for (std::size_t i = 0; i < n; ++i)
        copy[i] = static_cast<char16>(static_cast<int16>(static_cast<int8>(literal[i])));
    copy[n] = 0;
    m_copies.emplace(literal, copy);
    return copy;
}

WideLiteralTable::~WideLiteralTable()
{
    for (auto& entry : m_copies)
        std::free(entry.second);
}

} // namespace Brannik
