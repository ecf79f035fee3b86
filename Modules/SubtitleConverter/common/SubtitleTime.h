// Times of cues: reading the time fields of cue lines, their arithmetic in
// 32-bit milliseconds, and the stamps the outputs write.
#ifndef SUBTITLETIME_H
#define SUBTITLETIME_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Each scan gives exactly what the matching sscanf format gives, fields it
// cannot read keeping their value; the common shapes are read directly,
// since a file has two per cue.

// As sscanf(text, "%d:%02d:%f", &h, &m, &s): "0:00:01.50".
void ScanEventTime(const char* text, int& h, int& m, float& s);

// As sscanf(text, "%d:%02d:%02d%*1[,.]%d", &h, &m, &s, &f): "00:00:01,500"
// or "00:00:01.500".
void ScanSubRipTime(const char* text, int& h, int& m, int& s, int& f);

// Where the two stamps of a SubRip time line (one line, no line feed) lie:
// the start is the first nStartLen bytes, the end is read from nEndAt on.
// The arrow between them may be typed "-->", "->", "- >", "-- >" or with a
// long dash; any other word there is skipped as a whole.
void SplitSubRipTimeLine(const char* line, size_t* pnStartLen, size_t* pnEndAt);

// The fields of a SubRip stamp as ScanSubRipTime reads them.
struct SubRipStamp {
    int h = 0, m = 0, s = 0, f = 0;
};

// The time line almost every SubRip file writes, "hh:mm:ss,mmm -->
// hh:mm:ss,mmm" (or with '.', and hours of any width up to nine digits)
// and nothing else before its line end (LF or CR LF, or the end of the
// text): both stamps read where they stand, as the line splitter and
// ScanSubRipTime would read them from the line.
// Returns the bytes of the line with its line feed; 0, with the stamps
// untouched, for any other line.
size_t ReadPlainSubRipTimeLine(const char* p, SubRipStamp& start, SubRipStamp& end);

// True when the line at p is a whole SubRip time line: two 12-character
// stamps "hh:mm:ss,mmm" (or with '.') around an arrow, anything after the
// end stamp set off by a space or a tab.
bool IsSubRipTimeLine(const char* p);

// True when the line at p starts with a time and holds an arrow near its
// start: a time line, if perhaps a badly written one.
bool LooksLikeSubRipTimeLine(const char* p);

// Truncates toward zero; values outside the 32-bit range (and NaN) would be
// undefined to convert, so they saturate (NaN gives 0).
int32_t FloatToInt32(float f);

// "h:mm:ss.xx" of ASS events: the integer part is computed in 32 bits, the
// seconds are added and scaled in single precision, as the format's
// reference players do (0:00:08.03 gives 8029).
int32_t EventTimeMs(int h, int m, float s);

// "hh:mm:ss,mmm" of SubRip blocks, wrapping as 32-bit values do.
int32_t SubRipTimeMs(int h, int m, int s, int f);

// The leading decimal integer of text as strtol reads it (spaces, a sign,
// digits), saturating at the range of long; 0 when there is none.
long LeadingInteger(std::string_view text);

// LeadingInteger of a terminated text, wrapped to 32 bits.
int LeadingInt(const char* s);

// A cue is shown for its own time, and one whose end is not after its
// start (no duration, or a negative one) for 100 ms: no player shows a cue
// that ends before it begins.
constexpr long kShortestCueMs = 100;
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
