// Character-set detection of a byte sample with uchardet.
#ifndef CHARSET_H
#define CHARSET_H

#include <cstddef>

// The detector is fed in pieces of this size: it gives the same answer as
// for one call with all bytes, but on a large text handed over at once it
// is several times slower.
constexpr size_t kCharsetPiece = 64 * 1024;

// Writes the detected name into pszName (32 bytes: at most 31 characters,
// terminated); empty when the detector gives no answer.
void DetectCharsetName(const char* pData, size_t nLen, char* pszName, size_t nPiece = kCharsetPiece);

#endif
