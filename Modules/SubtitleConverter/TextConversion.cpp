#include "TextConversion.h"

#include "utf.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace {

bool IsUtf8Name(const char* name) { return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0; }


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
            if (!IsUtf8Continuation(static_cast<char>(p[i + k]))) return i;
        i += len;
    }
    return i;
}

char* ConvertWholeText(CIconv& conv, const char* pszFrom, const char* pszTo, char* pIn, size_t nLen,
                       std::unique_ptr<char[]>* pArea, size_t* pnOutLeft)
{
    const size_t outSize = 2 * nLen;
    *pnOutLeft = outSize;
    if (!conv.IsOpen()) return nullptr;
    if (IsUtf8Name(pszTo) && (IsUtf8Name(pszFrom) || strcasecmp(pszFrom, "ASCII") == 0)) {
        if (!IsUtf8Name(pszFrom)) {
            // ASCII is UTF-8 without its multi-byte forms.
            for (size_t i = 0; i < nLen; ++i)
                if (static_cast<unsigned char>(pIn[i]) >= 0x80) return nullptr;
        }
        if (ValidUtf8Prefix(pIn, nLen) != nLen) return nullptr;
        pIn[nLen] = 0;
        *pnOutLeft = outSize - nLen;
        return pIn;
    }
    // One more byte than the conversion may write keeps the text terminated
    // even when the output fills the area.
    pArea->reset(new char[outSize + 1]);
    char* in = pIn;
    size_t inLeft = nLen;
    char* out = pArea->get();
    if (iconv(conv.Get(), &in, &inLeft, &out, pnOutLeft) != 0) {
        pArea->reset();
        return nullptr;
    }
    *out = 0;
    return pArea->get();
}
