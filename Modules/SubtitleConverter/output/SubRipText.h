// Cue text as the SubRip output writes it: every line reads back as text.
#ifndef SUBRIPTEXT_H
#define SUBRIPTEXT_H

#include <cstddef>

// The Unicode WORD JOINER (U+2060) in UTF-8: the mark put before a text line
// that would read as a time line. It is invisible (a default-ignorable code
// point that renderers do not draw) and joins nothing at a line start, so a
// player shows the same words; and the line no longer begins with a digit
// or a minus sign, which every time line of our reader (and of FFmpeg's,
// whose time scan skips only white space) must.
inline constexpr char kSubRipTextMark[] = "\xE2\x81\xA0";
inline constexpr size_t kSubRipTextMarkLen = sizeof(kSubRipTextMark) - 1;

// True when the line at p (up to its line feed or the end of the text)
// would be taken for a time line by our SubRip reader: a whole time line,
// or a line beginning with a time with an arrow near it, with any arrow
// spelling the reader accepts. A number line followed by such a line is a
// block start too; it needs nothing of its own once the line after it is
// marked. The tests are the reader's own (SubtitleTime.h).
bool ReadsAsSubRipTimeLine(const char* p);

// Room for a cue text of n bytes once it is marked, terminator included: a
// line the reader takes for a time line has at least 3 bytes ("1->"), and
// each gets 3 more.
constexpr size_t SubRipSafeCapacity(size_t n) { return 2 * n + 2; }

// Puts kSubRipTextMark before every line of the n bytes of cue text at dst
// (cap bytes, terminated) that ReadsAsSubRipTimeLine, in place, so that the
// text reads back as the one cue it is; the new length. Given
// SubRipSafeCapacity of the text, nothing is cut.
size_t MarkSubRipTimeLines(char* dst, size_t n, size_t cap);

#endif
