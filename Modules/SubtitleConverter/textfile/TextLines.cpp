#include "TextLines.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace sc {

bool BareCrLinesToLf(char* text, size_t len)
{
    const size_t head = strnlen(text, std::min<size_t>(len, 1000));
    const char* end = std::find_if(text, text + head, [](char c) { return c == '\r' || c == '\n'; });
    if (end == text + head || *end != '\r' || (end + 1 < text + len && end[1] == '\n')) return false;
    for (size_t i = 0; i < len; ++i)
        if (text[i] == '\r' && (i + 1 == len || text[i + 1] != '\n')) text[i] = '\n';
    return true;
}

size_t CopyLineTextPlain(const char* b, const char* e, char* out, size_t nMax)
{
    size_t stored = 0;
    for (const char* p = b; p < e && stored < nMax; ++p)
        if (*p != '\r') out[stored++] = *p;
    out[stored] = 0;
    return stored;
}

size_t CopyLineText(const char* b, const char* e, char* out, size_t nMax)
{
    size_t stored = 0;
#ifdef __SSE2__
    // The CR of a CR LF line end is left out as any other: the line is
    // read as if it ended before it.
    if (e > b && e[-1] == '\r') --e;
    const size_t n = static_cast<size_t>(e - b);
    // Sixteen bytes a round while the line and the room both hold sixteen
    // more: a round is stored whole, and kept up to its first CR, which is
    // stepped over. The bytes from b to e are all there to be read.
    const __m128i cr = _mm_set1_epi8('\r');
    size_t i = 0;
    bool bWhole = false;  // the last round stored its sixteen bytes
    while (i + 16 <= n && stored + 16 <= nMax) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + stored), v);
        bWhole = mask == 0;
        if (bWhole) {
            i += 16;
            stored += 16;
        } else {
            const size_t k = static_cast<size_t>(__builtin_ctz(mask));
            i += k + 1;
            stored += k;
        }
    }
    // After a whole round, the line's last sixteen bytes are its tail and
    // bytes the round stored as they are: stored to end where the tail
    // belongs, they write those bytes again and the tail after them.
    const size_t tail = n - i;
    if (bWhole && tail > 0 && tail < 16 && stored + tail <= nMax) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e - 16));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr))) >> (16 - tail);
        if (mask == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + stored + tail - 16), v);
            stored += tail;
            i = n;
        }
    }
    // The last bytes (a short line, a tail with a CR, up to a room nearly
    // full) one at a time: a call per run would cost more than they do.
    for (; i < n && stored < nMax; ++i)
        if (b[i] != '\r') out[stored++] = b[i];
#else
    size_t left = static_cast<size_t>(e - b);
    while (left > 0 && stored < nMax) {
        const char* cr = static_cast<const char*>(memchr(b, '\r', left));
        const size_t run = cr != nullptr ? static_cast<size_t>(cr - b) : left;
        const size_t take = std::min(run, nMax - stored);
        memcpy(out + stored, b, take);
        stored += take;
        if (cr == nullptr) break;
        b += run + 1;
        left -= run + 1;
    }
#endif
    out[stored] = 0;
    return stored;
}

}  // namespace sc
