#include "TimeStamp.h"

#include <cstdio>

char* FormatTimeStamp(char* out, size_t cap, long lMs, char cSep)
{
    if (cap == 0) return out;
    snprintf(out, cap, "%02ld:%02ld:%02ld%c%03ld", lMs / 3600000, (lMs / 60000) % 60,
             (lMs / 1000) % 60, cSep, lMs % 1000);
    return out;
}
