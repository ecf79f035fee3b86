// Conversion of ASS override tags into cue markup: override blocks removed,
// <b>, <i>, <u> around exactly the text their tags style, line-break marks
// as line feeds.
#ifndef OVERRIDETAGS_H
#define OVERRIDETAGS_H

#include <cstddef>
#include <string_view>

// Converts src into dst (cap bytes, terminator included) and returns the
// length of the converted text. The text is converted whole and then kept
// up to the capacity, and at most a cue text (1024 bytes); a cut falls in
// the text a viewer reads, at a character, and the markup open there is
// closed.
// src may lie in dst.
size_t ConvertOverrideTagsLength(std::string_view src, char* dst, int cap);

// The same for a terminated src; a null src is an empty text.
size_t ConvertOverrideTagsLength(const char* src, char* dst, int cap);

// ConvertOverrideTagsLength of a terminated src, returning dst.
char* ConvertOverrideTags(const char* src, char* dst, int cap);

#endif
