// The blocks of a SubRip or WebVTT file written from a text file's cue
// list. A long list is formatted in ranges on several threads, each into
// an area of its own, and the areas are written in order, so the output
// is the same as one thread's.
#ifndef CONVERSIONBLOCKS_H
#define CONVERSIONBLOCKS_H

#include "CueList.h"
#include "OutputFile.h"

namespace sc {

// Writes every block the queries' walk from time 0 gives: each cue that a
// nearby query finds starts a block, the further cues with its start are
// further lines of it, the next block is the next later start. False once
// a write failed. cSep: the character before the milliseconds;
// bWebVttSource: the cues' text is WebVTT's (SubRip gets it without
// WebVTT's own markup).
bool WriteConversionBlocks(COutputFile& out, const CCueList& cues, bool bWebVtt, char cSep,
                           bool bWebVttSource = false);

// The cues of a range (4096: the threads' areas stay small); a list of
// fewer than two ranges is formatted by the writing thread alone. Tests set
// it lower to use the threads on short lists.
size_t CuesPerRange();
void SetCuesPerRange(size_t n);

}  // namespace sc

#endif
