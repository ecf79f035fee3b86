// Conversion of wide (one code point per wchar_t) paths to UTF-8.
#ifndef STRCONV_H
#define STRCONV_H

#include <cstddef>

// Size of the area that receives a converted path, and the most UTF-8 bytes
// a path may take.
constexpr size_t kWidePathArea = 8192;
constexpr size_t kMaxUtf8Path = 2047;

// What WideToUtf8 answers for a path longer than kMaxUtf8Path bytes.
constexpr size_t kPathDoesNotFit = static_cast<size_t>(-1);

// Converts the NUL-terminated wide string src into out (kWidePathArea bytes,
// zero-filled first) and returns the number of bytes produced, terminator
// excluded. A null src gives the empty string. A path whose UTF-8 form does
// not fit is never cut, since its first bytes may name another file: out is
// left empty, which opens nothing, and kPathDoesNotFit is returned.
namespace sc {

size_t WideToUtf8(const wchar_t* src, char* out);

}  // namespace sc

#endif
