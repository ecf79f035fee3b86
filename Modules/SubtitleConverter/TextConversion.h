// Conversion of a whole subtitle text into the target character set.
#ifndef TEXTCONVERSION_H
#define TEXTCONVERSION_H

#include <cstddef>
#include <memory>

#include "FileHandles.h"

// Length of the longest prefix of p (n bytes) that is well-formed UTF-8 as
// the C library's converter reads it: no overlong forms, no surrogates, no
// forms longer than four bytes, no sequence cut at the end.
size_t ValidUtf8Prefix(const char* p, size_t n);
// The same, and sets *pbBeyondAscii when the prefix holds a character
// beyond ASCII (it is never cleared).
size_t ValidUtf8Prefix(const char* p, size_t n, bool* pbBeyondAscii);

// ValidUtf8Prefix of a text that arrives in pieces, with what the prefix
// holds; the same answer as for the whole text at once.
class CUtf8Scan {
public:
    // The first nAvail bytes of p are there now (never fewer than at the
    // last call); bLast: they are all there will be.
    void Advance(const char* p, size_t nAvail, bool bLast);
    // Once done: the length of the well-formed prefix.
    size_t Valid() const { return m_nValid; }
    // A character beyond ASCII in the prefix.
    bool BeyondAscii() const { return m_bBeyondAscii; }
    bool Done() const { return m_bStopped; }

private:
    size_t m_nValid = 0;
    bool m_bBeyondAscii = false;
    bool m_bStopped = false;
};

// Converts the nLen bytes of pIn with conv (opened from pszFrom to pszTo)
// and returns the converted text, terminated; null when the text does not
// convert whole with nothing irreversible. The area starts at twice the
// length and grows while the text needs more; *pnAreaSize (when given)
// receives its final size and *pnOutLeft what it has left over, so the text
// is *pnAreaSize - *pnOutLeft bytes long. A text that is already in the
// target (UTF-8 or ASCII into UTF-8) is only checked and returned in place
// (pIn needs room for the terminator at pIn[nLen]); any other goes into a
// new area held by *pArea.
// An area that cannot be had throws std::bad_alloc, which the open reports
// as a lack of memory, not as a conversion error. pScan, when given, is the
// UTF-8 scan of all nLen bytes, made already while they were read.
char* ConvertWholeText(sc::CIconv& conv, const char* pszFrom, const char* pszTo, char* pIn, size_t nLen,
                       std::unique_ptr<char[]>* pArea, size_t* pnOutLeft, size_t* pnAreaSize = nullptr,
                       const CUtf8Scan* pScan = nullptr);

// True when the n bytes of p are well-formed UTF-8 (as ValidUtf8Prefix
// reads it) and hold at least one character beyond ASCII. With bMayBeCut a
// last character cut short by the end of the bytes is taken as whole.
bool IsUtf8BeyondAscii(const char* p, size_t n, bool bMayBeCut);

// Removes the NUL bytes from the n bytes of p, keeping the order of the
// rest, and returns how many bytes are left.
size_t DropNulBytes(char* p, size_t n);

#endif
