#include "TextLines.h"

#include <algorithm>

namespace sc {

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
