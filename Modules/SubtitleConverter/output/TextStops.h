// The bytes at which the cue text writer's walk stops: of WebVTT text the
// ones it writes otherwise than as they are (and the line ends), of SubRip
// text only its line ends. The terminator always stops.
#ifndef TEXTSTOPS_H
#define TEXTSTOPS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sc {

// The C0 control characters that a line of WebVTT text never shows: all
// but the tab, the line ends (handled as lines) and the terminator.
constexpr bool IsHiddenControl(char c) { return c > 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

constexpr bool IsTextStop(char c, bool bWebVtt)
{
    return c == 0 || c == '\n' || c == '\r' ||
           (bWebVtt && (c == '<' || c == '-' || c == '&' || IsHiddenControl(c)));
}

// Bytes from p before the first that stops, or before end: the byte by byte
// walk that TextStopSpan must agree with.
inline size_t TextStopSpanPlain(const char* p, const char* end, bool bWebVtt)
{
    const char* q = p;
    while (q < end && !IsTextStop(*q, bWebVtt)) ++q;
    return static_cast<size_t>(q - p);
}

namespace textstops {

#if defined(__SSE2__)
// A bit for each of the 16 bytes at q that stops. Bytes below 0x20 are
// rare inside a line: they are told apart only when there are some.
inline unsigned StopMask(const char* q, bool bWebVtt)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const auto eq = [&v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    unsigned low =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1f)), v)));
    if (low != 0) {
        // The tab is the one byte below 0x20 that WebVTT text shows as it
        // is; SubRip text stops only at its line ends and the terminator.
        if (bWebVtt)
            low &= ~static_cast<unsigned>(_mm_movemask_epi8(eq('\t')));
        else
            low =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(eq('\0'), eq('\n')), eq('\r'))));
    }
    if (!bWebVtt) return low;
    return low | static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(eq('<'), eq('-')), eq('&'))));
}
#endif

}  // namespace textstops

// TextStopSpanPlain, sixteen bytes at a time where the processor has the
// instructions for it, else eight.
inline size_t TextStopSpan(const char* p, const char* end, bool bWebVtt)
{
    const char* q = p;
#if defined(__SSE2__)
    const size_t n = static_cast<size_t>(end - p);
    if (n >= 16) {
        for (; end - q >= 16; q += 16)
            if (const unsigned mask = textstops::StopMask(q, bWebVtt))
                return static_cast<size_t>(q - p) + static_cast<size_t>(__builtin_ctz(mask));
        if (q == end) return n;
        // The last sixteen bytes, of which those before q are known not to
        // stop: no byte by byte tail.
        const size_t nKnown = static_cast<size_t>(q - (end - 16));
        const unsigned mask = textstops::StopMask(end - 16, bWebVtt) >> nKnown;
        return mask != 0 ? static_cast<size_t>(q - p) + static_cast<size_t>(__builtin_ctz(mask)) : n;
    }
#else
    // Eight bytes at a time where none of them can stop: no byte below
    // 0x20, and for WebVTT none of "<-&".
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    auto hasZero = [](uint64_t w) { return (w - kOnes) & ~w & kHighs; };
    while (end - q >= 8) {
        uint64_t w;
        memcpy(&w, q, sizeof(w));
        uint64_t candidates = (w - 0x20 * kOnes) & ~w & kHighs;
        if (bWebVtt)
            candidates |= hasZero(w ^ ('<' * kOnes)) | hasZero(w ^ ('-' * kOnes)) | hasZero(w ^ ('&' * kOnes));
        if (candidates != 0) break;
        q += 8;
    }
#endif
    return static_cast<size_t>(q - p) + TextStopSpanPlain(q, end, bWebVtt);
}

}  // namespace sc

#endif
