#include "TokenReader.h"

#include <algorithm>
#include <cstring>

#include "TextLines.h"

namespace sc {

size_t ReadTokenPlain(const char* text, size_t& pos, char* out, size_t len, char sep)
{
    if (len == 0) return 0;
    const size_t limit = len - 1;
    size_t stored = 0;
    size_t at = pos;
    for (;;) {
        const char c = text[at];
        if (c == 0) break;  // later calls see the NUL again and return empty tokens
        ++at;
        if (c == sep || c == '\n') break;
        if (c != '\r' && stored < limit) out[stored++] = c;
        // A full token ends at once: a separator right after it is read by
        // the next call, as an empty token.
        if (stored >= limit) break;
    }
    out[stored] = 0;
    pos = at;
    return stored;
}

size_t ReadToken(const char* text, size_t& pos, char* out, size_t len, char sep)
{
    // The fields of an event line end within a few characters, so a
    // token's first bytes are read one at a time, without the limit test
    // they cannot reach; a token that could fill that quickly gains nothing
    // from the window and is read byte by byte.
    constexpr size_t kByByte = 12;
    constexpr size_t kWindow = 256;
    if (len <= kByByte + 1) return ReadTokenPlain(text, pos, out, len, sep);
    const char* p = text + pos;
    const size_t limit = len - 1;
    size_t stored = 0;
    bool done = false;
    for (size_t k = 0; k < kByByte; ++k) {
        const char c = *p;
        if (static_cast<unsigned char>(c) > '\r' && c != sep) {
            out[stored++] = c;
            ++p;
            continue;
        }
        if (c == 0) {
            done = true;
            break;
        }
        ++p;
        if (c == sep || c == '\n') {
            done = true;
            break;
        }
        if (c != '\r') out[stored++] = c;
    }
    // A longer token is taken a window at a time, never further than it
    // could still reach.
    while (!done) {
        const size_t want = std::min(limit - stored, kWindow);
        const size_t n = strnlen(p, want);
        const char* stop = static_cast<const char*>(memchr(p, '\n', n));
        const char* hit =
            static_cast<const char*>(memchr(p, sep, stop != nullptr ? static_cast<size_t>(stop - p) : n));
        if (hit != nullptr) stop = hit;
        const size_t run = stop != nullptr ? static_cast<size_t>(stop - p) : n;
        stored += CopyLineText(p, p + run, out + stored, limit - stored);
        p += run;
        if (stop != nullptr) ++p;
        done = stop != nullptr || n < want || stored >= limit;
    }
    out[stored] = 0;
    pos = static_cast<size_t>(p - text);
    return stored;
}

size_t ReadLineText(const char* text, const char* lineEnd, size_t& pos, char* token)
{
    const size_t n = CopyLineText(text + pos, lineEnd, token, kCueToken - 1);
    pos = static_cast<size_t>(AfterLine(lineEnd) - text);
    return n;
}

size_t ReadLineText(const char* text, size_t& pos, char* token)
{
    return ReadLineText(text, LineEnd(text + pos), pos, token);
}

}  // namespace sc
