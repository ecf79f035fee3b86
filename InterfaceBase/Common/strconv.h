// Conversion of wide (one code point per wchar_t) paths to UTF-8.
#ifndef STRCONV_H
#define STRCONV_H

#include <cstddef>

// Size of the area that receives a converted path, and the most UTF-8 bytes
// a path may take: a longer path is cut after its last whole character.
constexpr size_t kWidePathArea = 8192;
constexpr size_t kMaxUtf8Path = 2047;

// Converts the NUL-terminated wide string src into out (kWidePathArea bytes,
// zero-filled first) and returns the number of bytes produced, terminator
// excluded. A null src gives the empty string.
size_t WideToUtf8(const wchar_t* src, char* out);

#endif
