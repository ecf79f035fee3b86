#include "WebVttText.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "BoundedCopy.h"
#include "HtmlReferences.h"
#include "SubtitleTime.h"

using namespace sc;

namespace {

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Tag names a WebVTT parser knows, and <font> that SubRip files carry (a
// parser drops a tag it does not know but shows the text around it).
bool IsKnownTagName(const char* name, size_t len)
{
    static const char* const kNames[] = {"b", "i", "u", "c", "v", "lang", "ruby", "rt", "font"};
    for (const char* known : kNames)
        if (strlen(known) == len && strncmp(name, known, len) == 0) return true;
    return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of a time stamp tag at p ("<00:01.500>", "<01:02:03.004>"), or 0.
size_t TimeStampTagLength(const char* p)
{
    const char* q = p + 1;
    int fields = 0;
    for (;;) {
        const char* digits = q;
        while (IsDigit(*q)) ++q;
        const size_t n = static_cast<size_t>(q - digits);
        // Hours may have more digits; minutes and seconds have two.
        if (n < 2 || (fields > 0 && n != 2)) return 0;
        ++fields;
        if (*q != ':') break;
        ++q;
    }
    if ((fields != 2 && fields != 3) || q[0] != '.' || !IsDigit(q[1]) || !IsDigit(q[2]) || !IsDigit(q[3]) ||
        q[4] != '>')
        return 0;
    return static_cast<size_t>(q + 5 - p);
}

// Length of the tag that starts at p ("<" included, up to its ">"), or 0
// when the "<" begins no tag that is closed on the same line.
size_t KnownTagLength(const char* p)
{
    const char* q = p + 1;
    if (IsDigit(*q)) return TimeStampTagLength(p);
    const bool closing = *q == '/';
    if (closing) ++q;
    const char* name = q;
    while ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z')) ++q;
    if (!IsKnownTagName(name, static_cast<size_t>(q - name))) return 0;
    if (closing) return *q == '>' ? static_cast<size_t>(q - p + 1) : 0;
    if (*q != '>' && *q != '.' && *q != ' ' && *q != '\t') return 0;
    // A "-->" inside a tag would still end the cue: such a tag is no tag.
    while (*q != 0 && *q != '>' && !IsLineEnd(*q)) {
        if (q[0] == '-' && q[1] == '-' && q[2] == '>') return 0;
        ++q;
    }
    return *q == '>' ? static_cast<size_t>(q - p + 1) : 0;
}

// The SubRip tags in capitals, <B> to </U>: markup in SubRip, but WebVTT
// knows its tag names in small letters only. Returns the tag's length (3 or
// 4), or 0.
size_t CapitalTagLength(const char* p)
{
    const char* q = p + 1;
    if (*q == '/') ++q;
    if ((*q != 'B' && *q != 'I' && *q != 'U') || q[1] != '>') return 0;
    return static_cast<size_t>(q + 2 - p);
}

}  // namespace

namespace {

// Length of the lines at the start of p that the walk below copies as they
// are: whole lines with text that end in a line feed or the end of the text
// and hold no byte of pszStops ("\r\n" and the bytes putLine changes).
size_t PlainLinesLength(const char* p, const char* pszStops)
{
    size_t n = 0;
    for (const char* line = p;;) {
        const char* end = line + strcspn(line, pszStops);
        // An empty line, or a line with a byte that changes.
        if (end == line || (*end != 0 && *end != '\n')) return n;
        if (*end == 0) return static_cast<size_t>(end - p);
        line = end + 1;
        n = static_cast<size_t>(line - p);
    }
}

// Copies the lines of src into dst (cap bytes, always terminated), the text
// of each through putLine(out, begin, end), and leaves the empty lines out:
// an empty line ends a WebVTT cue and a SubRip block alike, so only a line
// with text keeps its line end (CR LF counting as one). putLine changes no
// byte but those of pszStops.
template <class PutLine>
size_t CopyNonEmptyLines(const char* src, char* dst, size_t cap, const char* pszStops, PutLine putLine)
{
    if (dst == nullptr || cap == 0) return 0;
    CFixedArea out(dst, cap);
    const char* p = src != nullptr ? src : "";
    // Most texts are lines that the walk would copy one by one as they are,
    // each with its line feed, and that all fit: they go in as one piece.
    // The walk carries nothing from line to line, so it goes on after them
    // as it would have.
    const size_t nPlain = PlainLinesLength(p, pszStops);
    if (nPlain > 0 && nPlain <= out.Room()) {
        out.Append(std::string_view(p, nPlain));
        p += nPlain;
    }
    while (*p != 0 && !out.Full()) {
        const char* end = p + strcspn(p, "\r\n");
        const bool bText = end > p;
        if (bText) putLine(out, p, end);
        if (*end == 0) break;
        const size_t n = (end[0] == '\r' && end[1] == '\n') ? 2 : 1;
        if (bText) out.Append(std::string_view(end, n));
        p = end + n;
    }
    return out.Length();
}

// One line of cue text, [p, end), written safely for a WebVTT parser.
void PutWebVttSafeLine(CFixedArea& out, const char* p, const char* end)
{
    while (p < end && !out.Full()) {
        if (*p == '<') {
            const size_t tag = KnownTagLength(p);
            const size_t capital = tag > 0 ? 0 : CapitalTagLength(p);
            if (tag > 0) {
                out.Append(std::string_view(p, tag));
                p += tag;
            } else if (capital > 0) {
                char lower[4];
                for (size_t i = 0; i < capital; ++i)
                    lower[i] = (p[i] >= 'A' && p[i] <= 'Z') ? static_cast<char>(p[i] - 'A' + 'a') : p[i];
                out.Append(std::string_view(lower, capital));
                p += capital;
            } else {
                out.Append("&lt;");
                ++p;
            }
        } else if (*p == '&') {
            // A reader decodes character references: one that the text was
            // written with stays and reads as its character; any other "&"
            // is written so that it reads as itself.
            const size_t reference = HtmlReferenceLength(p);
            if (reference > 0) {
                out.Append(std::string_view(p, reference));
                p += reference;
            } else {
                out.Append("&amp;");
                ++p;
            }
        } else if (strncmp(p, "-->", 3) == 0) {
            out.Append("--&gt;");
            p += 3;
        } else {
            // A run of bytes that need no care goes out in one piece, cut
            // only at a character boundary when it does not fit. The line
            // ends at a line end or at the end of the text, where the run
            // stops too.
            const char* run = p;
            p += strcspn(p, "<-&\r\n");
            if (p == run) ++p;  // a '-' that starts no "-->"
            out.AppendCut(std::string_view(run, static_cast<size_t>(p - run)), eCut::eCharacter);
        }
    }
}

}  // namespace

size_t MakeWebVttSafe(const char* src, char* dst, size_t cap)
{
    return CopyNonEmptyLines(src, dst, cap, "<-&\r\n", PutWebVttSafeLine);
}

size_t DropEmptyLines(const char* src, char* dst, size_t cap)
{
    return CopyNonEmptyLines(src, dst, cap, "\r\n", [](CFixedArea& out, const char* p, const char* end) {
        out.AppendCut(std::string_view(p, static_cast<size_t>(end - p)), eCut::eCharacter);
    });
}

size_t FormatCueHeader(char* dst, size_t cap, long lNumber, long lStart, long lEnd, char cSep)
{
    if (dst == nullptr || cap == 0) return 0;
    // The longest header: a long in decimal, with its sign, and two stamps.
    constexpr size_t kNumberMax = 20;
    constexpr size_t kHeaderMax = kNumberMax + 1 + kTimeStampMax + 5 + kTimeStampMax + 1;
    // A header of 32-bit values has at most 11 + 1 + 13 + 5 + 13 + 1 bytes
    // and fits the usual area whole: it is formatted in place. Any other is
    // formatted aside and kept up to the end of its last piece that fits, so
    // that a number or a stamp is never written in part.
    const bool bInPlace = cap >= kCueHeaderArea && lNumber >= INT32_MIN && lNumber <= INT32_MAX &&
                          lStart <= UINT32_MAX && lEnd <= UINT32_MAX;
    char aside[kHeaderMax];
    char* const text = bInPlace ? dst : aside;
    size_t ends[6];
    // The number is formatted in 32 bits where it fits, as it mostly does.
    char* pNumberEnd = bInPlace ? std::to_chars(text, text + kNumberMax, static_cast<int32_t>(lNumber)).ptr
                                : std::to_chars(text, text + kNumberMax, lNumber).ptr;
    size_t n = static_cast<size_t>(pNumberEnd - text);
    ends[0] = n;
    text[n++] = '\n';
    ends[1] = n;
    n += PutTimeStamp(text + n, lStart, cSep);
    ends[2] = n;
    memcpy(text + n, " --> ", 5);
    n += 5;
    ends[3] = n;
    n += PutTimeStamp(text + n, lEnd, cSep);
    ends[4] = n;
    text[n++] = '\n';
    ends[5] = n;
    if (!bInPlace) {
        if (n > cap - 1) {
            n = 0;
            for (size_t end : ends)
                if (end <= cap - 1) n = end;
        }
        memcpy(dst, text, n);
    }
    dst[n] = 0;
    return n;
}
