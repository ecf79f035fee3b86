// Character-set detection of a byte sample with uchardet, and the names
// the text is read with.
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

// The name a text is read with: the detector's answer, except that bytes
// which are valid UTF-8 and hold a character beyond ASCII are UTF-8,
// whatever the detector says (it takes short UTF-8 texts with a few
// accented letters for ISO-8859-1). bSample: the bytes are the head of a
// longer file, so a character cut by their end does not count against
// UTF-8; and a text without a byte order mark whose NUL bytes all stand
// on one side of its 16-bit units (the ASCII of UTF-16) is UTF-16LE or
// UTF-16BE. pszName as for DetectCharsetName. pScan, when given, is the UTF-8
// scan of the whole text (not of a sample), made while it was read.
class CUtf8Scan;
void DetectTextCharset(const char* pData, size_t nLen, bool bSample, char* pszName,
                       const CUtf8Scan* pScan = nullptr);

// The wider set that browsers read a legacy label as (Big5 files carry Hong
// Kong characters, ISO-8859-1 files windows-1252 quotes, ...), by its iconv
// name; null when the label has none. Case does not matter.
const char* SupersetCharset(const char* pszName);

#endif
