// Cues as the outputs write them: the block header, and cue text written so
// that a WebVTT parser shows all of it.
#ifndef WEBVTTTEXT_H
#define WEBVTTTEXT_H

#include <cstddef>

// Largest output for a converted cue text of n bytes ("&" becomes "&amp;").
constexpr size_t WebVttSafeCapacity(size_t n) { return 5 * n + 1; }

// Copies cue text into dst (cap bytes, always terminated) with the things a
// WebVTT parser would lose written safely: a "<" that begins no tag WebVTT
// knows (nor a SubRip <font> tag) becomes "&lt;", SubRip's <B>, <I>, <U> and
// their closing tags are written in small letters, "-->" becomes "--&gt;",
// an "&" that begins no character reference HTML defines becomes "&amp;"
// (a reader decodes references, so "&amp;" and "&#233;" stay as written and
// read as "&" and U+00E9), and empty lines are left out, since an empty
// line ends the cue. Markup and line ends stay as they are. Returns the
// length written.
size_t MakeWebVttSafe(const char* src, char* dst, size_t cap);

// Copies cue text into dst (cap bytes, always terminated) without its empty
// lines, by the same rule as MakeWebVttSafe: an empty line ends a SubRip
// block too. Everything else stays as it is. Returns the length written.
size_t DropEmptyLines(const char* src, char* dst, size_t cap);

// Room for any block header FormatCueHeader writes, terminator included.
constexpr size_t kCueHeaderArea = 64;

// The block header of a cue, "N\nstart --> end\n" with cSep before the
// milliseconds of the stamps (',' for SubRip, '.' for WebVTT), into dst
// (cap bytes, always terminated). Returns the length written.
size_t FormatCueHeader(char* dst, size_t cap, long lNumber, long lStart, long lEnd, char cSep);

#endif
