// Character-set detection of a byte sample with uchardet.
#ifndef CHARSET_H
#define CHARSET_H

#include <cstddef>

// Writes the detected name into pszName (32 bytes: at most 31 characters,
// terminated); empty when the detector gives no answer.
void DetectCharsetName(const char* pData, size_t nLen, char* pszName);

#endif
