#include "TextLines.h"

#include <algorithm>

namespace sc {

bool BareCrLinesToLf(char* text, size_t len)
{
    const size_t head = strnlen(text, std::min<size_t>(len, 1000));
    if (memchr(text, '\n', head) != nullptr || memchr(text, '\r', head) == nullptr) return false;
    for (char* cr = static_cast<char*>(memchr(text, '\r', len)); cr != nullptr;
         cr = static_cast<char*>(memchr(cr + 1, '\r', len - static_cast<size_t>(cr + 1 - text))))
        *cr = '\n';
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
