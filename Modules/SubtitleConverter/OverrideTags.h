// Conversion of ASS override tags into cue markup: override blocks removed,
// <b>, <i>, <u> around the text after the last block, line-break marks as
// line feeds.
#ifndef OVERRIDETAGS_H
#define OVERRIDETAGS_H

// How the output capacity is counted while the pieces are appended. Both
// never write past cap bytes and always terminate the output.
enum class eCapacityRule {
    // Each append is bounded by the whole capacity (the file writer's rule).
    eWholeCapacity,
    // The capacity is counted down by the plain text copied so far, and every
    // later append is bounded by what remains (the live converter's rule).
    eCountDown,
};

// Converts src into dst (cap bytes, terminator included) and returns dst.
char* ConvertOverrideTags(const char* src, char* dst, int cap, eCapacityRule eRule);

#endif
