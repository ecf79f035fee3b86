// The one rule for storing text into a fixed field.
#ifndef BOUNDEDCOPY_H
#define BOUNDEDCOPY_H

#include <cstddef>

// Copies src into dst. A text of at most nKeepWhole characters is copied
// whole; a longer one keeps its first nCut characters. dst is always
// terminated, so it needs room for max(nKeepWhole, nCut) + 1 bytes.
// Returns the number of characters stored.
size_t BoundedCopy(char* dst, const char* src, size_t nKeepWhole, size_t nCut);

// Cue text: up to 1024 characters whole, else the first 1023.
size_t CopyCueText(char* dst, const char* src);

// Character-set names: up to 31 characters whole, else the first 31.
size_t CopyCharsetName(char* dst, const char* src);

#endif
