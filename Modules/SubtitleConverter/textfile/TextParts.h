// Where a long subtitle text can be cut into parts that are parsed side by
// side. A part starts where the parse of the whole text starts reading a
// cue (each format says where: its NextPartStart), so that the parts'
// cues, one after the other, are the text's cues; the parse of the parts
// checks that each one ends just where the next begins, and reads the text
// whole when one does not.
#ifndef TEXTPARTS_H
#define TEXTPARTS_H

#include <cstddef>
#include <vector>

namespace sc {

struct STextFormat;

// The offsets where parts of the len bytes of text start: 0 first, then
// at most nParts - 1 more, in increasing order, each near an equal share
// of the text. Fewer where the text offers no place to cut, or its format
// none at all.
std::vector<size_t> FindPartStarts(const char* text, size_t len, const STextFormat& format, size_t nParts);

// How many parts a text of len bytes is best read in: one per thread a
// long job may use, each part at least LeastPartBytes long, so that the
// threads pay for themselves; 1 for a short text.
size_t PartsFor(size_t len);
// 4 MiB; tests set it lower to cut short texts too.
size_t LeastPartBytes();
void SetLeastPartBytes(size_t n);

}  // namespace sc

#endif
