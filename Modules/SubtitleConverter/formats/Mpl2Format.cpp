// MPL2: lines "[start][end]text" in tenths of a second; a "/" that begins
// a line of the text makes it italic.
#include <cstring>

#include "BracketLines.h"
#include "TextFormat.h"

namespace sc {

namespace {

constexpr SBracketShape kMpl2Shape = {'[', ']', true};
constexpr double kTenthsPerSecond = 10;

bool ProbeMpl2(const char* text)
{
    SBracketTimes times;
    return ReadBracketTimes(text, kMpl2Shape, times);
}

size_t ReadMpl2Line(char* text, SParsedCue& cue)
{
    return ReadBracketCue(text, cue, kMpl2Shape, kTenthsPerSecond);
}

// Each line is read alone, so a part may start at any line; one that
// begins with "[" is where the parse of the whole text starts a cue too
// (it steps over white space only).
const char* NextMpl2PartStart(const char* from, const char* end)
{
    for (const char* p = from; p < end;) {
        const char* bracket = static_cast<const char*>(memchr(p, '[', static_cast<size_t>(end - p)));
        if (bracket == nullptr) return nullptr;
        if (bracket > from && (bracket[-1] == '\n' || bracket[-1] == '\r')) return bracket;
        p = bracket + 1;
    }
    return nullptr;
}

}  // namespace

extern const STextFormat kMpl2Format = {
    eJSTFileTypeMPL2,
    "MPL2",
    "MPL2 Subtitles",
    "eJSTFileTypeMPL2",
    ProbeMpl2,
    nullptr,
    nullptr,
    ReadMpl2Line,
    NextMpl2PartStart,
    TimeUntilNextStart,
    "the first line opens with a start and an end in tenths of a second in brackets ([N][N], or [N][])",
};

}  // namespace sc
