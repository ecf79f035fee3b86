#include "TimeStamp.h"

#include <cstring>

namespace {

// Writes v in decimal with at least nMinDigits digits; returns the length.
size_t PutNumber(char* out, unsigned long v, size_t nMinDigits)
{
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n < nMinDigits) digits[n++] = '0';
    for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    return n;
}

}  // namespace

char* FormatTimeStamp(char* out, size_t cap, long lMs, char cSep)
{
    if (cap == 0) return out;
    // The format has no sign: a time before 0 (the end of a cue with a
    // negative duration) would come out as "00:00:00.-20", which no reader
    // takes, so it is written as 0.
    const unsigned long ms = lMs < 0 ? 0 : static_cast<unsigned long>(lMs);
    // "%02ld:%02ld:%02ld%c%03ld", written directly: two per cue add up.
    char text[40];
    size_t n = PutNumber(text, ms / 3600000, 2);
    text[n++] = ':';
    n += PutNumber(text + n, ms / 60000 % 60, 2);
    text[n++] = ':';
    n += PutNumber(text + n, ms / 1000 % 60, 2);
    text[n++] = cSep;
    n += PutNumber(text + n, ms % 1000, 3);
    if (n > cap - 1) n = cap - 1;
    memcpy(out, text, n);
    out[n] = 0;
    return out;
}
