#include "TimeStamp.h"

#include <cstdio>

char* FormatTimeStamp(char* out, size_t cap, long lMs, char cSep)
{
    if (cap == 0) return out;
    // The format has no sign: a time before 0 (the end of a cue with a
    // negative duration) would come out as "00:00:00.-20", which no reader
    // takes, so it is written as 0.
    if (lMs < 0) lMs = 0;
    snprintf(out, cap, "%02ld:%02ld:%02ld%c%03ld", lMs / 3600000, (lMs / 60000) % 60,
             (lMs / 1000) % 60, cSep, lMs % 1000);
    return out;
}
