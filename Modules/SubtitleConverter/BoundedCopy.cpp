#include "BoundedCopy.h"

#include <cstring>

#include "jdef.h"

size_t BoundedCopy(char* dst, const char* src, size_t nKeepWhole, size_t nCut)
{
    if (src == nullptr) {
        dst[0] = 0;
        return 0;
    }
    // Only look as far as the limit: src may be long.
    size_t n = strnlen(src, nKeepWhole + 1);
    if (n > nKeepWhole) n = nCut;
    memcpy(dst, src, n);
    dst[n] = 0;
    return n;
}

size_t CopyCueText(char* dst, const char* src)
{
    return BoundedCopy(dst, src, kMaxCueText, kMaxCueText - 1);
}

size_t CopyCharsetName(char* dst, const char* src)
{
    return BoundedCopy(dst, src, 31, 31);
}
