/*
 * Encodes a path code point by code point, measuring each before writing it.
 */
#include "strconv.h"

#include <cstdint>
#include <cstring>

#include "utf.h"

namespace sc {

size_t WideToUtf8(const wchar_t* src, char* out)
{
    memset(out, 0, kWidePathArea);
    if (src == nullptr) return 0;
    size_t used = 0;
    for (const wchar_t* p = src; *p != 0; ++p) {
        const uint32_t c = static_cast<uint32_t>(*p);
        if (used + Utf8Length(c) > kMaxUtf8Path) {
            // Bytes past used are still zero, so this empties out entirely.
            memset(out, 0, used);
            return kPathDoesNotFit;
        }
        used += Utf8Encode(c, out + used);
    }
    return used;
}

}  // namespace sc
