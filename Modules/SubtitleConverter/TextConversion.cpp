#include "TextConversion.h"

#include <strings.h>

#include <cstdint>
#include <cstring>

namespace {

bool IsUtf8Name(const char* name) { return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0; }

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

size_t ValidUtf8Prefix(const char* text, size_t n)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < n) {
        // ASCII runs are the common case: take eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t word;
            memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ULL) != 0) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;       // overlong
            else if (c == 0xED) hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF7) {
            // The C library's converter takes every four-byte form, also
            // those past U+10FFFF; five- and six-byte forms it refuses.
            len = 4;
            if (c == 0xF0) lo = 0x90;  // overlong
        } else {
            return i;
        }
        if (i + len > n) return i;
        if (p[i + 1] < lo || p[i + 1] > hi) return i;
        for (size_t k = 2; k < len; ++k)
            if (!IsContinuation(p[i + k])) return i;
        i += len;
    }
    return i;
}

bool ConvertWholeText(CIconv& conv, const char* pszFrom, const char* pszTo, const char* pIn, size_t nLen,
                      char* pOut, size_t nOutCap, size_t* pnOutLeft)
{
    *pnOutLeft = nOutCap;
    if (!conv.IsOpen()) return false;
    if (IsUtf8Name(pszTo) && nLen <= nOutCap) {
        bool same = IsUtf8Name(pszFrom);
        if (!same && strcasecmp(pszFrom, "ASCII") == 0) {
            // ASCII is UTF-8 without its multi-byte forms.
            same = true;
            for (size_t i = 0; i < nLen && same; ++i) same = static_cast<unsigned char>(pIn[i]) < 0x80;
            if (!same) return false;
        }
        if (same) {
            if (ValidUtf8Prefix(pIn, nLen) != nLen) return false;
            memcpy(pOut, pIn, nLen);
            *pnOutLeft = nOutCap - nLen;
            return true;
        }
    }
    char* in = const_cast<char*>(pIn);
    size_t inLeft = nLen;
    char* out = pOut;
    const bool ok = iconv(conv.Get(), &in, &inLeft, &out, pnOutLeft) == 0;
    return ok;
}
