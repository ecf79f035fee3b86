#include "TimeScan.h"

#include <cstdio>
#include <cstdlib>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads 1 to nMax digits (nMin at least) at p into v; false leaves p as it was.
bool Digits(const char*& p, int nMin, int nMax, int& v)
{
    int n = 0;
    int value = 0;
    const char* q = p;
    while (n < nMax && IsDigit(*q)) {
        value = value * 10 + (*q++ - '0');
        ++n;
    }
    if (n < nMin || IsDigit(*q)) return false;
    v = value;
    p = q;
    return true;
}

// "h:mm:" with at most nine digits of hours, so nothing can overflow.
bool HoursMinutes(const char*& p, int& h, int& m)
{
    return Digits(p, 1, 9, h) && *p++ == ':' && Digits(p, 2, 2, m) && *p++ == ':';
}

}  // namespace

void ScanEventTime(const char* text, int& h, int& m, float& s)
{
    const char* p = text;
    int hh = 0, mm = 0;
    if (HoursMinutes(p, hh, mm)) {
        const char* secs = p;
        const char* q = p;
        while (IsDigit(*q)) ++q;
        if (q > secs && *q == '.') ++q;
        while (IsDigit(*q)) ++q;
        if (q > secs && *q == 0) {
            h = hh;
            m = mm;
            s = strtof(secs, nullptr);
            return;
        }
    }
    sscanf(text, "%d:%02d:%f", &h, &m, &s);
}

void ScanSubRipTime(const char* text, int& h, int& m, int& s, int& f)
{
    const char* p = text;
    int hh = 0, mm = 0, ss = 0, ff = 0;
    if (HoursMinutes(p, hh, mm) && Digits(p, 2, 2, ss) && *p++ == ',' && Digits(p, 1, 9, ff)) {
        h = hh;
        m = mm;
        s = ss;
        f = ff;
        return;
    }
    sscanf(text, "%d:%02d:%02d,%d", &h, &m, &s, &f);
}
