// Lines that begin with their start and end in brackets: "{start}{end}text"
// (MicroDVD, in frames) and "[start][end]text" (MPL2, in tenths of a
// second). Both are one cue per line, write "|" for a line break and share
// MicroDVD's control codes ({y:i}, {c:$0000FF}, ...), so the line, its text
// and its times are read here once for both; each format says its brackets
// and its unit.
#ifndef BRACKETLINES_H
#define BRACKETLINES_H

#include <cstddef>
#include <cstdint>

#include "ParsedCue.h"

class CCueList;

namespace sc {

struct SBracketShape {
    char cOpen;
    char cClose;
    bool bSlashItalic;  // a "/" that begins a line of the text makes it italic
};

// The times of a line as written, in the format's unit.
struct SBracketTimes {
    int64_t llStart = 0;
    int64_t llEnd = 0;
    bool bHasEnd = false;            // "{10}{}text" leaves the end out
    const char* pText = nullptr;     // the text after the times
    const char* pLineEnd = nullptr;  // its CR, LF or the terminator
};

// A line ends at a line feed, at a carriage return (files of bare CR line
// ends are read too) or at the terminator.
const char* BracketLineEnd(const char* p);
// The first byte of the next line: after the CR LF, LF or CR at lineEnd.
const char* AfterBracketLine(const char* lineEnd);

// Reads the two times at the start of the line at p: a number each (spaces
// around it and a sign allowed), the end possibly empty. False when the
// line does not begin so.
bool ReadBracketTimes(const char* p, const SBracketShape& shape, SBracketTimes& times);

// The cue text of [b, e) into out (SParsedCue::kTextRoom bytes), kept as
// cue text is: "|" is a line break ("\N"); {y:i}, {y:b}, {y:u} (any case,
// comma lists) make their line, {Y:...} the whole cue, italic, bold or
// underlined as <i>, <b>, <u>; every other control code {letter:value} is
// left out. Returns the length stored.
size_t BracketCueText(const char* b, const char* e, const SBracketShape& shape, char* out);

// The duration a cue is read with when its end is missing or before its
// start: it then lasts until the next later start, which is known only
// once every cue is in (TimeUntilNextStart). Read durations are never
// negative, so the mark is never a real one.
constexpr int32_t kUntilNextStart = INT32_MIN;

// Milliseconds of a time in units of which dUnitsPerSecond make a second,
// rounded to the nearest and held to the 32-bit range.
int32_t BracketTimeMs(int64_t llUnits, double dUnitsPerSecond);

// Reads the line at text as a cue: its times in units of dUnitsPerSecond,
// its text; a line of another shape is no cue. Consumes the line and its
// line end.
size_t ReadBracketCue(char* text, SParsedCue& cue, const SBracketShape& shape, double dUnitsPerSecond);

// A Finish hook: every cue marked kUntilNextStart lasts until the next
// later start of the list; one with no later start, kLastCueMs.
constexpr int32_t kLastCueMs = 1000;
void TimeUntilNextStart(CCueList& list);

}  // namespace sc

#endif
