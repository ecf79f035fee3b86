#include "utf.h"

namespace sc {

const uint8_t firstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

size_t Utf8Length(uint32_t c)
{
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000) return 3;
    if (c < 0x110000) return 4;
    return 3;  // replaced by U+FFFD
}

size_t Utf8Encode(uint32_t c, char* out)
{
    if (c >= 0x110000) c = 0xFFFD;
    const size_t n = Utf8Length(c);
    // Trailing bytes are filled from the last one back, six bits at a time.
    for (size_t i = n - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = static_cast<char>(c | firstByteMark[n]);
    return n;
}

size_t Utf8CutLength(const char* text, size_t n)
{
    for (int back = 0; n > 0 && back < 3 && IsUtf8Continuation(text[n]); ++back) --n;
    return n;
}

}  // namespace sc
