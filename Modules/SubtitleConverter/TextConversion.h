// Conversion of a whole subtitle text into the target character set.
#ifndef TEXTCONVERSION_H
#define TEXTCONVERSION_H

#include <cstddef>
#include <memory>

#include "Handles.h"

// Converts the nLen bytes of pIn with conv (opened from pszFrom to pszTo)
// and returns the converted text, terminated; null when the text does not
// convert whole with nothing irreversible, exactly as one iconv call into an
// area of twice the length would answer. *pnOutLeft receives what such an
// area would have left over. A text that is already in the target (UTF-8 or
// ASCII into UTF-8) is only checked and returned in place (pIn needs room for
// the terminator at pIn[nLen]); any other goes into a new area held by
// *pArea; an area that cannot be had throws std::bad_alloc, which the open
// reports as a lack of memory, not as a conversion error.
char* ConvertWholeText(CIconv& conv, const char* pszFrom, const char* pszTo, char* pIn, size_t nLen,
                       std::unique_ptr<char[]>* pArea, size_t* pnOutLeft);

// Length of the longest prefix of p (n bytes) that is well-formed UTF-8 as
// the C library's converter reads it: no overlong forms, no surrogates, no
// forms longer than four bytes, no sequence cut at the end.
size_t ValidUtf8Prefix(const char* p, size_t n);

#endif
