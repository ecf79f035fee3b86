// Conversion of ASS override tags into cue markup: override blocks removed,
// <b>, <i>, <u> around the text after the last block, line-break marks as
// line feeds.
#ifndef OVERRIDETAGS_H
#define OVERRIDETAGS_H

#include <cstddef>

// Converts src into dst (cap bytes, terminator included) and returns dst.
char* ConvertOverrideTags(const char* src, char* dst, int cap);

// ConvertOverrideTags, returning the length of the converted text instead.
size_t ConvertOverrideTagsLength(const char* src, char* dst, int cap);

#endif
