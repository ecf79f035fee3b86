// h:mm:ss:text ("timed lines"): one cue per line, "0:01:02:text", each
// lasting until just before the next line's time. The public names call it
// SUBT (eJSTFileTypeSUBT, FormatSUBT) and its info reply "TXT Subtitles".
#include <algorithm>
#include <cstring>

#include "BoundedCopy.h"
#include "DemuxBase.h"
#include "CueList.h"
#include "FormatReaders.h"
#include "SubtitleTime.h"
#include "TextFormat.h"
#include "TextLines.h"
#include "TokenReader.h"
#include "Wrap32.h"

namespace sc {

namespace {

constexpr size_t kTypeToken = 32;

// Three ':'-separated fields of one or two characters each start the text
// (positions count from its first character); a line with an arrow is a
// SubRip time line the SubRip rules refused, never a timed line.
bool ProbeTimedLines(const char* text)
{
    char token[kTypeToken];
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t n = ReadToken(text, pos, token, kTypeToken, ':');
        if (n < 1 || n > 2) return false;
    }
    const char* end = text[pos - 1] == '\n' ? text + pos : NextLine(text + pos);
    static const char kArrow[] = "-->";
    return std::search(text, end, kArrow, kArrow + 3) == end;
}

size_t ReadTimedLine(char* line, SParsedCue& cue)
{
    char token[kCueToken];
    int32_t start = 0;
    const size_t used = ReadTimedLineParts(line, start, token);
    // A line without its time carries no cue.
    cue.bIgnore = used == 0 ? SParsedCue::kUnreadable : 0;
    if (used == 0) {
        cue.pszText[0] = 0;
        cue.nTextLen = 0;
        return static_cast<size_t>(NextLine(line) - line);
    }
    cue.lStart = start;
    cue.lDuration = 1000;  // the last time's; the others' come from the next later time
    // The text is kept as cue text is, and its "|" line breaks written as
    // "\N" under the cue-text limit.
    char text[kMaxCueText + 2];
    CopyCueText(text, token);
    ReplaceStr(text, "|", "\\N");
    cue.nTextLen = strlen(text);
    memcpy(cue.pszText, text, cue.nTextLen + 1);
    return used;
}

// On the sorted list: a line lasts until 20 ms before the next later time,
// so lines of the same time end together and lines written out of order
// still end after they start; the lines of the last time keep the 1000 ms
// they were read with.
void TimeTimedLines(CCueList& list)
{
    bool bLater = false;
    int32_t later = 0;
    for (size_t i = list.Size(); i-- > 0;) {
        if (i + 1 < list.Size() && list.StartAt(i + 1) != list.StartAt(i)) {
            bLater = true;
            later = list.StartAt(i + 1);
        }
        if (bLater) list.SetDurationAt(i, CueDuration(list.StartAt(i), static_cast<int64_t>(later) - 20));
    }
}

}  // namespace

size_t ReadTimedLineParts(char* line, int32_t& lStart, char* token)
{
    size_t pos = 0;
    int64_t secs = 0;
    const int64_t scale[3] = {3600, 60, 1};
    for (int i = 0; i < 3; ++i) {
        // Each field ends at its colon on the line and holds a number.
        ReadToken(line, pos, token, kCueToken, ':');
        if (pos == 0 || line[pos - 1] != ':' || !HasLeadingInteger(token)) return 0;
        secs += static_cast<int64_t>(LeadingInt(token)) * scale[i];
    }
    lStart = Wrap32(static_cast<int64_t>(Wrap32(secs)) * 1000);
    ReadLineText(line, pos, token);
    return pos;
}

extern const STextFormat kTimedLinesFormat = {
    eJSTFileTypeSUBT,
    "h:mm:ss:text",
    "TXT Subtitles",
    "eJSTFileTypeSUBT",
    ProbeTimedLines,
    nullptr,
    nullptr,
    ReadTimedLine,
    nullptr,
    TimeTimedLines,
    "the first line opens with three ':'-separated fields of one or two characters (h:mm:ss:) and has no arrow",
};

}  // namespace sc
