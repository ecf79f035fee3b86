// WebVTT cue text as SubRip text: what SubRip readers would show as
// written is taken out or decoded.
#ifndef WEBVTTASSUBRIP_H
#define WEBVTTASSUBRIP_H

#include <cstddef>

namespace sc {

// Rewrites the n bytes of text in place: the tags only WebVTT knows
// (<c>, <v>, <lang>, <ruby>, <rt> with their classes and annotations, and
// time stamp tags) are removed, <b>, <i>, <u> lose their classes, and
// &amp; &lt; &gt; &nbsp; become "&", "<", ">" and U+00A0. Everything else
// stays. Returns the new length (never more than n) and terminates it.
size_t WebVttAsSubRip(char* text, size_t n);

}  // namespace sc

#endif
