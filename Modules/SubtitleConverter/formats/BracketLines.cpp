#include "BracketLines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "BoundedCopy.h"
#include "CueList.h"
#include "TextLines.h"

namespace sc {

namespace {

// More digits than any frame count of a real film; past it a number only
// saturates, so that its milliseconds stay far from overflowing a double.
constexpr int64_t kMaxUnits = 1000000000000000LL;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* SkipSpaces(const char* p)
{
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// A number and the closing bracket after it; p moves past the bracket.
bool ReadBracketNumber(const char*& p, char cClose, int64_t& llValue)
{
    const char* q = SkipSpaces(p);
    const bool bNegative = *q == '-';
    if (*q == '-' || *q == '+') ++q;
    if (!IsDigit(*q)) return false;
    int64_t v = 0;
    for (; IsDigit(*q); ++q) v = std::min(v * 10 + (*q - '0'), kMaxUnits);
    q = SkipSpaces(q);
    if (*q != cClose) return false;
    p = q + 1;
    llValue = bNegative ? -v : v;
    return true;
}

// The first c in [b, e), or null.
const char* Find(const char* b, const char* e, char c)
{
    return b < e ? static_cast<const char*>(memchr(b, c, static_cast<size_t>(e - b))) : nullptr;
}

enum : unsigned { kBold = 1, kItalic = 2, kUnderline = 4 };

// The markup of each style, in the order it is opened.
struct SStyleTag {
    unsigned nFlag;
    const char* pszOpen;
    const char* pszClose;
};
constexpr SStyleTag kStyleTags[] = {{kBold, "<b>", "</b>"}, {kItalic, "<i>", "</i>"}, {kUnderline, "<u>", "</u>"}};

// A control code "{letter:value}" at p, within its text line [p, e); its
// end (after the brace) or null.
const char* ControlCodeEnd(const char* p, const char* e)
{
    if (e - p < 4 || p[0] != '{' || p[2] != ':') return nullptr;
    const char c = p[1];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return nullptr;
    for (const char* q = p + 3; q < e; ++q) {
        if (*q == '}') return q + 1;
        if (*q == '{') return nullptr;
    }
    return nullptr;
}

// The styles a {y:...} value names: a comma list of letters in any case.
unsigned StyleFlags(const char* b, const char* e)
{
    unsigned flags = 0;
    for (const char* p = b; p < e; ++p) {
        switch (*p) {
        case 'b':
        case 'B': flags |= kBold; break;
        case 'i':
        case 'I': flags |= kItalic; break;
        case 'u':
        case 'U': flags |= kUnderline; break;
        default: break;
        }
    }
    return flags;
}

// The styles the codes of [b, e) give for letter ('y' for the line, 'Y'
// for the cue).
unsigned CodeStyles(const char* b, const char* e, char cLetter)
{
    unsigned flags = 0;
    for (const char* p = b; (p = Find(p, e, '{')) != nullptr;) {
        const char* codeEnd = ControlCodeEnd(p, e);
        if (codeEnd == nullptr) {
            ++p;
            continue;
        }
        if (p[1] == cLetter) flags |= StyleFlags(p + 3, codeEnd - 1);
        p = codeEnd;
    }
    return flags;
}

void OpenTags(CFixedArea& area, unsigned flags)
{
    for (const SStyleTag& tag : kStyleTags)
        if ((flags & tag.nFlag) != 0) area.Append(tag.pszOpen);
}

void CloseTags(CFixedArea& area, unsigned flags)
{
    for (size_t i = std::size(kStyleTags); i-- > 0;)
        if ((flags & kStyleTags[i].nFlag) != 0) area.Append(kStyleTags[i].pszClose);
}

// The text of one line [b, e) without its control codes, into area; with
// bDropFirst without the first byte of its text either (an italic "/").
void AppendPlainText(CFixedArea& area, const char* b, const char* e, bool bDropFirst)
{
    const char* run = b;
    bool bFirstSeen = false;
    for (const char* p = b; p < e && !area.Full(); ++p) {
        const char* codeEnd = *p == '{' ? ControlCodeEnd(p, e) : nullptr;
        if (codeEnd != nullptr) {
            area.AppendCut(std::string_view(run, static_cast<size_t>(p - run)), eCut::eAnyByte);
            p = codeEnd - 1;
            run = codeEnd;
            continue;
        }
        if (!bFirstSeen) {
            bFirstSeen = true;
            if (bDropFirst) run = p + 1;
        }
    }
    if (run < e) area.AppendCut(std::string_view(run, static_cast<size_t>(e - run)), eCut::eAnyByte);
}

// The first byte of a line's text after its leading control codes.
const char* FirstTextByte(const char* b, const char* e)
{
    while (b < e) {
        const char* codeEnd = *b == '{' ? ControlCodeEnd(b, e) : nullptr;
        if (codeEnd == nullptr) break;
        b = codeEnd;
    }
    return b;
}

}  // namespace

const char* BracketLineEnd(const char* p)
{
    // Two scans of whole words beat one of single bytes on lines this long.
    const char* lf = LineEnd(p);
    const char* cr = Find(p, lf, '\r');
    return cr != nullptr ? cr : lf;
}

const char* AfterBracketLine(const char* lineEnd)
{
    if (*lineEnd == '\r') return lineEnd[1] == '\n' ? lineEnd + 2 : lineEnd + 1;
    return *lineEnd == '\n' ? lineEnd + 1 : lineEnd;
}

bool ReadBracketTimes(const char* p, const SBracketShape& shape, SBracketTimes& times)
{
    if (*p != shape.cOpen) return false;
    ++p;
    int64_t llStart = 0;
    if (!ReadBracketNumber(p, shape.cClose, llStart) || *p != shape.cOpen) return false;
    ++p;
    times.llStart = llStart;
    times.bHasEnd = *SkipSpaces(p) != shape.cClose;
    if (times.bHasEnd) {
        if (!ReadBracketNumber(p, shape.cClose, times.llEnd)) return false;
    } else {
        p = SkipSpaces(p) + 1;
        times.llEnd = 0;
    }
    times.pText = p;
    times.pLineEnd = BracketLineEnd(p);
    return true;
}

size_t BracketCueText(const char* b, const char* e, const SBracketShape& shape, char* out)
{
    CFixedArea area(out, SParsedCue::kTextRoom);
    // Most cues have no code at all: their styles need no search.
    const bool bCodes = Find(b, e, '{') != nullptr;
    const unsigned cueFlags = bCodes ? CodeStyles(b, e, 'Y') : 0;
    bool bHasText = false;
    for (const char* line = b; line <= e && !area.Full();) {
        const char* bar = Find(line, e, '|');
        const char* lineEnd = bar != nullptr ? bar : e;
        if (line != b) area.Append("\\N");
        const char* first = bCodes ? FirstTextByte(line, lineEnd) : line;
        const bool bSlash = shape.bSlashItalic && first < lineEnd && *first == '/';
        const char* textStart = bSlash ? first + 1 : first;
        const unsigned lineFlags =
            ((bCodes ? CodeStyles(line, lineEnd, 'y') : 0u) | (bSlash ? kItalic : 0u)) & ~cueFlags;
        // Markup goes only around text: a line of codes alone stays empty.
        const bool bLineText = textStart < lineEnd;
        if (bLineText && !bHasText) {
            bHasText = true;
            OpenTags(area, cueFlags);
        }
        if (bLineText) OpenTags(area, lineFlags);
        if (bCodes)
            AppendPlainText(area, line, lineEnd, bSlash);
        else
            area.AppendCut(std::string_view(textStart, static_cast<size_t>(lineEnd - textStart)), eCut::eAnyByte);
        if (bLineText) CloseTags(area, lineFlags);
        line = lineEnd + 1;
    }
    if (bHasText) CloseTags(area, cueFlags);
    // A text that did not fit whole is longer than a cue keeps whole, and is
    // cut as every cue text is (CopyCueText's rule).
    if (area.Full() && area.Length() >= kMaxCueText) {
        out[kMaxCueText - 1] = 0;
        return kMaxCueText - 1;
    }
    return area.Length();
}

int32_t BracketTimeMs(int64_t llUnits, double dUnitsPerSecond)
{
    const double ms = std::round(static_cast<double>(llUnits) * 1000.0 / dUnitsPerSecond);
    if (!(ms >= INT32_MIN)) return INT32_MIN;  // NaN too
    if (ms > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(ms);
}

size_t ReadBracketCue(char* text, SParsedCue& cue, const SBracketShape& shape, double dUnitsPerSecond)
{
    SBracketTimes times;
    if (!ReadBracketTimes(text, shape, times)) {
        cue.bIgnore = 1;
        return static_cast<size_t>(AfterBracketLine(BracketLineEnd(text)) - text);
    }
    cue.bIgnore = 0;
    cue.lStart = BracketTimeMs(times.llStart, dUnitsPerSecond);
    // The span is rounded as a whole, as FFmpeg rounds it: the end then
    // lies within a millisecond of its own rounding.
    const int32_t lDuration = BracketTimeMs(times.llEnd - times.llStart, dUnitsPerSecond);
    // An end equal to the start is a cue of no time, as written (FFmpeg
    // reads it so too); one before the start is taken for a missing end.
    cue.lDuration = times.bHasEnd && lDuration >= 0 ? lDuration : kUntilNextStart;
    cue.nTextLen = BracketCueText(times.pText, times.pLineEnd, shape, cue.pszText);
    return static_cast<size_t>(AfterBracketLine(times.pLineEnd) - text);
}

void TimeUntilNextStart(CCueList& list)
{
    bool bMarked = false;
    for (size_t i = 0; i < list.Size() && !bMarked; ++i) bMarked = list.DurationAt(i) == kUntilNextStart;
    if (!bMarked) return;
    // The next later start is looked for among all starts, in whatever
    // order the list is.
    std::vector<int32_t> starts(list.Size());
    for (size_t i = 0; i < list.Size(); ++i) starts[i] = list.StartAt(i);
    std::sort(starts.begin(), starts.end());
    for (size_t i = 0; i < list.Size(); ++i) {
        if (list.DurationAt(i) != kUntilNextStart) continue;
        const auto next = std::upper_bound(starts.begin(), starts.end(), list.StartAt(i));
        const int64_t llUntilNext =
            next != starts.end() ? static_cast<int64_t>(*next) - list.StartAt(i) : kLastCueMs;
        list.SetDurationAt(i, static_cast<int32_t>(std::min<int64_t>(llUntilNext, INT32_MAX)));
    }
}

}  // namespace sc
