// The time stamp of SubRip and WebVTT text: "hh:mm:ss,mmm" / "hh:mm:ss.mmm".
#ifndef TIMESTAMP_H
#define TIMESTAMP_H

#include <cstddef>

// Formats lMs into out (cap bytes, cut and terminated) with the separator
// before the milliseconds. Hours are not wrapped; a time before 0 is written
// as 0. Returns out.
char* FormatTimeStamp(char* out, size_t cap, long lMs, char cSep);

#endif
