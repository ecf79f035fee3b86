// UTF-8 encoding of single code points.
#ifndef UTF_H
#define UTF_H

#include <cstddef>
#include <cstdint>

// Lead-byte marks indexed by the number of bytes of the sequence.
extern const uint8_t firstByteMark[7];

// Bytes needed for a code point; values past U+10FFFF count as U+FFFD.
size_t Utf8Length(uint32_t c);

// Writes the UTF-8 form of c (U+FFFD for values past U+10FFFF) to out and
// returns the number of bytes written. out needs room for 4 bytes.
size_t Utf8Encode(uint32_t c, char* out);

#endif
