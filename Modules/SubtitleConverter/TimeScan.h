// Reading the time fields of cue lines. Each scan gives exactly what the
// matching sscanf format gives, fields it cannot read keeping their value;
// the common shapes are read directly, since a file has two per cue.
#ifndef TIMESCAN_H
#define TIMESCAN_H

#include <cstddef>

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

// True when the line at p is a whole SubRip time line: two 12-character
// stamps "hh:mm:ss,mmm" (or with '.') around an arrow, anything after the
// end stamp set off by a space or a tab.
bool IsSubRipTimeLine(const char* p);

// True when the line at p starts with a time and holds an arrow near its
// start: a time line, if perhaps a badly written one.
bool LooksLikeSubRipTimeLine(const char* p);

#endif
