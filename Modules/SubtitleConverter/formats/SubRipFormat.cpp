// SubRip: numbered blocks of a time line "hh:mm:ss,mmm --> hh:mm:ss,mmm"
// and text lines, ended by a blank line.
#include <cstring>

#include "CueList.h"
#include "FormatReaders.h"
#include "SubtitleTime.h"
#include "TextFormat.h"
#include "TextLines.h"
#include "TokenReader.h"
#include "Wrap32.h"

namespace sc {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the line at p when it is a cue number line; else null.
const char* NumberLineEnd(const char* p)
{
    while (*p == ' ' || *p == '\t') ++p;
    if (!IsDigit(*p)) return nullptr;
    while (IsDigit(*p)) ++p;
    return BlankLineEnd(p);
}

// A SubRip block starts at p: its time line, or its number line and then
// its time line. Whole time lines only where the line could be cue text.
// A number line has neither the colons of a stamp nor a dash, so it is
// never a time line of either kind: the line after it is the one to test.
bool BlockStartsAt(const char* p, bool bWholeTimeLine)
{
    bool (*isTimeLine)(const char*) = bWholeTimeLine ? IsSubRipTimeLine : LooksLikeSubRipTimeLine;
    if (const char* numberEnd = NumberLineEnd(p)) return isTimeLine(AfterLine(numberEnd));
    return isTimeLine(p);
}

// The time line first, or after the cue number line.
bool ProbeSubRip(const char* text) { return IsSubRipTimeLine(text) || IsSubRipTimeLine(NextLine(text)); }

// A part starts at a number line after one or more blank lines, with a
// time line below it: the whole parse has ended the block before there,
// and starts the next one on that line (it steps over blank lines only,
// so the number line must start at the line's first byte).
const char* NextSubRipPartStart(const char* from, const char* end)
{
    bool bAfterBlank = false;
    for (const char* line = NextLine(from); line < end && *line != 0; line = NextLine(line)) {
        if (BlankLineEnd(line) != nullptr) {
            bAfterBlank = true;
            continue;
        }
        if (bAfterBlank && IsDigit(*line) && BlockStartsAt(line, false)) return line;
        bAfterBlank = false;
    }
    return nullptr;
}

}  // namespace

size_t ReadSubRipBlock(char* text, SParsedCue& cue)
{
    size_t pos = 0;
    // A block that lacks its number line starts with the time line. A
    // number line never looks like a time line (it has no dash), so it is
    // stepped over where it was recognised.
    if (const char* numberEnd = NumberLineEnd(text))
        pos = static_cast<size_t>(AfterLine(numberEnd) - text);
    else if (!LooksLikeSubRipTimeLine(text))
        SkipLine(text, pos);

    int h = 0, m = 0, s = 0, f = 0;
    SubRipStamp start, end;
    if (const size_t n = ReadPlainSubRipTimeLine(text + pos, start, end)) {
        pos += n;
        cue.lStart = SubRipTimeMs(start.h, start.m, start.s, start.f);
        h = end.h, m = end.m, s = end.s, f = end.f;
    } else {
        char line[kCueToken];
        ReadLineText(text, pos, line);
        size_t startLen = 0, endAt = 0;
        SplitSubRipTimeLine(line, &startLen, &endAt);
        const char kept = line[startLen];
        line[startLen] = 0;
        ScanSubRipTime(line, h, m, s, f);
        line[startLen] = kept;
        cue.lStart = SubRipTimeMs(h, m, s, f);
        ScanSubRipTime(line + endAt, h, m, s, f);
    }
    const int32_t duration = Wrap32(static_cast<int64_t>(SubRipTimeMs(h, m, s, f)) - cue.lStart);
    cue.bEndMended = duration <= 0;
    cue.lDuration = duration <= 0 ? 100 : duration;

    // The text lines are joined with "\N" straight into the cue's text,
    // which never takes more than kCueToken - 1 bytes.
    char* joined = cue.pszText;
    size_t used = 0;
    joined[0] = 0;
    // A blank line right after the time line is a cue without text; the
    // block ends there, so the next block stays a cue of its own.
    if (const char* blankEnd = BlankLineEnd(text + pos)) {
        pos = static_cast<size_t>(AfterLine(blankEnd) - text);
    } else if (!BlockStartsAt(text + pos, true)) {
        used = ReadLineText(text, pos, joined);
        while (text[pos] != 0) {
            if (const char* firstBlankEnd = BlankLineEnd(text + pos)) {
                // A blank line (or a line of spaces) ends the block only
                // where a new block or the end of the text follows; else the
                // text goes on after it, without the blank line.
                const char* after = AfterLine(firstBlankEnd);
                while (*after != 0) {
                    const char* e = BlankLineEnd(after);
                    if (e == nullptr) break;
                    after = AfterLine(e);
                }
                if (*after == 0 || BlockStartsAt(after, false)) {
                    pos = static_cast<size_t>(AfterLine(firstBlankEnd) - text);
                    break;
                }
                pos = static_cast<size_t>(after - text);
                continue;
            }
            // Without a blank line, a whole time line (with its number
            // line) in the text is the next block.
            if (BlockStartsAt(text + pos, true)) break;
            const char* lineEnd = LineEnd(text + pos);
            // Lines that no longer fit are read and dropped up to the
            // block's end; a line that fits in part keeps its first bytes,
            // as a token of the line cut to the room left would.
            const size_t room = kCueToken - 1 - used;
            if (room >= 2) {
                memcpy(joined + used, "\\N", 2);
                used += 2;
                used += CopyLineText(text + pos, lineEnd, joined + used, room - 2);
            }
            pos = static_cast<size_t>(AfterLine(lineEnd) - text);
        }
    }
    cue.nTextLen = used;
    return pos;
}

extern const STextFormat kSubRipFormat = {
    eJSTFileTypeSRT, "SubRip", "SRT Subtitles", "AV_CODEC_ID_SRT", ProbeSubRip,
    nullptr,         nullptr,  ReadSubRipBlock, NextSubRipPartStart, nullptr,
    "a SubRip time line (hh:mm:ss,mmm --> hh:mm:ss,mmm) on the first or second line",
};

}  // namespace sc
