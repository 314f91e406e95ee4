#pragma once

// Case changes of plain ASCII letters in 8-bit texts, leaving every other
// byte as it is, as the Windows functions compare names.

#include <QByteArray>

namespace platform {

inline QByteArray asciiLower(QByteArray text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

inline QByteArray asciiUpper(QByteArray text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return text;
}

} // namespace platform
