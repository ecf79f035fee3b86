// SubRip: numbered blocks of a time line "hh:mm:ss,mmm --> hh:mm:ss,mmm"
// and text lines, ended by a blank line before the next block.
#include <cstring>

#include "CueList.h"
#include "FormatReaders.h"
#include "SubtitleTime.h"
#include "TextFormat.h"
#include "TextLines.h"
#include "TokenReader.h"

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

// The first line after the blank lines at p (p itself when it is not blank).
const char* AfterBlankLines(const char* p)
{
    while (*p != 0) {
        const char* e = BlankLineEnd(p);
        if (e == nullptr) break;
        p = AfterLine(e);
    }
    return p;
}

// A block starts at a number line (spaces or tabs, then a digit) or at a
// time line (a digit or a minus sign first): most lines of cue text are
// told from both by their first byte.
bool MayStartBlock(char c) { return IsDigit(c) || c == '-' || c == ' ' || c == '\t'; }

// Where the time line of a block that starts at p lies: p itself, or the
// line after its number line, or after blank lines below the number line;
// null when no block starts at p. Whole time lines only where the line
// could be cue text. A number line has neither the colons of a stamp nor a
// dash, so it is never a time line of either kind.
const char* BlockTimeLine(const char* p, bool bWholeTimeLine)
{
    if (!MayStartBlock(*p)) return nullptr;
    bool (*isTimeLine)(const char*) = bWholeTimeLine ? IsSubRipTimeLine : LooksLikeSubRipTimeLine;
    if (const char* numberEnd = NumberLineEnd(p)) {
        const char* timeLine = AfterBlankLines(AfterLine(numberEnd));
        return isTimeLine(timeLine) ? timeLine : nullptr;
    }
    return isTimeLine(p) ? p : nullptr;
}

bool BlockStartsAt(const char* p, bool bWholeTimeLine) { return BlockTimeLine(p, bWholeTimeLine) != nullptr; }

// The time line first, or after the cue number line.
bool ProbeSubRip(const char* text) { return IsSubRipTimeLine(text) || IsSubRipTimeLine(NextLine(text)); }

// A part starts after one or more blank lines at a number line with a time
// line below it (blank lines between them too), or at a time line that no
// number line stands over: the whole parse ends the block before the blank
// lines there, and starts the next one on that line (it steps over blank
// lines only, so the line must start at the line's first byte). A time line
// is taken only below a line seen to be no number line: the line the scan
// starts in is not looked at.
const char* NextSubRipPartStart(const char* from, const char* end)
{
    bool bAfterBlank = false;
    bool bAfterNumber = true;
    for (const char* line = NextLine(from); line < end && *line != 0; line = NextLine(line)) {
        if (BlankLineEnd(line) != nullptr) {
            bAfterBlank = true;
            continue;
        }
        const bool bNumber = NumberLineEnd(line) != nullptr;
        if (bAfterBlank && IsDigit(*line) && (bNumber || !bAfterNumber) && BlockStartsAt(line, false)) return line;
        bAfterBlank = false;
        bAfterNumber = bNumber;
    }
    return nullptr;
}

}  // namespace

size_t ReadSubRipBlock(char* text, SParsedCue& cue)
{
    int32_t start = 0, end = 0;
    size_t pos = 0;
    // Almost every block: its number line, then the common time line.
    const char* numberEnd = NumberLineEnd(text);
    const size_t nCommon = numberEnd != nullptr ? ReadCommonSubRipTimeLine(AfterLine(numberEnd), start, end) : 0;
    if (nCommon > 0) {
        pos = static_cast<size_t>(AfterLine(numberEnd) - text) + nCommon;
    } else {
        // The time line below a number line, or the line itself; a line
        // that starts no block is a stray line, and the line after it may
        // still be the time line of a block that lacks its number.
        const char* timeLine = BlockTimeLine(text, false);
        if (timeLine == nullptr) {
            const char* next = NextLine(text);
            timeLine = BlankLineEnd(next) == nullptr ? next : nullptr;
        }
        // No cue without a readable time line: the first line is dropped,
        // and the next call looks at the line after it.
        pos = static_cast<size_t>(NextLine(text) - text);
        cue.bIgnore = SParsedCue::kUnreadable;
        cue.pszText[0] = 0;
        cue.nTextLen = 0;
        if (timeLine == nullptr) return pos;
        const size_t timeAt = static_cast<size_t>(timeLine - text);
        if (const size_t n = ReadCommonSubRipTimeLine(timeLine, start, end)) {
            pos = timeAt + n;
        } else {
            char line[kCueToken];
            size_t after = timeAt;
            ReadLineText(text, after, line);
            if (!ReadSubRipTimeLine(line, start, end)) return pos;
            pos = after;
        }
    }
    cue.bIgnore = 0;
    SetCueTimes(cue, start, end);

    // The text lines are joined with "\N" straight into the cue's text,
    // which never takes more than kCueToken - 1 bytes.
    char* joined = cue.pszText;
    size_t used = 0;
    bool bFirst = true;
    joined[0] = 0;
    while (text[pos] != 0) {
        if (const char* firstBlankEnd = BlankLineEnd(text + pos)) {
            // Blank lines (or lines of spaces) end the block only where a
            // new block or the end of the text follows; else the text goes
            // on after them, without them. A time line followed so is a cue
            // without text.
            const char* after = AfterBlankLines(AfterLine(firstBlankEnd));
            if (*after == 0 || BlockStartsAt(after, false)) {
                pos = static_cast<size_t>(AfterLine(firstBlankEnd) - text);
                break;
            }
            pos = static_cast<size_t>(after - text);
            continue;
        }
        // Without a blank line, a whole time line (with its number line) in
        // the text is the next block.
        if (BlockStartsAt(text + pos, true)) break;
        const char* lineEnd = LineEnd(text + pos);
        // Lines that no longer fit are read and dropped up to the block's
        // end; a line that fits in part keeps its first bytes, as a token of
        // the line cut to the room left would.
        if (bFirst) {
            used = CopyLineText(text + pos, lineEnd, joined, kCueToken - 1);
            bFirst = false;
        } else if (kCueToken - 1 - used >= 2) {
            memcpy(joined + used, "\\N", 2);
            used += 2;
            used += CopyLineText(text + pos, lineEnd, joined + used, kCueToken - 1 - used);
        }
        pos = static_cast<size_t>(AfterLine(lineEnd) - text);
    }
    cue.nTextLen = used;
    return pos;
}

extern const STextFormat kSubRipFormat = {
    eJSTFileTypeSRT,
    "SubRip",
    "SRT Subtitles",
    "AV_CODEC_ID_SRT",
    ProbeSubRip,
    nullptr,
    nullptr,
    ReadSubRipBlock,
    NextSubRipPartStart,
    nullptr,
    "a SubRip time line (hh:mm:ss,mmm --> hh:mm:ss,mmm) on the first or second line",
};

}  // namespace sc
