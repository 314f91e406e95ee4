#pragma once

// The extension's strings: ConstString, a view of an 8-bit or 16-bit text;
// String, an owning string that converts itself between the two widths on
// demand; the 16-bit length function; and WideLiteralTable, a process-wide
// cache of 16-bit copies of 8-bit literals.
//
// 8-bit text is in code page 0 (Windows-1252, see TextConversion.h) unless it
// is converted explicitly, e.g. to UTF-8 (65001).

#include "extension/interfaces/BrannikTypes.h"

#include <cstddef>

#include <mutex>
#include <unordered_map>

namespace Brannik {

// Number of characters before the first 0; 0 for null.
int32 strlen16(const char16* text);

class ConstString {
public:
    // A view of an 8-bit or 16-bit text; a negative length measures it up to
    // its terminator. Null gives an empty view.
    explicit ConstString(const char* text, int32 length = -1);
    explicit ConstString(const char16* text, int32 length = -1);
    virtual ~ConstString() = default;

    ConstString(const ConstString&) = delete;
    ConstString& operator=(const ConstString&) = delete;

    virtual int32 length();
    // The text as 8-bit text when it is 8-bit and has a buffer; else "".
    virtual const char* text8();
    // The text as 16-bit text when it is wide and has a buffer; else a
    // process-wide empty 16-bit text.
    virtual const char16* text16();
    // text16 through its virtual slot, so a String converts first.
    virtual const char16* text();
    // The raw buffer (may be null).
    virtual const void* ptr();
    // The character at index; 0 when index is out of range, there is no
    // buffer, or the text has the other width.
    virtual char getChar8(int32 index);
    virtual char16 getChar16(int32 index);

    bool isWide() const { return (m_word & WideFlag) != 0; }
    // True when every character (of either width) is below 0x80; true for an
    // empty text.
    bool isAsciiString() const;

protected:
    ConstString() = default;

    static constexpr uint32 LengthMask = 0x3FFFFFFF;
    static constexpr uint32 WideFlag = 0x40000000;

    int32 storedLength() const { return static_cast<int32>(m_word & LengthMask); }
    void setLength(int32 length) { m_word = (m_word & ~LengthMask) | (static_cast<uint32>(length) & LengthMask); }
    void setWide(bool wide) { m_word = wide ? (m_word | WideFlag) : (m_word & ~WideFlag); }
    bool inRange(int32 index) const { return index >= 0 && index < readableLength(); }
    // The characters a reader may look at: the length, but never more than
    // the allocated block holds (a String shortened by resize keeps its old
    // length until assign or updateLength sets it).
    int32 readableLength() const;

    union {
        void* m_buffer = nullptr;
        char* m_buffer8;
        char16* m_buffer16;
    };
    // Bits 0..29 the length in characters, bit 30 the wide flag, bit 31 unused.
    uint32 m_word = 0;
    // Size in bytes of the block behind the buffer when this object knows it
    // (a String's own block); UnknownBlock for a view of someone's text.
    static constexpr std::size_t UnknownBlock = static_cast<std::size_t>(-1);
    std::size_t m_blockBytes = UnknownBlock;
};

// An owning string whose buffer (C heap) always holds length characters plus
// one terminator of its width. Asking it for the other width converts the
// string itself (with code page 0) until the next conversion.
class String : public ConstString {
public:
    String() = default;
    explicit String(const char* text, int32 length = -1, bool terminated = true);
    explicit String(const char16* text, int32 length = -1, bool terminated = true);
    ~String() override;

    const char* text8() override;
    const char16* text16() override;
    char getChar8(int32 index) override;
    char16 getChar16(int32 index) override;

    // Takes n characters of text (n negative: the whole terminated text; with
    // terminated set, at most the text's length). The string's own buffer,
    // and a failed allocation, leave the string as it was.
    void assign(const char* text, int32 n = -1, bool terminated = true);
    void assign(const char16* text, int32 n = -1, bool terminated = true);

    // Makes the buffer hold n + 1 characters of the given width; n = 0 frees
    // it. Sets the wide flag but not the length (shrinking leaves the old
    // length, but no reader goes past the block). False on allocation
    // failure, with the old buffer kept.
    bool resize(int32 n, bool wide);
    // Recomputes the length from the terminator.
    void updateLength();

    // Converts the string in place. False, with the string unchanged, when
    // the text is invalid in the code page or the code page is unknown.
    bool toWideString(uint32 codePage = 0);
    bool toMultiByte(uint32 codePage = 0);

private:
    template <class Char> void assignText(const Char* text, int32 n, bool terminated);
    bool ownsPointer(const void* pointer) const;
    void adoptBuffer(void* buffer, std::size_t bytes, bool wide);
};

// Process-wide cache that maps the address of an 8-bit literal to a 16-bit
// copy of it, made once (each byte widened by sign extension) and kept until
// the module is unloaded. Safe to use from several threads.
class WideLiteralTable {
public:
    static WideLiteralTable& instance();
    const char16* getString(const char* literal);
    ~WideLiteralTable();

private:
    WideLiteralTable() = default;
    std::mutex m_mutex;
    std::unordered_map<const char*, char16*> m_copies;
};

} // namespace Brannik
