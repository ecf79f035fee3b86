// Times of cues: reading the time fields of cue lines, their arithmetic in
// 32-bit milliseconds, and the stamps the outputs write.
#ifndef SUBTITLETIME_H
#define SUBTITLETIME_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The time stamps of cue lines as people write them: a '-' before a time
// makes it negative; hours, minutes and seconds are numbers of one or more
// digits read by their value ("00:00:013,567" is 13.567 s); the fraction
// of the second after its separator is a decimal fraction. Each reading has
// a fast form for the shapes files have and, next to it, a plain form that
// reads the grammar as it is stated; the text-parser tests and fuzz target
// hold the fast forms to their plain twins on the same inputs.

// A SubRip stamp "[-]h:m:s[,f]": a fraction of up to three digits after ','
// or '.' (",14" is 140 ms, an empty one is 0), or none; no digit may follow
// it. The bytes it takes at p, and its time into ms; 0 for no stamp. This
// is the grammar itself, which every SubRip reading below shares.
size_t ReadSubRipStamp(const char* p, int32_t& ms);

// An ASS event time "[-]h:m:s[.f]" (or "h:m:s:f", with a colon before the
// centiseconds, as some SSA tools write), after white space, with anything
// after it ignored. Computed as the format's players do: the integer part
// in 32 bits, the seconds added and scaled in single precision
// (0:00:08.03 gives 8029). False, with ms untouched, when there is none.
// Its plain twin is ScanEventTimePlain (compared in CueParsers.TimeScansMatchTheirPlainTwins and
// fuzz_text_parsers).
bool ScanEventTime(const char* text, int32_t& ms);
bool ScanEventTimePlain(const char* text, int32_t& ms);

// A whole SubRip time line (one line, no line feed): the start is read from
// the line's start up to its first space or an arrow that touches it; the
// arrow may be typed "-->", "->", "- >", "-- >" or with a long dash, and any
// other word in its place is skipped as a whole; the end is read after it.
// Both must begin with a stamp. False, with the times untouched, for a line
// that holds no readable time line.
// Plain twin: ReadSubRipTimeLinePlain (compared in CueParsers.TimeScansMatchTheirPlainTwins and
// fuzz_text_parsers).
bool ReadSubRipTimeLine(const char* line, int32_t& start, int32_t& end);
bool ReadSubRipTimeLinePlain(const char* line, int32_t& start, int32_t& end);

// The time line almost every SubRip file writes, "hh:mm:ss,mmm -->
// hh:mm:ss,mmm" (or with '.', and hours of one to nine digits) and nothing
// else before its line end (LF or CR LF, or the end of the text), read
// where it stands with the times ReadSubRipTimeLine gives for it. Returns
// the bytes of the line with its line feed; 0, with the times untouched,
// for any other line.
// Plain twin: ReadCommonSubRipTimeLinePlain (compared in CueParsers.TimeScansMatchTheirPlainTwins and
// fuzz_text_parsers).
size_t ReadCommonSubRipTimeLine(const char* p, int32_t& start, int32_t& end);
size_t ReadCommonSubRipTimeLinePlain(const char* p, int32_t& start, int32_t& end);

// True when the line at p is a whole SubRip time line: two stamps around an
// arrow (spaces or tabs beside it), anything after the end stamp set off by
// a space or a tab.
// Plain twin: IsSubRipTimeLinePlain (compared in CueParsers.TimeScansMatchTheirPlainTwins and fuzz_text_parsers).
bool IsSubRipTimeLine(const char* p);
bool IsSubRipTimeLinePlain(const char* p);

// True when the line at p starts with a digit (after a '-', perhaps) and
// holds an arrow in its first 64 bytes: a time line, if perhaps a badly
// written one.
// Plain twin: LooksLikeSubRipTimeLinePlain (compared in CueParsers.TimeScansMatchTheirPlainTwins and
// fuzz_text_parsers).
bool LooksLikeSubRipTimeLine(const char* p);
bool LooksLikeSubRipTimeLinePlain(const char* p);

// A cue is shown for its own time, and one whose end is not after its
// start (no duration, or a negative one) for 100 ms: no player shows a cue
// that ends before it begins. The readers keep such a cue this long, and
// the writers write it so.
constexpr long kShortestCueMs = 100;

// The duration a reader keeps for a cue from start to end (32-bit wrapped).
int32_t CueDuration(int64_t start, int64_t end);

// Truncates toward zero; values outside the 32-bit range (and NaN) would be
// undefined to convert, so they saturate (NaN gives 0).
int32_t FloatToInt32(float f);

// The leading decimal integer of text as strtol reads it (spaces, a sign,
// digits), saturating at the range of long; 0 when there is none.
long LeadingInteger(std::string_view text);

// True when text has a leading integer for LeadingInteger to read.
bool HasLeadingInteger(std::string_view text);

// LeadingInteger of a terminated text, wrapped to 32 bits.
int LeadingInt(const char* s);

// The end a writer writes for a cue from lStart to lEnd.
constexpr long EndAfterStart(long lStart, long lEnd)
{
    return lEnd > lStart ? lEnd : lStart <= LONG_MAX - kShortestCueMs ? lStart + kShortestCueMs : LONG_MAX;
}

// The longest stamp PutTimeStamp writes.
constexpr size_t kTimeStampMax = 23;

// lMs as "hh:mm:ss,mmm" (SubRip) or "hh:mm:ss.mmm" (WebVTT), cSep before
// the milliseconds, whole and not terminated, into out, which has room for
// kTimeStampMax bytes. Hours are not wrapped; a time before 0 is written
// as 0. Returns its length.
size_t PutTimeStamp(char* out, long lMs, char cSep);

#endif
