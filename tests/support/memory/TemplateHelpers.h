#pragma once
// Whole templates in and out of the memory API, random templates the
// keyboard can hold, and a readable form for comparisons. Free of any test
// framework: the protocol benchmark uses them too.

#include "memory/RemoteMemAPI.h"
#include "memory/TemplateRecord.h"

#include <random>
#include <string>

namespace prototest {

// The template at (area, index) as the memory API gives it, field by field.
TemplateRecord readTemplate(RemoteMemAPI& api, int area, int index);
// Writes every field of the record through the memory API.
void writeTemplate(RemoteMemAPI& api, int area, int index, const TemplateRecord& record);

// A template whose texts fit the keyboard's fields and use every byte value
// a keyboard's text can hold (0x01..0x7F, control characters included),
// with no trailing spaces (the keyboard pads its fields with spaces, so
// they would not come back) and never white space only;
// random control type, control-change numbers and display formats; remote
// parameter ids of a kind digit and up to 8 lower-case hexadecimal digits.
TemplateRecord randomTemplate(std::mt19937& random);

// "name|instrument|type|display,cc,format,remote;..." for failure messages.
std::string describe(const TemplateRecord& record);

// Fills areas 0 and 1 with random templates and area 0's current template
// number with a random one; returns nothing, the caller reads what it needs.
void fillEditAndStoredAreas(RemoteMemAPI& api, std::mt19937& random);

} // namespace prototest
