#pragma once

// File names as the file system holds them. A Linux file name is any
// sequence of bytes without '/' and NUL, and need not be valid UTF-8 (a
// name copied from an old Latin-1 disk, say). Qt turns names into text and
// back through the locale's text codec (QFile::decodeName and encodeName,
// also for the command line, folder listings and every open), and its UTF-8
// codec replaces each byte that is not valid UTF-8 with U+FFFD: such a file
// could then be listed but never opened, as the name Qt opens is another.
//
// Where the locale's text is UTF-8, keepFileNamesByteExact() puts a codec in
// its place that decodes valid UTF-8 as Qt's does and each byte outside a
// valid UTF-8 sequence as the lone code unit U+DC00 + byte (U+DC80 to
// U+DCFF, which valid UTF-8 never yields), and encodes those units back into
// their bytes. Every name then comes back byte for byte. A locale with a
// one-byte character set keeps its codec, which is byte for byte already.

namespace platform {

// Call it first thing in main, before anything decodes a name or the
// command line; it lasts for the process. Calling it again changes nothing.
void keepFileNamesByteExact();

} // namespace platform
