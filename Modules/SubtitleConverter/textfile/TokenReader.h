// The token rule every text format reads its fields with: bytes from a
// position up to a separator, a line feed or the end of the text, carriage
// returns left out, at most len - 1 of them stored; the separator or line
// feed that ends a token is consumed, the terminator never is.
#ifndef TOKENREADER_H
#define TOKENREADER_H

#include <cstddef>

namespace sc {

// Room of the token a cue's text or an event field is read into.
constexpr size_t kCueToken = 1024;

// The rule as it reads, a byte at a time: the obviously correct form, which
// the tests and the text-parser fuzzer hold ReadToken to.
size_t ReadTokenPlain(const char* text, size_t& pos, char* out, size_t len, char sep);

// The same tokens and positions as ReadTokenPlain, read a window at a time:
// reading a short token of a long line stays short.
size_t ReadToken(const char* text, size_t& pos, char* out, size_t len, char sep);

// The rest of the line into token (kCueToken bytes): the token rule with a
// line-feed separator, followed by a skip of the line, so that a text too
// long for the token is cut there and the rest of its line dropped (read as
// a line of its own it would take the next cue line with it). lineEnd is
// the line's end when the caller knows it already.
size_t ReadLineText(const char* text, const char* lineEnd, size_t& pos, char* token);
size_t ReadLineText(const char* text, size_t& pos, char* token);

// ReadToken(line, pos, token, kCueToken, sep) for the short fields of an
// event line: a field that ends within kCueToken - 2 bytes cannot fill the
// token, so its bytes but carriage returns are kept with one test each;
// only a longer field goes to ReadToken. A field read only to be skipped
// is not stored (bKeep false; token is then only ReadToken's buffer).
// Inline: an event line is a handful of such fields, each a few bytes.
inline void ReadField(const char* line, size_t& pos, char* token, char sep, bool bKeep)
{
    const char* const p = line + pos;
    // No byte above both the separator and a carriage return needs a test
    // of its own: letters and most digits pass with one comparison.
    const unsigned char plain = static_cast<unsigned char>(sep) > '\r' ? static_cast<unsigned char>(sep) : '\r';
    size_t stored = 0;
    for (size_t i = 0; i < kCueToken - 2; ++i) {
        const char c = p[i];
        if (static_cast<unsigned char>(c) > plain) {
            if (bKeep) token[stored++] = c;
            continue;
        }
        if (c == sep || c == '\n' || c == 0) {
            if (bKeep) token[stored] = 0;
            pos += i + (c != 0 ? 1 : 0);
            return;
        }
        if (bKeep && c != '\r') token[stored++] = c;
    }
    ReadToken(line, pos, token, kCueToken, sep);
}

}  // namespace sc

#endif
