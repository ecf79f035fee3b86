#include "SubtitleTime.h"

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <algorithm>

#include "Wrap32.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A number of one or more digits at p, p moved past it. Its value is kept
// modulo 2^64: a time ends up as 32 bits, which that loses nothing of.
bool Number(const char*& p, uint64_t& v)
{
    if (!IsDigit(*p)) return false;
    uint64_t value = 0;
    for (; IsDigit(*p); ++p) value = value * 10 + static_cast<uint64_t>(*p - '0');
    v = value;
    return true;
}

// The low 32 bits of v, negated first for a time written with '-'.
int32_t Signed32(bool bNegative, uint64_t v)
{
    const uint32_t low = static_cast<uint32_t>(v);
    return static_cast<int32_t>(bNegative ? 0u - low : low);
}

// hh:mm:ss and milliseconds, wrapping as 32-bit values do.
int32_t StampMs(bool bNegative, uint64_t h, uint64_t m, uint64_t s, uint64_t ms)
{
    return Signed32(bNegative, ((h * 3600 + m * 60 + s) * 1000 + ms));
}

// The players' arithmetic of an event time: hours and minutes as whole
// seconds in 32 bits, the seconds added and the sum scaled in single
// precision, the product truncated (saturating: a float beyond the range
// would be undefined to convert).
int32_t EventMs(bool bNegative, uint64_t h, uint64_t m, float s)
{
    float total = static_cast<float>(Signed32(false, h * 3600 + m * 60));
    total += s;
    total *= 1000.0f;
    return Signed32(bNegative, static_cast<uint32_t>(FloatToInt32(total)));
}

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

// The arrow as it is defined: one or more dashes ('-', U+2013, U+2014),
// then any spaces, then '>'. Its bytes at line[i], 0 for none.
size_t ArrowLenPlain(const std::string& line, size_t i)
{
    static const std::string kDashes[] = {"-", "\xE2\x80\x93", "\xE2\x80\x94"};
    size_t j = i;
    for (bool bMore = true; bMore;) {
        bMore = false;
        for (const std::string& dash : kDashes) {
            if (line.compare(j, dash.size(), dash) == 0) {
                j += dash.size();
                bMore = true;
                break;
            }
        }
    }
    if (j == i) return 0;
    while (j < line.size() && line[j] == ' ') ++j;
    return j < line.size() && line[j] == '>' ? j + 1 - i : 0;
}

// The line at p, without its line feed.
std::string LineAt(const char* p)
{
    const char* e = p;
    while (*e != 0 && *e != '\n') ++e;
    return std::string(p, e);
}

// The seconds of an event time, the digits from p to e with the fraction's
// digits from f to fe, as strtof reads "p.f". With at most seven digits the
// digits make an integer below 2^24 and the divisor a power of ten up to
// 10^7, both exact in a float, so their one division rounds exactly as the
// decimal does; anything longer is left to strtof.
float EventSeconds(const char* p, const char* e, const char* f, const char* fe)
{
    static const float kTens[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
    const size_t nWhole = static_cast<size_t>(e - p), nFraction = static_cast<size_t>(fe - f);
    // Arithmetic wider than float would round twice.
    if (FLT_EVAL_METHOD != 0 || nWhole + nFraction > 7) {
        const std::string decimal = std::string(p, e) + "." + std::string(f, fe);
        return strtof(decimal.c_str(), nullptr);
    }
    int32_t digits = 0;
    for (const char* q = p; q < e; ++q) digits = digits * 10 + (*q - '0');
    for (const char* q = f; q < fe; ++q) digits = digits * 10 + (*q - '0');
    return static_cast<float>(digits) / kTens[nFraction];
}

// The start of a SubRip time line ends at the first space, or where an
// arrow touches it; the end follows the arrow and the blanks after it, or
// for another word in the arrow's place, the next space.
void SplitSubRipTimeLine(const char* line, size_t* pnStartLen, size_t* pnEndAt)
{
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
    const char* next = strchr(line + i + 1, ' ');
    *pnEndAt = next != nullptr ? static_cast<size_t>(next + 1 - line) : i + 1 + strlen(line + i + 1);
}

// A common stamp "h:mm:ss,mmm" (or '.') at p with one to nine digits of
// hours, p moved past it; false leaves p. Every byte is tested before the
// next is read, so the terminator is never passed. Inlined: a time line
// is two of them with nothing else between.
__attribute__((always_inline)) inline bool CommonStamp(const char*& p, int32_t& ms)
{
    int64_t h = 0;
    size_t n = 0;
    for (unsigned d; n < 9 && (d = static_cast<unsigned char>(p[n]) - '0') < 10u; ++n) h = h * 10 + d;
    if (n == 0) return false;
    const char* q = p + n;
    if (q[0] != ':' || !IsDigit(q[1]) || !IsDigit(q[2]) || q[3] != ':' || !IsDigit(q[4]) || !IsDigit(q[5]) ||
        (q[6] != ',' && q[6] != '.') || !IsDigit(q[7]) || !IsDigit(q[8]) || !IsDigit(q[9]) || IsDigit(q[10]))
        return false;
    const int64_t m = (q[1] - '0') * 10 + (q[2] - '0');
    const int64_t s = (q[4] - '0') * 10 + (q[5] - '0');
    const int64_t f = (q[7] - '0') * 100 + (q[8] - '0') * 10 + (q[9] - '0');
    ms = Wrap32(h * 3600000 + m * 60000 + s * 1000 + f);
    p = q + 10;
    return true;
}

// The bytes the scan for an arrow stops at: the line's end and the first
// bytes of a dash. A table, so that every other byte costs one test.
struct SArrowScanStops {
    bool stop[256];
    constexpr SArrowScanStops() : stop()
    {
        stop[0] = stop[static_cast<unsigned char>('\n')] = stop[static_cast<unsigned char>('-')] = true;
        stop[0xE2] = true;
    }
};
constexpr SArrowScanStops kArrowScanStops;

// The first byte from p[i] on that the scan for an arrow stops at; n when
// there is none before p[n]. Four bytes a round: a byte that passes is no
// terminator, so the one after it may be read.
size_t NextArrowScanStop(const char* p, size_t i, size_t n)
{
    auto stops = [p](size_t k) { return kArrowScanStops.stop[static_cast<unsigned char>(p[k])]; };
    for (; i + 4 <= n; i += 4) {
        if (stops(i)) return i;
        if (stops(i + 1)) return i + 1;
        if (stops(i + 2)) return i + 2;
        if (stops(i + 3)) return i + 3;
    }
    for (; i < n; ++i)
        if (stops(i)) return i;
    return n;
}

}  // namespace

size_t ReadSubRipStamp(const char* p, int32_t& ms)
{
    const char* q = p;
    const bool bNegative = *q == '-';
    if (bNegative) ++q;
    uint64_t h = 0, m = 0, s = 0;
    if (!Number(q, h) || *q != ':') return 0;
    ++q;
    if (!Number(q, m) || *q != ':') return 0;
    ++q;
    if (!Number(q, s)) return 0;
    uint64_t fraction = 0;
    if (*q == ',' || *q == '.') {
        ++q;
        for (uint64_t scale = 100; scale > 0 && IsDigit(*q); scale /= 10)
            fraction += static_cast<uint64_t>(*q++ - '0') * scale;
    }
    if (IsDigit(*q)) return 0;
    ms = StampMs(bNegative, h, m, s, fraction);
    return static_cast<size_t>(q - p);
}

namespace {

// Almost every event time goes on "mm:ss.cc" after its hours' colon: read
// where it stands, each byte tested before the next is read, its seconds
// the four digits over 100, as EventSeconds divides them.
__attribute__((always_inline)) inline bool CommonMinutesSeconds(const char* p, bool bNegative, uint64_t h,
                                                                int32_t& ms)
{
    if (FLT_EVAL_METHOD != 0 || !IsDigit(p[0]) || !IsDigit(p[1]) || p[2] != ':' || !IsDigit(p[3]) ||
        !IsDigit(p[4]) || p[5] != '.' || !IsDigit(p[6]) || !IsDigit(p[7]) || IsDigit(p[8]))
        return false;
    const uint64_t m = static_cast<uint64_t>((p[0] - '0') * 10 + (p[1] - '0'));
    const int32_t digits = (p[3] - '0') * 1000 + (p[4] - '0') * 100 + (p[6] - '0') * 10 + (p[7] - '0');
    ms = EventMs(bNegative, h, m, static_cast<float>(digits) / 1e2f);
    return true;
}

// Any other time; kept out of line, so that the common one sets up no frame.
__attribute__((noinline)) bool ScanOtherEventTime(const char* text, int32_t& ms)
{
    const char* p = text;
    while (IsBlank(*p)) ++p;
    const bool bNegative = *p == '-';
    if (bNegative) ++p;
    uint64_t h = 0, m = 0;
    if (!Number(p, h) || *p != ':') return false;
    ++p;
    if (CommonMinutesSeconds(p, bNegative, h, ms)) return true;
    if (!Number(p, m) || *p != ':') return false;
    const char* whole = ++p;
    while (IsDigit(*p)) ++p;
    if (p == whole) return false;
    const char* wholeEnd = p;
    const char* fraction = p;
    const char* fractionEnd = p;
    if (*p == '.' || *p == ':') {
        fraction = fractionEnd = p + 1;
        while (IsDigit(*fractionEnd)) ++fractionEnd;
    }
    ms = EventMs(bNegative, h, m, EventSeconds(whole, wholeEnd, fraction, fractionEnd));
    return true;
}

}  // namespace

// Fast form; its plain twin is ScanEventTimePlain.
bool ScanEventTime(const char* text, int32_t& ms)
{
    // "h:mm:ss.cc" or "hh:mm:ss.cc", as nearly every file writes a time;
    // t: the hours' last digit.
    const char* t = IsDigit(text[0]) && IsDigit(text[1]) ? text + 1 : text;
    if (IsDigit(t[0]) && t[1] == ':') {
        const uint64_t h = static_cast<uint64_t>(t > text ? (text[0] - '0') * 10 + (t[0] - '0') : t[0] - '0');
        if (CommonMinutesSeconds(t + 2, false, h, ms)) return true;
    }
    return ScanOtherEventTime(text, ms);
}

bool ScanEventTimePlain(const char* text, int32_t& ms)
{
    const std::string t(text);
    size_t i = 0;
    while (i < t.size() && IsBlank(t[i])) ++i;
    const bool bNegative = i < t.size() && t[i] == '-';
    if (bNegative) ++i;
    // Three numbers apart by colons, then perhaps '.' or ':' and the
    // fraction's digits.
    std::string numbers[3], fraction;
    for (int k = 0; k < 3; ++k) {
        while (i < t.size() && IsDigit(t[i])) numbers[k] += t[i++];
        if (numbers[k].empty()) return false;
        if (k < 2) {
            if (i >= t.size() || t[i] != ':') return false;
            ++i;
        }
    }
    if (i < t.size() && (t[i] == '.' || t[i] == ':')) {
        ++i;
        while (i < t.size() && IsDigit(t[i])) fraction += t[i++];
    }
    uint64_t hm[2] = {0, 0};
    for (int k = 0; k < 2; ++k)
        for (char c : numbers[k]) hm[k] = hm[k] * 10 + static_cast<uint64_t>(c - '0');
    ms = EventMs(bNegative, hm[0], hm[1], strtof((numbers[2] + "." + fraction).c_str(), nullptr));
    return true;
}

// Fast form; its plain twin is ReadSubRipTimeLinePlain.
bool ReadSubRipTimeLine(const char* line, int32_t& start, int32_t& end)
{
    size_t startLen = 0, endAt = 0;
    SplitSubRipTimeLine(line, &startLen, &endAt);
    // A stamp holds no space and no dash after its first byte, so read
    // from the line it ends where its field does.
    int32_t a = 0, b = 0;
    if (startLen == 0 || ReadSubRipStamp(line, a) == 0 || ReadSubRipStamp(line + endAt, b) == 0) return false;
    start = a;
    end = b;
    return true;
}

bool ReadSubRipTimeLinePlain(const char* text, int32_t& start, int32_t& end)
{
    const std::string line(text);
    const size_t npos = std::string::npos;
    const size_t space = std::min(line.find(' '), line.size());
    // The start: up to the first space, or up to an arrow that touches it.
    size_t startLen = space;
    size_t arrowAt = npos;
    for (size_t i = 0; i < space && arrowAt == npos; ++i) {
        if (ArrowLenPlain(line, i) > 0) {
            startLen = i;
            arrowAt = i;
        }
    }
    if (arrowAt == npos && space < line.size()) {
        const size_t word = std::min(line.find_first_not_of(' ', space), line.size());
        if (ArrowLenPlain(line, word) > 0) arrowAt = word;
    }
    size_t endAt = line.size();
    if (arrowAt != npos) {
        endAt = arrowAt + ArrowLenPlain(line, arrowAt);
        while (endAt < line.size() && IsBlank(line[endAt])) ++endAt;
    } else if (space < line.size()) {
        // Another word where the arrow belongs: the end follows the space after it.
        const size_t next = line.find(' ', space + 1);
        endAt = next == npos ? line.size() : next + 1;
    }
    int32_t a = 0, b = 0;
    if (ReadSubRipStamp(line.substr(0, startLen).c_str(), a) == 0 || ReadSubRipStamp(line.c_str() + endAt, b) == 0)
        return false;
    start = a;
    end = b;
    return true;
}

// Fast form; its plain twin is ReadCommonSubRipTimeLinePlain.
size_t ReadCommonSubRipTimeLine(const char* p, int32_t& start, int32_t& end)
{
    // Stamp characters are neither spaces nor dashes, so the line splitter
    // ends the start at the space and finds the arrow right after it.
    int32_t a = 0, b = 0;
    const char* q = p;
    if (!CommonStamp(q, a)) return 0;
    // Byte by byte, so that a line ending early is never read past.
    if (q[0] != ' ' || q[1] != '-' || q[2] != '-' || q[3] != '>' || q[4] != ' ') return 0;
    q += 5;
    if (!CommonStamp(q, b)) return 0;
    if (*q == '\r') ++q;
    if (*q != '\n' && *q != 0) return 0;
    start = a;
    end = b;
    return static_cast<size_t>(q - p) + (*q == '\n' ? 1 : 0);
}

size_t ReadCommonSubRipTimeLinePlain(const char* p, int32_t& start, int32_t& end)
{
    std::string line = LineAt(p);
    const size_t nBytes = line.size() + (p[line.size()] == '\n' ? 1 : 0);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The length of a stamp "h:mm:ss,mmm" at line[at], one to nine digits of
    // hours, 'd' a digit and ',' either ',' or '.'; 0 for none.
    auto stamp = [&line](size_t at) -> size_t {
        size_t i = at;
        while (i < line.size() && IsDigit(line[i])) ++i;
        if (i == at || i - at > 9) return 0;
        for (const char* shape = ":dd:dd,ddd"; *shape != 0; ++shape, ++i) {
            if (i >= line.size()) return 0;
            const char c = line[i];
            const bool fits = *shape == 'd' ? IsDigit(c) : (*shape == ',' ? c == ',' || c == '.' : c == *shape);
            if (!fits) return 0;
        }
        return i - at;
    };
    const size_t first = stamp(0);
    if (first == 0 || line.compare(first, 5, " --> ") != 0) return 0;
    const size_t second = stamp(first + 5);
    if (second == 0 || first + 5 + second != line.size()) return 0;
    return ReadSubRipTimeLinePlain(line.c_str(), start, end) ? nBytes : 0;
}

// Fast form; its plain twin is IsSubRipTimeLinePlain.
bool IsSubRipTimeLine(const char* p)
{
    // A stamp begins with a digit or a minus sign: cue text mostly fails here.
    if (!IsDigit(*p) && *p != '-') return false;
    // Every test stops at the first byte that does not fit, so the line
    // end (or the text's terminator) is never passed.
    int32_t ms = 0;
    const char* q = p + ReadSubRipStamp(p, ms);
    if (q == p) return false;
    while (IsBlank(*q)) ++q;
    size_t run = 0;
    const size_t arrow = ArrowAt(q, run);
    if (arrow == 0) return false;
    q += arrow;
    while (IsBlank(*q)) ++q;
    const size_t n = ReadSubRipStamp(q, ms);
    if (n == 0) return false;
    const char after = q[n];
    return after == 0 || after == '\n' || after == '\r' || IsBlank(after);
}

bool IsSubRipTimeLinePlain(const char* p)
{
    const std::string line = LineAt(p);
    int32_t ms = 0;
    size_t i = ReadSubRipStamp(line.c_str(), ms);
    if (i == 0) return false;
    while (i < line.size() && IsBlank(line[i])) ++i;
    const size_t arrow = ArrowLenPlain(line, i);
    if (arrow == 0) return false;
    i += arrow;
    while (i < line.size() && IsBlank(line[i])) ++i;
    const size_t n = ReadSubRipStamp(line.c_str() + i, ms);
    if (n == 0) return false;
    i += n;
    return i == line.size() || line[i] == '\r' || IsBlank(line[i]);
}

// Fast form; its plain twin is LooksLikeSubRipTimeLinePlain.
bool LooksLikeSubRipTimeLine(const char* p)
{
    const char* q = p;
    if (*q == '-') ++q;
    if (!IsDigit(*q)) return false;
    // An arrow, if there is one, follows the start stamp closely. A run of
    // dashes that is no arrow holds none further on either.
    constexpr size_t kNear = 64;
    size_t run = 0;
    for (size_t i = NextArrowScanStop(p, 0, kNear); i < kNear; i = NextArrowScanStop(p, i, kNear)) {
        if (p[i] == 0 || p[i] == '\n') return false;
        if (ArrowAt(p + i, run) > 0) return true;
        i += run > 0 ? run : 1;
    }
    return false;
}

bool LooksLikeSubRipTimeLinePlain(const char* p)
{
    const std::string line = LineAt(p);
    const size_t digit = line.compare(0, 1, "-") == 0 ? 1 : 0;
    if (digit >= line.size() || !IsDigit(line[digit])) return false;
    for (size_t i = 0; i < 64 && i < line.size(); ++i)
        if (ArrowLenPlain(line, i) > 0) return true;
    return false;
}

int32_t CueDuration(int64_t start, int64_t end)
{
    const int32_t duration = Wrap32(end - start);
    return duration <= 0 ? static_cast<int32_t>(kShortestCueMs) : duration;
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
constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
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

bool HasLeadingInteger(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    return i < text.size() && IsDigit(text[i]);
}

int LeadingInt(const char* s) { return static_cast<int>(Wrap32(LeadingInteger(s))); }

namespace {

// A stamp of 1000 hours or more. Apart, so that the usual stamp is written
// without the registers this one needs.
[[gnu::noinline]] size_t PutLongTimeStamp(char* out, unsigned long ms, char cSep)
{
    // "%02ld:%02ld:%02ld%c%03ld", written directly. Each field is what is
    // left of the one before, so that every quotient is taken once.
    const unsigned long s = ms / 1000;
    const unsigned long m = s / 60;
    const unsigned long hours = m / 60;
    const unsigned minutes = static_cast<unsigned>(m - hours * 60);
    const unsigned seconds = static_cast<unsigned>(s - m * 60);
    const unsigned frac = static_cast<unsigned>(ms - s * 1000);
    size_t n = PutNumber(out, hours, 2);
    out[n++] = ':';
    n += PutFixed2(out + n, minutes);
    out[n++] = ':';
    n += PutFixed2(out + n, seconds);
    out[n++] = cSep;
    out[n++] = static_cast<char>('0' + frac / 100);
    n += PutFixed2(out + n, frac % 100);
    return n;
}

}  // namespace

size_t PutTimeStamp(char* out, long lMs, char cSep)
{
    // The format has no sign: a time before 0 (the end of a cue with a
    // negative duration) would come out as "00:00:00.-20", which no reader
    // takes, so it is written as 0.
    const unsigned long ms = lMs < 0 ? 0 : static_cast<unsigned long>(lMs);
    if (ms < 1000UL * 3600000) {
        // Below 1000 hours, as nearly every stamp is (a file of a few
        // hundred thousand cues runs for hundreds of hours): the quotients
        // fit 32 bits, and the twelve bytes after the hundreds of hours are
        // put together before they are stored.
        const uint32_t v = static_cast<uint32_t>(ms);
        const uint32_t sec = v / 1000;
        const uint32_t min = sec / 60;
        const uint32_t hours = min / 60;
        const uint32_t frac = v - sec * 1000;
        const uint32_t hundreds = frac / 100;
        // The digit of the hundreds is written either way, without a
        // branch; below 100 hours the rest of the stamp covers it.
        const size_t nHundreds = hours >= 100 ? 1 : 0;
        out[0] = static_cast<char>('0' + hours / 100);
        char stamp[12];
        PutFixed2(stamp, hours % 100);
        stamp[2] = ':';
        PutFixed2(stamp + 3, min - hours * 60);
        stamp[5] = ':';
        PutFixed2(stamp + 6, sec - min * 60);
        stamp[8] = cSep;
        stamp[9] = static_cast<char>('0' + hundreds);
        PutFixed2(stamp + 10, frac - hundreds * 100);
        memcpy(out + nHundreds, stamp, sizeof(stamp));
        return nHundreds + sizeof(stamp);
    }
    return PutLongTimeStamp(out, ms, cSep);
}
