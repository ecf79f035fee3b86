// The cue readers of the text formats, for the doors of CDemuxBase that
// hosts and tests call with a single cue (FormatASS, FormatSRT, ...): the
// same readers the loader runs through the format table.
#ifndef FORMATREADERS_H
#define FORMATREADERS_H

#include <cstddef>
#include <cstdint>

#include "ParsedCue.h"
#include "SubtitleTime.h"

namespace sc {

// The times of a cue read from its start and end: an end not after the
// start gives the shortest duration, and the cue says it was mended.
inline void SetCueTimes(SParsedCue& cue, int32_t start, int32_t end)
{
    cue.lStart = start;
    cue.lDuration = CueDuration(start, end);
    cue.bEndMended = end <= start;
}

// An ASS/SSA event line: "Dialogue: Layer,Start,End,Style,Name,MarginL,
// MarginR,MarginV,Effect,Text".
size_t ReadAssEvent(char* line, SParsedCue& cue);
// The shorter event line "Dialogue: Marked,Start,End,Style,Text".
size_t ReadShortEvent(char* line, SParsedCue& cue);
// Both read a Dialogue line as files write it in one pass; their plain
// twins read every line field by field (compared in
// CueParsers.EventReadersMatchTheirPlainTwins and fuzz_text_parsers).
size_t ReadAssEventPlain(char* line, SParsedCue& cue);
size_t ReadShortEventPlain(char* line, SParsedCue& cue);

// A SubRip block: number line, time line, text lines, blank line.
size_t ReadSubRipBlock(char* text, SParsedCue& cue);

// An h:mm:ss:text line: its start and its text (ReadLineText's token of
// kCueToken bytes), the bytes consumed; the text's "|" is not yet a line
// break. 0, with lStart untouched, for a line whose three time fields do
// not each end at a colon on the line and hold a number.
size_t ReadTimedLineParts(char* line, int32_t& lStart, char* token);

}  // namespace sc

#endif
