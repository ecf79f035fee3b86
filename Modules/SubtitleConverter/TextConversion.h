// Conversion of a whole subtitle text into the target character set.
#ifndef TEXTCONVERSION_H
#define TEXTCONVERSION_H

#include <cstddef>

#include "Handles.h"

// Converts nLen bytes of pIn with conv (opened from pszFrom to pszTo) into
// pOut (nOutCap bytes); *pnOutLeft receives the bytes of pOut left over.
// True when the whole text converted with nothing irreversible, exactly as a
// single iconv call would answer. A text that is already in the target
// (UTF-8 or ASCII into UTF-8) is checked and copied without iconv, which
// would decode and encode every character.
bool ConvertWholeText(CIconv& conv, const char* pszFrom, const char* pszTo, const char* pIn, size_t nLen,
                      char* pOut, size_t nOutCap, size_t* pnOutLeft);

// Length of the longest prefix of p (n bytes) that is well-formed UTF-8 as
// the C library's converter reads it: no overlong forms, no surrogates, no
// forms longer than four bytes, no sequence cut at the end.
size_t ValidUtf8Prefix(const char* p, size_t n);

#endif
