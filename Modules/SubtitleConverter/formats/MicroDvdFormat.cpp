// MicroDVD: lines "{start}{end}text" in frames of the film. A first line
// "{1}{1}25" (or "{0}{0}25") names the frame rate and is no cue; a file
// that names none is read at the caller's rate, else at 23.976.
#include <cmath>

#include "BracketLines.h"
#include "TextFormat.h"

namespace sc {

namespace {

constexpr SBracketShape kMicroDvdShape = {'{', '}', false};

// What players and FFmpeg take for a file that names no rate.
constexpr double kDefaultFrameRate = 23.976;

bool IsUsableRate(double dRate) { return std::isfinite(dRate) && dRate > 0; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text of a rate line: a decimal number ("23.976", also "23,976"),
// spaces around it. Read here rather than by strtod, which would follow
// the host's locale.
bool ReadRate(const char* p, const char* e, double& dRate)
{
    while (p < e && (*p == ' ' || *p == '\t')) ++p;
    double value = 0;
    const char* digits = p;
    for (; p < e && IsDigit(*p); ++p) value = value * 10 + (*p - '0');
    if (p == digits) return false;
    if (p < e && (*p == '.' || *p == ',')) {
        double scale = 0.1;
        for (++p; p < e && IsDigit(*p); ++p, scale /= 10) value += (*p - '0') * scale;
    }
    while (p < e && (*p == ' ' || *p == '\t')) ++p;
    if (p != e || !IsUsableRate(value)) return false;
    dRate = value;
    return true;
}

bool ProbeMicroDvd(const char* text)
{
    SBracketTimes times;
    return ReadBracketTimes(text, kMicroDvdShape, times);
}

// The reader's state once the text's first line is read: only that line
// may name the frame rate.
constexpr uint32_t kPastFirstLine = 1;

// The file's own rate wins over the caller's: the caller's is for files
// that name none.
size_t ReadMicroDvdLine(char* text, SParsedCue& cue)
{
    SBracketTimes times;
    double dRate = 0;
    const bool bFirstLine = cue.nReaderState == 0;
    cue.nReaderState = kPastFirstLine;
    if (bFirstLine && ReadBracketTimes(text, kMicroDvdShape, times) && times.bHasEnd &&
        times.llStart == times.llEnd && (times.llStart == 0 || times.llStart == 1) &&
        ReadRate(times.pText, times.pLineEnd, dRate)) {
        cue.dFrameRate = dRate;
        cue.bIgnore = 1;
        return static_cast<size_t>(AfterBracketLine(times.pLineEnd) - text);
    }
    return ReadBracketCue(text, cue, kMicroDvdShape,
                          IsUsableRate(cue.dFrameRate) ? cue.dFrameRate : kDefaultFrameRate);
}

}  // namespace

// Read on one thread: a part of a long text would not know the rate that
// its first line names.
extern const STextFormat kMicroDvdFormat = {
    eJSTFileTypeMicroDVD,
    "MicroDVD",
    "SUB Subtitles",
    "eJSTFileTypeMicroDVD",
    ProbeMicroDvd,
    nullptr,
    nullptr,
    ReadMicroDvdLine,
    nullptr,
    TimeUntilNextStart,
    "the first line opens with a start and an end frame in braces ({N}{N}, or {N}{} for no end)",
};

}  // namespace sc
