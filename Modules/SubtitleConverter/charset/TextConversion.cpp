#include "TextConversion.h"

#include "utf.h"

#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

using namespace sc;

namespace {

bool IsUtf8Name(const char* name) { return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0; }

}  // namespace

size_t ValidUtf8Prefix(const char* text, size_t n)
{
    bool bBeyondAscii = false;
    return ValidUtf8Prefix(text, n, &bBeyondAscii);
}

size_t ValidUtf8Prefix(const char* text, size_t n, bool* pbBeyondAscii)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < n) {
        // Text is mostly ASCII with a letter beyond it every few words: an
        // eight-byte word tells at once how far the ASCII reaches.
        if (n - i >= 8) {
            uint64_t w;
            memcpy(&w, p + i, 8);
            const uint64_t high = w & 0x8080808080808080ULL;
            if (high == 0) {
                i += 8;
                continue;
            }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            i += static_cast<size_t>(__builtin_clzll(high)) >> 3;
#else
            i += static_cast<size_t>(__builtin_ctzll(high)) >> 3;
#endif
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            if (i + 2 > n || !IsUtf8Continuation(static_cast<char>(p[i + 1]))) return i;
            *pbBeyondAscii = true;
            i += 2;
            continue;
        }
        size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0;  // overlong
            else if (c == 0xED)
                hi = 0x9F;  // surrogates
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
        *pbBeyondAscii = true;
        i += len;
    }
    return i;
}

size_t ValidUtf8PrefixPlain(const char* text, size_t n, bool* pbBeyondAscii)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        // The length of the character c begins, and the range its second
        // byte must lie in; every later byte is a continuation byte.
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c < 0x80)
            len = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c == 0xE0)
            len = 3, lo = 0xA0;
        else if (c == 0xED)
            len = 3, hi = 0x9F;
        else if (c >= 0xE1 && c <= 0xEF)
            len = 3;
        else if (c == 0xF0)
            len = 4, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF7)
            len = 4;
        else
            return i;
        if (n - i < len) return i;
        if (len > 1 && (p[i + 1] < lo || p[i + 1] > hi)) return i;
        for (size_t k = 2; k < len; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return i;
        if (len > 1) *pbBeyondAscii = true;
        i += len;
    }
    return i;
}

size_t CUtf8Scan::PieceBoundary(const char* p, size_t n, size_t nominal)
{
    if (nominal >= n) return n;
    size_t at = nominal;
    while (at < n && at < nominal + 3 && IsUtf8Continuation(p[at])) ++at;
    return at;
}

CUtf8Scan::SPiece CUtf8Scan::ScanPiece(const char* p, size_t from, size_t to)
{
    SPiece piece;
    piece.nLength = to - from;
    piece.nValid = ValidUtf8Prefix(p + from, to - from, &piece.bBeyondAscii);
    return piece;
}

// Pieces cut at boundaries give the whole text's answer: where the text is
// well-formed up to a boundary, the boundary is where a character begins
// (a byte that is no continuation byte), so the scan of the whole text
// passes it as the next piece's scan begins there. Where a boundary is a
// continuation byte, the text is broken at or before it, and the first
// piece that is not well-formed whole ends the prefix where the whole
// scan would.
void CUtf8Scan::Join(const SPiece& piece)
{
    if (m_bStopped) return;
    m_nValid += piece.nValid;
    m_bBeyondAscii = m_bBeyondAscii || piece.bBeyondAscii;
    if (piece.nValid < piece.nLength) m_bStopped = true;
}

bool IsUtf8BeyondAscii(const char* text, size_t n, bool bMayBeCut)
{
    bool bBeyondAscii = false;
    const size_t valid = ValidUtf8Prefix(text, n, &bBeyondAscii);
    if (valid == n) return bBeyondAscii;
    const size_t cut = n - valid;
    if (!bMayBeCut || cut > 3) return false;
    // The bytes left over must begin a character that continuation bytes
    // would complete; the second byte after E0 must be A0 or more, after ED
    // below A0.
    unsigned char whole[4];
    memcpy(whole, text + valid, cut);
    for (size_t len = cut + 1; len <= 4; ++len) {
        whole[len - 1] = len == 2 ? (whole[0] == 0xED ? 0x80 : 0xA0) : 0x80;
        if (ValidUtf8Prefix(reinterpret_cast<const char*>(whole), len) == len) return true;
    }
    return false;
}

size_t DropNulBytes(char* p, size_t n)
{
    char* const end = p + n;
    char* out = static_cast<char*>(memchr(p, 0, n));
    if (out == nullptr) return n;
    for (char* in = out + 1; in < end;) {
        char* nul = static_cast<char*>(memchr(in, 0, static_cast<size_t>(end - in)));
        char* const runEnd = nul != nullptr ? nul : end;
        const size_t run = static_cast<size_t>(runEnd - in);
        memmove(out, in, run);
        out += run;
        if (nul == nullptr) break;
        in = nul + 1;
    }
    return static_cast<size_t>(out - p);
}

char* ConvertWholeText(CIconv& conv, const char* pszFrom, const char* pszTo, char* pIn, size_t nLen,
                       std::unique_ptr<char[]>* pArea, size_t* pnOutLeft, size_t* pnAreaSize,
                       const CUtf8Scan* pScan)
{
    size_t areaSize = 2 * nLen;
    if (pnAreaSize != nullptr) *pnAreaSize = areaSize;
    *pnOutLeft = areaSize;
    if (!conv.IsOpen()) return nullptr;
    if (IsUtf8Name(pszTo) && (IsUtf8Name(pszFrom) || strcasecmp(pszFrom, "ASCII") == 0)) {
        CUtf8Scan scan;
        if (pScan == nullptr) {
            scan.Scan(pIn, nLen);
            pScan = &scan;
        }
        if (pScan->Valid() != nLen) return nullptr;
        // ASCII is UTF-8 without its multi-byte forms.
        if (!IsUtf8Name(pszFrom) && pScan->BeyondAscii()) return nullptr;
        pIn[nLen] = 0;
        *pnOutLeft = areaSize - nLen;
        return pIn;
    }
    // One more byte than the conversion may write keeps the text terminated
    // even when the output fills the area.
    pArea->reset(new char[areaSize + 1]);
    char* in = pIn;
    size_t inLeft = nLen;
    char* out = pArea->get();
    for (;;) {
        const size_t converted = iconv(conv.Get(), &in, &inLeft, &out, pnOutLeft);
        if (converted == 0) break;
        // Text that grows more than twice (Thai letters take three bytes in
        // UTF-8) only needs a larger area; anything else, a count of
        // irreversible conversions included, is a failure.
        const size_t used = areaSize - *pnOutLeft;
        if (converted != static_cast<size_t>(-1) || errno != E2BIG || areaSize > SIZE_MAX / 2 - 1) {
            pArea->reset();
            return nullptr;
        }
        const size_t grown = 2 * areaSize;
        std::unique_ptr<char[]> larger(new char[grown + 1]);
        memcpy(larger.get(), pArea->get(), used);
        *pArea = std::move(larger);
        areaSize = grown;
        out = pArea->get() + used;
        *pnOutLeft = areaSize - used;
        if (pnAreaSize != nullptr) *pnAreaSize = areaSize;
    }
    *out = 0;
    return pArea->get();
}
