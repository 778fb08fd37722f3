// Element names of compound files: UTF-16 on disk, 8-bit Windows-1252 in
// the game. Internal to host/storage.
#pragma once

#include <string>

namespace hs_storage {

// Longest element name in UTF-16 units, without the terminating zero.
constexpr size_t kNameMax = 31;

// The upper-case form the format compares names by (simple case mapping;
// code units without one are returned as they are).
char16_t NameUpper(char16_t c);

// The order of siblings in a directory tree: shorter names first, names of
// one length by their upper-cased code units.
int NameCompare(const std::u16string& a, const std::u16string& b);
bool NameEquals(const std::u16string& a, const std::u16string& b);

// Zero-terminated Windows-1252 text to UTF-16. False when the text is empty
// or longer than kNameMax.
bool NameFromCp1252(const char* text, std::u16string* out);

// UTF-16 to zero-terminated Windows-1252 in out (kNameMax + 1 bytes). False,
// with out emptied, when a code unit has no Windows-1252 form or the name is
// too long.
bool NameToCp1252(const std::u16string& name, char* out);

// True when the name may be given to a new element: 1 to kNameMax units,
// none of them zero, '/', '\', ':' or '!'.
bool NameIsValid(const std::u16string& name);

}  // namespace hs_storage
