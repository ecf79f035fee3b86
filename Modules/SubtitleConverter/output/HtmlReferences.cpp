#include "HtmlReferences.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "utf.h"

using namespace sc;

namespace {

struct CNamedReference {
    const char* pszName;
    const char* pszText;
};

const CNamedReference kNamed[] = {
#include "HtmlReferences.inc"
};

// The longest name HTML defines has 31 characters; a longer run of letters
// and digits cannot be one.
constexpr size_t kLongestName = 31;

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsNameChar(char c) { return IsAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

const CNamedReference* FindNamed(std::string_view name)
{
    const CNamedReference* end = std::end(kNamed);
    const CNamedReference* it =
        std::lower_bound(std::begin(kNamed), end, name, [](const CNamedReference& ref, std::string_view key) {
            return std::string_view(ref.pszName) < key;
        });
    return it != end && std::string_view(it->pszName) == name ? it : nullptr;
}

// HTML reads these code points of a numeric reference as the letters
// windows-1252 has at those bytes; 0 marks the five bytes it leaves alone.
const uint16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

size_t HtmlReferenceLength(const char* p)
{
    if (p == nullptr || p[0] != '&') return 0;
    const char* q = p + 1;
    if (*q == '#') {
        ++q;
        const bool hex = *q == 'x' || *q == 'X';
        if (hex) ++q;
        const char* digits = q;
        while (hex ? IsHexDigit(*q) : IsAsciiDigit(*q)) ++q;
        return q > digits && *q == ';' ? static_cast<size_t>(q + 1 - p) : 0;
    }
    const char* name = q;
    while (IsNameChar(*q) && static_cast<size_t>(q - name) <= kLongestName) ++q;
    if (*q != ';' || q == name) return 0;
    return FindNamed(std::string_view(name, static_cast<size_t>(q - name))) != nullptr
               ? static_cast<size_t>(q + 1 - p)
               : 0;
}

namespace {

// The text of the reference of n bytes at p, as HtmlReferenceLength found it.
std::string ReferenceText(const char* p, size_t n)
{
    if (p[1] != '#') return FindNamed(std::string_view(p + 1, n - 2))->pszText;
    const bool hex = p[2] == 'x' || p[2] == 'X';
    uint32_t code = 0;
    bool tooLarge = false;
    for (size_t i = hex ? 3 : 2; i + 1 < n; ++i) {
        const char c = p[i];
        const uint32_t digit =
            IsAsciiDigit(c) ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
        code = code * (hex ? 16 : 10) + digit;
        // Any value past the last code point reads as U+FFFD; stop before
        // the sum could overflow.
        if (code > 0x10FFFF) tooLarge = true;
        if (tooLarge) code = 0x110000;
    }
    if (tooLarge || code == 0 || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code >= 0x80 && code <= 0x9F && kWindows1252[code - 0x80] != 0) code = kWindows1252[code - 0x80];
    char utf8[4];
    return std::string(utf8, Utf8Encode(code, utf8));
}

}  // namespace

std::string DecodeHtmlReferences(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = text[i] == '&' ? HtmlReferenceLength(text.c_str() + i) : 0;
        if (n > 0) {
            out += ReferenceText(text.c_str() + i, n);
            i += n;
        } else {
            out += text[i++];
        }
    }
    return out;
}
