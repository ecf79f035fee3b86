#include "TextLines.h"

#include <algorithm>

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

size_t CopyLineText(const char* b, const char* e, char* out, size_t nMax)
{
    size_t stored = 0;
    size_t n = static_cast<size_t>(e - b);
    while (n > 0 && stored < nMax) {
        const char* cr = static_cast<const char*>(memchr(b, '\r', n));
        const size_t run = cr != nullptr ? static_cast<size_t>(cr - b) : n;
        const size_t take = std::min(run, nMax - stored);
        memcpy(out + stored, b, take);
        stored += take;
        if (cr == nullptr) break;
        b += run + 1;
        n -= run + 1;
    }
    out[stored] = 0;
    return stored;
}

}  // namespace sc
