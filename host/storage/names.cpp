/*
 * Compares, converts and checks UTF-16 names with fixed rules, so results do not depend on the
 * host's locale. Equality goes through NameCompare, which folds both sides with NameUpper one code
 * unit at a time. The conversions map one byte to one code unit, so kNameMax bounds both forms
 * alike, and a failed conversion leaves an empty output.
 */
#include "host/storage/names.h"

#include <cstdint>

namespace hs_storage {

namespace {

// Windows-1252 bytes 0x80-0x9F. The five bytes the code page leaves
// undefined map to the C1 controls of the same value, as the system's own
// conversion does, so every byte has a UTF-16 form and back.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t FromCp1252(unsigned char b) {
    if (b >= 0x80 && b < 0xA0) return kCp1252High[b - 0x80];
    return b;
}

// 0 when the code unit has no Windows-1252 form.
unsigned char ToCp1252(char16_t c) {
    // Units 0x80-0x9F must go through the table: 0x81 is found there, but 0x80 is not and gives 0,
    // since byte 0x80 belongs to 0x20AC.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == c) return static_cast<unsigned char>(0x80 + i);
    }
    return 0;
}

}  // namespace

// One unit in, one unit out, so folding never changes a length. Units outside the ranges below,
// surrogates included, come back as they are.
char16_t NameUpper(char16_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 0x20) : c;
    if (c < 0x100) {
        // The capitals of these two lie outside Latin-1, so they must be caught before the 0x20
        // step.
        if (c == 0xB5) return 0x039C;
        if (c == 0xFF) return 0x0178;
        // 0xF7 is the division sign, not a letter; the step would turn it into the multiplication
        // sign 0xD7.
        if (c >= 0xE0 && c != 0xF7) return static_cast<char16_t>(c - 0x20);
        return c;
    }
    if (c < 0x180) {
        // Latin Extended-A: pairs of capital and small letters.
        if (c == 0x0131) return 'I';
        if (c == 0x017F) return 'S';
        // Here capitals are even, so clearing the low bit folds the pair: 0x0101 gives 0x0100.
        if ((c >= 0x0100 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177)) {
            return static_cast<char16_t>(c & ~1u);
        }
        // Here capitals are odd, so even units step down: 0x013A gives 0x0139. 0x0138, 0x0149 and
        // 0x0178 are in neither group and stay.
        if ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E)) {
            return (c & 1u) ? c : static_cast<char16_t>(c - 1);
        }
        return c;
    }
    if (c == 0x0192) return 0x0191;
    // Greek.
    if (c == 0x03AC) return 0x0386;
    if (c >= 0x03AD && c <= 0x03AF) return static_cast<char16_t>(c - 0x25);
    // Final sigma shares its capital with 0x03C3. It must come before the range below, which would
    // give 0x03A2.
    if (c == 0x03C2) return 0x03A3;
    if (c >= 0x03B1 && c <= 0x03CB) return static_cast<char16_t>(c - 0x20);
    if (c == 0x03CC) return 0x038C;
    if (c == 0x03CD || c == 0x03CE) return static_cast<char16_t>(c - 0x3F);
    // Cyrillic.
    if (c >= 0x0430 && c <= 0x044F) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x0450 && c <= 0x045F) return static_cast<char16_t>(c - 0x50);
    return c;
}

int NameCompare(const std::u16string& a, const std::u16string& b) {
    // Length decides first, so "b" sorts before "aa". This is not dictionary order, and data
    // sorted with it must be searched with it.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t ua = NameUpper(a[i]);
        char16_t ub = NameUpper(b[i]);
        if (ua != ub) return ua < ub ? -1 : 1;
    }
    return 0;
}

bool NameEquals(const std::u16string& a, const std::u16string& b) { return NameCompare(a, b) == 0; }

bool NameFromCp1252(const char* text, std::u16string* out) {
    out->clear();
    if (text == nullptr) return false;
    for (const char* p = text; *p != 0; ++p) {
        // Checked before adding, so a text of exactly kNameMax bytes passes and one more byte
        // fails.
        if (out->size() == kNameMax) {
            out->clear();
            return false;
        }
        // char may be signed, and the cast keeps bytes from 0x80 up from turning negative.
        out->push_back(FromCp1252(static_cast<unsigned char>(*p)));
    }
    return !out->empty();
}

// out needs room for kNameMax + 1 bytes. An empty name succeeds here, while NameFromCp1252 returns
// false for an empty text.
bool NameToCp1252(const std::u16string& name, char* out) {
    out[0] = 0;
    if (name.size() > kNameMax) return false;
    size_t n = 0;
    for (char16_t c : name) {
        unsigned char b = ToCp1252(c);
        // This also refuses a zero unit inside the name, which would end the C string early.
        if (b == 0) {
            out[0] = 0;
            return false;
        }
        out[n++] = static_cast<char>(b);
    }
    out[n] = 0;
    return true;
}

// The conversions do not call this, so a name that converts may still hold a separator and needs
// its own check.
bool NameIsValid(const std::u16string& name) {
    if (name.empty() || name.size() > kNameMax) return false;
    for (char16_t c : name) {
        if (c == 0 || c == u'/' || c == u'\\' || c == u':' || c == u'!') return false;
    }
    return true;
}

}  // namespace hs_storage
