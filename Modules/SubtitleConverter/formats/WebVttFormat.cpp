// WebVTT: a "WEBVTT" header, then blocks separated by blank lines. A cue
// block is an optional identifier line, a timing line "[h:]mm:ss.ttt -->
// [h:]mm:ss.ttt" with optional settings, and text lines; NOTE, STYLE and
// REGION blocks carry no cue. Lines end in CR LF, LF or a lone CR. The
// cue text is kept as written (its markup is WebVTT's), lines joined with
// "\N" as SubRip's are; the settings are not kept.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "TextFormat.h"
#include "Wrap32.h"

namespace sc {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsTabOrSpace(char c) { return c == ' ' || c == '\t'; }

// The end of the line at p: its CR or LF, or the terminator.
const char* VttLineEnd(const char* p) { return p + strcspn(p, "\r\n"); }

// The first byte after a line that ends at lineEnd (CR LF is one end).
const char* AfterVttLine(const char* lineEnd)
{
    if (*lineEnd == '\r') return lineEnd[1] == '\n' ? lineEnd + 2 : lineEnd + 1;
    return *lineEnd == '\n' ? lineEnd + 1 : lineEnd;
}

// A line of nothing but spaces and tabs, or the end of the text: the end
// of a block.
bool IsBlankLine(const char* p)
{
    while (IsTabOrSpace(*p)) ++p;
    return *p == 0 || *p == '\r' || *p == '\n';
}

// The line after the blank line that ends the block whose line is at p,
// or the end of the text.
const char* AfterBlock(const char* p)
{
    while (*p != 0 && !IsBlankLine(p)) p = AfterVttLine(VttLineEnd(p));
    return *p != 0 ? AfterVttLine(VttLineEnd(p)) : p;
}

// "WEBVTT" alone or followed by white space.
bool ProbeWebVtt(const char* text)
{
    if (strncmp(text, "WEBVTT", 6) != 0) return false;
    const char c = text[6];
    return c == 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A run of digits at p: its value (saturated far above any time, at 2^40,
// so that hours of it still give milliseconds inside 64 bits) and length.
size_t ReadDigits(const char*& p, int64_t& v)
{
    constexpr int64_t kSaturated = int64_t(1) << 40;
    const char* b = p;
    v = 0;
    for (; IsDigit(*p); ++p)
        if (v < kSaturated) v = std::min(v * 10 + (*p - '0'), kSaturated);
    return static_cast<size_t>(p - b);
}

// A time stamp "[h:]mm:ss.ttt" at p (hours of any number of digits) in ms;
// p moves past it. False where it does not parse.
bool ReadVttStamp(const char*& p, int64_t& ms)
{
    int64_t a = 0, b = 0, c = 0, f = 0;
    const size_t na = ReadDigits(p, a);
    if (na == 0 || *p != ':') return false;
    ++p;
    if (ReadDigits(p, b) != 2) return false;
    int64_t h = 0, m = a, s = b;
    if (*p == ':') {
        ++p;
        if (ReadDigits(p, c) != 2) return false;
        h = a, m = b, s = c;
    } else if (na != 2) {
        return false;
    }
    if (*p != '.') return false;
    ++p;
    if (ReadDigits(p, f) != 3 || m > 59 || s > 59) return false;
    ms = ((h * 60 + m) * 60 + s) * 1000 + f;
    return true;
}

// The timing line at p: start and end, then settings or nothing after
// white space. False where it does not parse.
bool ReadTimingLine(const char* p, int64_t& start, int64_t& end)
{
    while (IsTabOrSpace(*p)) ++p;
    if (!ReadVttStamp(p, start)) return false;
    while (IsTabOrSpace(*p)) ++p;
    if (strncmp(p, "-->", 3) != 0) return false;
    p += 3;
    while (IsTabOrSpace(*p)) ++p;
    if (!ReadVttStamp(p, end)) return false;
    return *p == 0 || *p == '\r' || *p == '\n' || IsTabOrSpace(*p);
}

bool HasArrow(const char* p, const char* lineEnd)
{
    const void* dash = p;
    while ((dash = memchr(p, '-', static_cast<size_t>(lineEnd - p))) != nullptr) {
        const char* d = static_cast<const char*>(dash);
        if (lineEnd - d >= 3 && d[1] == '-' && d[2] == '>') return true;
        p = d + 1;
    }
    return false;
}

// A block of no cue: its first word, then white space or the line's end.
bool IsOtherBlock(const char* p)
{
    for (const char* word : {"NOTE", "STYLE", "REGION"}) {
        const size_t n = strlen(word);
        if (strncmp(p, word, n) == 0 && (p[n] == 0 || p[n] == '\r' || p[n] == '\n' || IsTabOrSpace(p[n])))
            return true;
    }
    return false;
}

// Where the timing line of the block at p stands: the first line, or the
// second after an identifier; null for a block that has none.
const char* TimingLineOf(const char* p)
{
    const char* end = VttLineEnd(p);
    if (HasArrow(p, end)) return p;
    const char* second = AfterVttLine(end);
    if (second == end || IsBlankLine(second)) return nullptr;
    return HasArrow(second, VttLineEnd(second)) ? second : nullptr;
}

// The header runs up to the first blank line; a timing line under it
// without one is the first cue's.
char* FindWebVttBody(char* text)
{
    const char* p = text;
    while (*p != 0 && !IsBlankLine(p)) {
        const char* lineEnd = VttLineEnd(p);
        int64_t s = 0, e = 0;
        if (HasArrow(p, lineEnd) && ReadTimingLine(p, s, e)) return const_cast<char*>(p);
        p = AfterVttLine(lineEnd);
    }
    return const_cast<char*>(*p != 0 ? AfterVttLine(VttLineEnd(p)) : p);
}

size_t ReadWebVttBlock(char* text, SParsedCue& cue)
{
    cue.bIgnore = 1;
    const char* timing = IsOtherBlock(text) ? nullptr : TimingLineOf(text);
    int64_t start = 0, end = 0;
    if (timing == nullptr || !ReadTimingLine(timing, start, end)) {
        const char* next = AfterBlock(text);
        return next > text ? static_cast<size_t>(next - text) : strlen(text);
    }
    cue.bIgnore = 0;
    cue.lStart = Wrap32(start);
    const int32_t duration = Wrap32(end - start);
    cue.lDuration = duration <= 0 ? 100 : duration;

    // Text lines up to a blank line, or up to a timing line, which starts
    // the next cue; joined with "\N" under the cue-text limit.
    char* joined = cue.pszText;
    const size_t nMax = SParsedCue::kTextRoom - 2;
    size_t used = 0;
    const char* p = AfterVttLine(VttLineEnd(timing));
    while (*p != 0 && !IsBlankLine(p)) {
        const char* lineEnd = VttLineEnd(p);
        int64_t s = 0, e = 0;
        if (HasArrow(p, lineEnd) && ReadTimingLine(p, s, e)) break;
        const size_t sep = used > 0 ? 2 : 0;
        if (used + sep < nMax) {
            memcpy(joined + used, "\\N", sep);
            used += sep;
            const size_t n =
                static_cast<size_t>(lineEnd - p) < nMax - used ? static_cast<size_t>(lineEnd - p) : nMax - used;
            memcpy(joined + used, p, n);
            used += n;
        }
        p = AfterVttLine(lineEnd);
    }
    if (*p != 0 && IsBlankLine(p)) p = AfterVttLine(VttLineEnd(p));
    joined[used] = 0;
    cue.nTextLen = used;
    return static_cast<size_t>(p - text);
}

// A part starts at a cue after a blank line: a line that begins with a
// digit and is a timing line, or an identifier line before one, not
// indented (the whole parse starts the block on its first byte).
const char* NextWebVttPartStart(const char* from, const char* end)
{
    bool bAfterBlank = false;
    for (const char* line = AfterVttLine(VttLineEnd(from)); line < end && *line != 0;
         line = AfterVttLine(VttLineEnd(line))) {
        if (IsBlankLine(line)) {
            bAfterBlank = true;
            continue;
        }
        if (bAfterBlank && !IsTabOrSpace(*line) && !IsOtherBlock(line)) {
            const char* timing = TimingLineOf(line);
            int64_t s = 0, e = 0;
            if (timing != nullptr && ReadTimingLine(timing, s, e)) return line;
        }
        bAfterBlank = false;
    }
    return nullptr;
}

}  // namespace

extern const STextFormat kWebVttFormat = {
    eJSTFileTypeVTT,
    "WebVTT",
    "VTT Subtitles",
    "eJSTFileTypeVTT",
    ProbeWebVtt,
    FindWebVttBody,
    nullptr,
    ReadWebVttBlock,
    NextWebVttPartStart,
    nullptr,
    "the text opens with WEBVTT and a space, a tab or a line end",
};

}  // namespace sc
