#include "SubtitleTime.h"

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Wrap32.h"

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

bool IsMsSeparator(char c) { return c == ',' || c == '.'; }

// Only these bytes begin a dash: the scans for an arrow step over the rest
// without looking further.
bool MayStartDash(char c) { return c == '-' || static_cast<unsigned char>(c) == 0xE2; }

// Bytes of the run of dashes at p: '-', or the en and em dashes of UTF-8.
size_t DashRun(const char* p)
{
    const char* q = p;
    for (;;) {
        if (*q == '-') {
            ++q;
        } else if (static_cast<unsigned char>(q[0]) == 0xE2 && static_cast<unsigned char>(q[1]) == 0x80 &&
                   (static_cast<unsigned char>(q[2]) == 0x93 || static_cast<unsigned char>(q[2]) == 0x94)) {
            q += 3;
        } else {
            return static_cast<size_t>(q - p);
        }
    }
}

// Bytes of the arrow at p (dashes, perhaps spaces, then '>'); 0 for none.
// nRun receives the dashes, so a caller can step over a run that is no arrow.
size_t ArrowAt(const char* p, size_t& nRun)
{
    nRun = DashRun(p);
    if (nRun == 0) return 0;
    const char* q = p + nRun;
    while (*q == ' ') ++q;
    return *q == '>' ? static_cast<size_t>(q + 1 - p) : 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A 12-character stamp: [-]h:m:s,f (or '.') with digits in every field.
bool IsStamp(const char* p)
{
    const char* end = p + 12;
    const char* q = p;
    if (*q == '-') ++q;
    for (int field = 0; field < 4; ++field) {
        const char* digits = q;
        while (q < end && IsDigit(*q)) ++q;
        if (q == digits) return false;
        if (field == 3) break;
        if (q >= end) return false;
        if (field < 2 ? *q != ':' : !IsMsSeparator(*q)) return false;
        ++q;
    }
    return q == end;
}

// The seconds "d[.d]" between p and end as strtof reads them. With at most
// seven digits the digits make an integer below 2^24 and the divisor a power
// of ten up to 10^7, both exact in a float, so their one division rounds
// exactly as the decimal does; anything longer is left to strtof.
float PlainSeconds(const char* p, const char* end)
{
    static const float kTens[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
    // Arithmetic wider than float would round twice.
    if (FLT_EVAL_METHOD != 0 || end - p > 8) return strtof(p, nullptr);
    int32_t digits = 0;
    int nDigits = 0, nFraction = 0;
    bool bFraction = false;
    for (const char* q = p; q < end; ++q) {
        if (*q == '.') {
            bFraction = true;
            continue;
        }
        digits = digits * 10 + (*q - '0');
        ++nDigits;
        if (bFraction) ++nFraction;
    }
    if (nDigits > 7) return strtof(p, nullptr);
    return static_cast<float>(digits) / kTens[nFraction];
}

// Reads the run of 1 to 9 digits at p into v, which no further digit may
// follow; p moves past it, and stays where it was on false.
bool DigitRun(const char*& p, int& v)
{
    const char* q = p;
    int value = 0;
    while (IsDigit(*q) && q - p < 9) value = value * 10 + (*q++ - '0');
    if (q == p || IsDigit(*q)) return false;
    v = value;
    p = q;
    return true;
}

// The common stamp "h:mm:ss,f" (or '.') at p, whose fields the scan's
// format reads exactly so, with hours and milliseconds of 1 to 9 digits:
// p moves past it; false leaves t unfinished. Every byte is tested before
// the next is read, so the terminator is never passed.
bool ReadStamp(const char*& p, SubRipStamp& t)
{
    const char* q = p;
    if (!DigitRun(q, t.h)) return false;
    if (q[0] != ':' || !IsDigit(q[1]) || !IsDigit(q[2]) || q[3] != ':' || !IsDigit(q[4]) || !IsDigit(q[5]) ||
        !IsMsSeparator(q[6]))
        return false;
    t.m = (q[1] - '0') * 10 + (q[2] - '0');
    t.s = (q[4] - '0') * 10 + (q[5] - '0');
    q += 7;
    if (!DigitRun(q, t.f)) return false;
    p = q;
    return true;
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
            s = PlainSeconds(secs, q);
            return;
        }
    }
    sscanf(text, "%d:%02d:%f", &h, &m, &s);
}

void ScanSubRipTime(const char* text, int& h, int& m, int& s, int& f)
{
    const char* p = text;
    SubRipStamp t;
    if (ReadStamp(p, t)) {
        h = t.h;
        m = t.m;
        s = t.s;
        f = t.f;
        return;
    }
    sscanf(text, "%d:%02d:%02d%*1[,.]%d", &h, &m, &s, &f);
}

void SplitSubRipTimeLine(const char* line, size_t* pnStartLen, size_t* pnEndAt)
{
    // The start ends at the first space, or where an arrow touches it.
    size_t i = 0;
    size_t run = 0;
    while (line[i] != 0 && line[i] != ' ') {
        if (!MayStartDash(line[i])) {
            ++i;
            continue;
        }
        const size_t arrow = ArrowAt(line + i, run);
        if (arrow > 0) {
            *pnStartLen = i;
            i += arrow;
            while (IsBlank(line[i])) ++i;
            *pnEndAt = i;
            return;
        }
        i += run > 0 ? run : 1;
    }
    *pnStartLen = i;
    if (line[i] == 0) {
        *pnEndAt = i;
        return;
    }
    size_t j = i;
    while (line[j] == ' ') ++j;
    const size_t arrow = ArrowAt(line + j, run);
    if (arrow > 0) {
        j += arrow;
        while (IsBlank(line[j])) ++j;
        *pnEndAt = j;
        return;
    }
    // Another word in the arrow's place: the end follows the next space.
    const char* next = strchr(line + i + 1, ' ');
    *pnEndAt = next != nullptr ? static_cast<size_t>(next + 1 - line) : i + 1 + strlen(line + i + 1);
}

size_t ReadPlainSubRipTimeLine(const char* p, SubRipStamp& start, SubRipStamp& end)
{
    // Stamp characters are neither spaces nor dashes, so the line splitter
    // ends the start at the space and finds the arrow right after it; each
    // stamp is followed by a byte that is no digit (a space, CR, LF or the
    // end), which is all the scan's own reading of it looks at.
    SubRipStamp first, second;
    const char* q = p;
    if (!ReadStamp(q, first)) return 0;
    // Byte by byte, so that a line ending early is never read past.
    for (const char* arrow = " --> "; *arrow != 0; ++arrow)
        if (*q++ != *arrow) return 0;
    if (!ReadStamp(q, second)) return 0;
    if (*q == '\r') ++q;
    if (*q != '\n' && *q != 0) return 0;
    start = first;
    end = second;
    return static_cast<size_t>(q - p) + (*q == '\n' ? 1 : 0);
}

bool IsSubRipTimeLine(const char* p)
{
    // A stamp begins with a digit or a minus sign: cue text mostly fails here.
    if (!IsDigit(*p) && *p != '-') return false;
    // Every test stops at the first byte that does not fit, so the line
    // end (or the text's terminator) is never passed.
    for (int k = 0; k < 12; ++k)
        if (p[k] == 0 || p[k] == '\n') return false;
    if (!IsStamp(p)) return false;
    const char* q = p + 12;
    while (IsBlank(*q)) ++q;
    size_t run = 0;
    const size_t arrow = ArrowAt(q, run);
    if (arrow == 0) return false;
    q += arrow;
    while (IsBlank(*q)) ++q;
    for (int k = 0; k < 12; ++k)
        if (q[k] == 0 || q[k] == '\n') return false;
    if (!IsStamp(q)) return false;
    const char after = q[12];
    return after == 0 || after == '\n' || after == '\r' || IsBlank(after);
}

bool LooksLikeSubRipTimeLine(const char* p)
{
    const char* q = p;
    if (*q == '-') ++q;
    if (!IsDigit(*q)) return false;
    // An arrow, if there is one, follows the start stamp closely.
    constexpr size_t kNear = 64;
    size_t run = 0;
    for (size_t i = 0; i < kNear && p[i] != 0 && p[i] != '\n';) {
        if (!MayStartDash(p[i])) {
            ++i;
            continue;
        }
        if (ArrowAt(p + i, run) > 0) return true;
        i += run > 0 ? run : 1;
    }
    return false;
}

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

// "00" to "99", so that two digits are one lookup: a stamp has five pairs.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes v (below 100) as two digits; returns 2.
size_t PutFixed2(char* out, unsigned v)
{
    memcpy(out, kDigitPairs + 2 * v, 2);
    return 2;
}

}  // namespace

int32_t FloatToInt32(float f)
{
    if (!(f == f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(f);
}

int32_t EventTimeMs(int h, int m, float s)
{
    const int32_t whole = Wrap32(static_cast<int64_t>(h) * 3600 + static_cast<int64_t>(m) * 60);
    float total = static_cast<float>(whole);
    total += s;
    total *= 1000.0f;
    return FloatToInt32(total);
}

int32_t SubRipTimeMs(int h, int m, int s, int f)
{
    const int64_t secs = static_cast<int64_t>(h) * 3600 + static_cast<int64_t>(m) * 60 + s;
    return Wrap32(static_cast<int64_t>(Wrap32(secs)) * 1000 + f);
}

long LeadingInteger(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool bNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) bNegative = text[i++] == '-';
    // Counted as unsigned up to the magnitude of the limit on that side.
    const unsigned long ulLimit = bNegative ? static_cast<unsigned long>(LONG_MAX) + 1 : LONG_MAX;
    unsigned long ulValue = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned long d = static_cast<unsigned long>(text[i] - '0');
        ulValue = ulValue > (ulLimit - d) / 10 ? ulLimit : ulValue * 10 + d;
    }
    if (!bNegative) return static_cast<long>(ulValue);
    return ulValue == ulLimit ? LONG_MIN : -static_cast<long>(ulValue);
}

int LeadingInt(const char* s) { return static_cast<int>(Wrap32(LeadingInteger(s))); }

size_t PutTimeStamp(char* out, long lMs, char cSep)
{
    // The format has no sign: a time before 0 (the end of a cue with a
    // negative duration) would come out as "00:00:00.-20", which no reader
    // takes, so it is written as 0.
    const unsigned long ms = lMs < 0 ? 0 : static_cast<unsigned long>(lMs);
    // "%02ld:%02ld:%02ld%c%03ld", written directly: two per cue add up.
    // Minutes, seconds and milliseconds always have their full width, and
    // so do hours below 100. Each field is what is left of the one before,
    // so that every quotient is taken once.
    const unsigned long s = ms / 1000;
    const unsigned long m = s / 60;
    const unsigned long hours = m / 60;
    const unsigned minutes = static_cast<unsigned>(m - hours * 60);
    const unsigned seconds = static_cast<unsigned>(s - m * 60);
    const unsigned frac = static_cast<unsigned>(ms - s * 1000);
    size_t n;
    if (hours < 100) {
        n = PutFixed2(out, static_cast<unsigned>(hours));
    } else if (hours < 1000) {
        // A file of a few hundred thousand cues runs for hundreds of hours.
        out[0] = static_cast<char>('0' + hours / 100);
        n = 1 + PutFixed2(out + 1, static_cast<unsigned>(hours % 100));
    } else {
        n = PutNumber(out, hours, 2);
    }
    out[n++] = ':';
    n += PutFixed2(out + n, minutes);
    out[n++] = ':';
    n += PutFixed2(out + n, seconds);
    out[n++] = cSep;
    out[n++] = static_cast<char>('0' + frac / 100);
    n += PutFixed2(out + n, frac % 100);
    return n;
}
