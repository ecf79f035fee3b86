// UTF-8 encoding of single code points.
#ifndef UTF_H
#define UTF_H

#include <cstddef>
#include <cstdint>

// Internal helpers: not part of the library's interface.
namespace sc {

// Lead-byte marks indexed by the number of bytes of the sequence.
extern const uint8_t firstByteMark[7];

// Bytes needed for a code point; values past U+10FFFF count as U+FFFD.
size_t Utf8Length(uint32_t c);

// Writes the UTF-8 form of c (U+FFFD for values past U+10FFFF) to out and
// returns the number of bytes written. out needs room for 4 bytes.
size_t Utf8Encode(uint32_t c, char* out);

// True for the bytes that continue a UTF-8 character.
inline bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where text may be cut at n bytes or fewer without splitting a character
// (text[n] is the first byte left out): at most three bytes are given up,
// as no character has more continuation bytes.
size_t Utf8CutLength(const char* text, size_t n);

}  // namespace sc

#endif
