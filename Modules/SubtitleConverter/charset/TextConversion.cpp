#include "TextConversion.h"

#include "utf.h"

#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace sc;

namespace {

bool IsUtf8Name(const char* name) { return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0; }

// ValidUtf8Prefix a word at a time: ASCII is stepped over eight bytes at a
// time.
size_t PrefixByWords(const unsigned char* p, size_t n, bool* pbBeyondAscii)
{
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

// The block scanners below check kBlock bytes at a time and stop at the
// first block that holds an error, or where less than a block is left;
// then PrefixAfterBlocks finds where exactly the prefix ends, with the word
// scan from the last character that begins before that block.
constexpr size_t kBlock = kUtf8ScanBlock;

#if defined(__x86_64__)

// The bytes [0, at) passed the block check: they are well-formed, but for
// a last character that at may cut. hiBefore tells whether [0, before) has
// a byte beyond ASCII, before being at most kBlock below at.
size_t PrefixAfterBlocks(const unsigned char* p, size_t n, size_t at, size_t before, bool hiBefore,
                         bool* pbBeyondAscii)
{
    // The last character that begins in the three bytes before at: it may
    // be cut by at, so the word scan takes it again (a character of the
    // bytes' last three that has no beginning there began at at - 4 or
    // before, and is a four-byte one that ends at at).
    size_t from = at;
    for (size_t k = 1; k <= 3 && k <= at; ++k)
        if (!IsUtf8Continuation(static_cast<char>(p[at - k]))) {
            from = at - k;
            break;
        }
    bool hi = hiBefore;
    for (size_t k = before; k < from && !hi; ++k) hi = p[k] >= 0x80;
    if (hi) *pbBeyondAscii = true;
    return from + PrefixByWords(p + from, n - from, pbBeyondAscii);
}

// The block check of Keiser and Lemire ("Validating UTF-8 in less than one
// instruction per byte", 2021): each byte with the one before it, looked up
// by nibbles in three tables whose AND is not zero where the pair is wrong,
// and the third and fourth bytes of a character by a comparison. The tables
// follow the C library's converter rather than Unicode: four-byte forms up
// to F7 BF BF BF are taken, F8 and beyond begin nothing.
constexpr unsigned char kTooShort = 1 << 0;   // a lead byte followed by no continuation byte
constexpr unsigned char kTooLong = 1 << 1;    // a continuation byte after ASCII
constexpr unsigned char kOverlong3 = 1 << 2;  // E0 80..9F
constexpr unsigned char kTooLarge = 1 << 3;   // F8..FF, followed by a continuation byte
constexpr unsigned char kSurrogate = 1 << 4;  // ED A0..BF
constexpr unsigned char kOverlong2 = 1 << 5;  // C0, C1
constexpr unsigned char kOverlong4 = 1 << 6;  // F0 80..8F
constexpr unsigned char kTwoConts = 1 << 7;   // a continuation byte after one (right for a third or fourth byte)
constexpr unsigned char kCarry = kTooShort | kTooLong | kTwoConts;

// clang-format off
// By the high nibble of the byte before.
alignas(16) constexpr unsigned char kByte1High[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,  // 0_______ ASCII
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,                                      // 10______
    kTooShort | kOverlong2,                                                          // 1100____
    kTooShort,                                                                       // 1101____
    kTooShort | kOverlong3 | kSurrogate,                                             // 1110____
    kTooShort | kTooLarge | kOverlong4};                                             // 1111____
// By the low nibble of the byte before.
alignas(16) constexpr unsigned char kByte1Low[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,  // ____0000
    kCarry | kOverlong2,                            // ____0001
    kCarry, kCarry, kCarry, kCarry, kCarry, kCarry, // ____0010 to ____0111
    kCarry | kTooLarge, kCarry | kTooLarge, kCarry | kTooLarge, kCarry | kTooLarge, kCarry | kTooLarge,
    kCarry | kTooLarge | kSurrogate,                // ____1101
    kCarry | kTooLarge, kCarry | kTooLarge};
// By the high nibble of the byte itself.
alignas(16) constexpr unsigned char kByte2High[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,  // 0_______ ASCII
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge | kOverlong4,                 // 1000____
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,                              // 1001____
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                              // 1010____
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                              // 1011____
    kTooShort, kTooShort, kTooShort, kTooShort};                                             // 11______
// clang-format on
// The most the last bytes of a block may be for no character to be cut
// there: below a lead byte in the last, below a lead of three or four
// bytes in the last but one, below a lead of four in the last but two.
alignas(32) constexpr unsigned char kMostAtEnd[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF};

__attribute__((target("ssse3"))) inline __m128i Load16(const unsigned char* table)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(table));
}

__attribute__((target("avx2"))) inline __m256i Load16Twice(const unsigned char* table)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

// The 16 bytes of in, with prev the 16 before them: not zero where a byte
// is wrong after those before it (a character cut at the end is not).
__attribute__((target("ssse3"))) inline __m128i BlockErrors16(__m128i in, __m128i prev)
{
    const __m128i byte1High = Load16(kByte1High);
    const __m128i byte1Low = Load16(kByte1Low);
    const __m128i byte2High = Load16(kByte2High);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i prev1 = _mm_alignr_epi8(in, prev, 15);
    const __m128i prev2 = _mm_alignr_epi8(in, prev, 14);
    const __m128i prev3 = _mm_alignr_epi8(in, prev, 13);
    const __m128i pairs =
        _mm_and_si128(_mm_and_si128(_mm_shuffle_epi8(byte1High, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble)),
                                    _mm_shuffle_epi8(byte1Low, _mm_and_si128(prev1, nibble))),
                      _mm_shuffle_epi8(byte2High, _mm_and_si128(_mm_srli_epi16(in, 4), nibble)));
    // A third byte (two after E0..FF) or a fourth (three after F0..FF) must
    // be a continuation byte after one, and only those may be.
    const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m128i must = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
    return _mm_xor_si128(pairs, must);
}

__attribute__((target("avx2"))) inline __m256i BlockErrors32(__m256i in, __m256i prev)
{
    const __m256i byte1High = Load16Twice(kByte1High);
    const __m256i byte1Low = Load16Twice(kByte1Low);
    const __m256i byte2High = Load16Twice(kByte2High);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    // The 32 bytes before in's, one, two and three bytes back.
    const __m256i before = _mm256_permute2x128_si256(prev, in, 0x21);
    const __m256i prev1 = _mm256_alignr_epi8(in, before, 15);
    const __m256i prev2 = _mm256_alignr_epi8(in, before, 14);
    const __m256i prev3 = _mm256_alignr_epi8(in, before, 13);
    const __m256i pairs = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(byte1High, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
                         _mm256_shuffle_epi8(byte1Low, _mm256_and_si256(prev1, nibble))),
        _mm256_shuffle_epi8(byte2High, _mm256_and_si256(_mm256_srli_epi16(in, 4), nibble)));
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i must =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(pairs, must);
}

// Not zero where the last bytes of in begin a character that they cut: a
// block of ASCII after them is wrong.
__attribute__((target("ssse3"))) inline __m128i CutAtEnd16(__m128i in)
{
    return _mm_subs_epu8(in, _mm_load_si128(reinterpret_cast<const __m128i*>(kMostAtEnd + 16)));
}

__attribute__((target("avx2"))) inline __m256i CutAtEnd32(__m256i in)
{
    return _mm256_subs_epu8(in, _mm256_load_si256(reinterpret_cast<const __m256i*>(kMostAtEnd)));
}

__attribute__((target("ssse3"))) size_t PrefixBySsse3(const unsigned char* p, size_t n, bool* pbBeyondAscii,
                                                      size_t* pnBlocks)
{
    __m128i prev = _mm_setzero_si128();
    __m128i cut = _mm_setzero_si128();
    size_t at = 0, before = 0;
    bool hiBefore = false, hiLast = false;
    while (n - at >= kBlock) {
        const __m128i* q = reinterpret_cast<const __m128i*>(p + at);
        __m128i in[8];
        __m128i any = _mm_setzero_si128();
        for (int k = 0; k < 8; ++k) {
            in[k] = _mm_loadu_si128(q + k);
            any = _mm_or_si128(any, in[k]);
        }
        const bool hi = _mm_movemask_epi8(any) != 0;
        __m128i errors = cut;
        if (hi) {
            errors = BlockErrors16(in[0], prev);
            for (int k = 1; k < 8; ++k) errors = _mm_or_si128(errors, BlockErrors16(in[k], in[k - 1]));
            cut = CutAtEnd16(in[7]);
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(errors, _mm_setzero_si128())) != 0xFFFF) break;
        prev = in[7];
        hiBefore = hiBefore || hiLast;
        hiLast = hi;
        before = at;
        at += kBlock;
    }
    if (pnBlocks != nullptr) *pnBlocks = at;
    return PrefixAfterBlocks(p, n, at, before, hiBefore, pbBeyondAscii);
}

__attribute__((target("avx2"))) size_t PrefixByAvx2(const unsigned char* p, size_t n, bool* pbBeyondAscii,
                                                    size_t* pnBlocks)
{
    __m256i prev = _mm256_setzero_si256();
    __m256i cut = _mm256_setzero_si256();
    size_t at = 0, before = 0;
    bool hiBefore = false, hiLast = false;
    while (n - at >= kBlock) {
        const __m256i* q = reinterpret_cast<const __m256i*>(p + at);
        const __m256i a = _mm256_loadu_si256(q), b = _mm256_loadu_si256(q + 1);
        const __m256i c = _mm256_loadu_si256(q + 2), d = _mm256_loadu_si256(q + 3);
        const bool hi = _mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d))) != 0;
        __m256i errors = cut;
        if (hi) {
            errors = _mm256_or_si256(_mm256_or_si256(BlockErrors32(a, prev), BlockErrors32(b, a)),
                                     _mm256_or_si256(BlockErrors32(c, b), BlockErrors32(d, c)));
            cut = CutAtEnd32(d);
        }
        if (!_mm256_testz_si256(errors, errors)) break;
        prev = d;
        hiBefore = hiBefore || hiLast;
        hiLast = hi;
        before = at;
        at += kBlock;
    }
    if (pnBlocks != nullptr) *pnBlocks = at;
    return PrefixAfterBlocks(p, n, at, before, hiBefore, pbBeyondAscii);
}

#endif

EUtf8Scanner BestScanner()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return EUtf8Scanner::Avx2;
    if (__builtin_cpu_supports("ssse3")) return EUtf8Scanner::Ssse3;
#endif
    return EUtf8Scanner::Words;
}

}  // namespace

bool Utf8ScannerRuns(EUtf8Scanner scanner)
{
    switch (scanner) {
    case EUtf8Scanner::Words: return true;
#if defined(__x86_64__)
    case EUtf8Scanner::Ssse3: __builtin_cpu_init(); return __builtin_cpu_supports("ssse3");
    case EUtf8Scanner::Avx2: __builtin_cpu_init(); return __builtin_cpu_supports("avx2");
#else
    case EUtf8Scanner::Ssse3:
    case EUtf8Scanner::Avx2: return false;
#endif
    }
    return false;
}

size_t ValidUtf8PrefixBy(EUtf8Scanner scanner, const char* text, size_t n, bool* pbBeyondAscii, size_t* pnBlocks)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    switch (scanner) {
#if defined(__x86_64__)
    case EUtf8Scanner::Avx2: return PrefixByAvx2(p, n, pbBeyondAscii, pnBlocks);
    case EUtf8Scanner::Ssse3: return PrefixBySsse3(p, n, pbBeyondAscii, pnBlocks);
#else
    case EUtf8Scanner::Avx2:
    case EUtf8Scanner::Ssse3:
#endif
    case EUtf8Scanner::Words: break;
    }
    if (pnBlocks != nullptr) *pnBlocks = 0;
    return PrefixByWords(p, n, pbBeyondAscii);
}

size_t ValidUtf8Prefix(const char* text, size_t n)
{
    bool bBeyondAscii = false;
    return ValidUtf8Prefix(text, n, &bBeyondAscii);
}

size_t ValidUtf8Prefix(const char* text, size_t n, bool* pbBeyondAscii)
{
    // Below one block the blocks would only hand everything to the words.
    if (n < kBlock) return PrefixByWords(reinterpret_cast<const unsigned char*>(text), n, pbBeyondAscii);
    static const EUtf8Scanner best = BestScanner();
    return ValidUtf8PrefixBy(best, text, n, pbBeyondAscii);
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
    // Looked for while the piece is fresh in the cache, and side by side
    // where pieces are.
    piece.bNul = memchr(p + from, 0, piece.nValid) != nullptr;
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
    m_bNul = m_bNul || piece.bNul;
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
