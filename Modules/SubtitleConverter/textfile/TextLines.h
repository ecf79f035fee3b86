// Lines of a loaded subtitle text: where a line ends, what comes after it,
// and the shapes of line every format meets (blank lines, runs of white
// space between cues). The text is terminated, and a line ends at a line
// feed or at the terminator.
#ifndef TEXTLINES_H
#define TEXTLINES_H

#include <cstddef>
#include <cstring>

namespace sc {

// The line feed that ends the line at p, or the text's terminator.
inline const char* LineEnd(const char* p)
{
#ifdef __GLIBC__
    return strchrnul(p, '\n');
#else
    const char* nl = strchr(p, '\n');
    return nl != nullptr ? nl : p + strlen(p);
#endif
}

// The first byte after a line that ends at lineEnd.
inline const char* AfterLine(const char* lineEnd) { return *lineEnd == '\n' ? lineEnd + 1 : lineEnd; }

inline const char* NextLine(const char* p) { return AfterLine(LineEnd(p)); }

// Moves pos past the line feed that ends its line, or onto the terminator.
inline void SkipLine(const char* text, size_t& pos) { pos = static_cast<size_t>(NextLine(text + pos) - text); }

// The end of the line at p when it holds nothing but spaces and tabs (a CR
// before its line feed included), or is the end of the text; else null.
// Such a line holds no other byte, so its end is the line's end.
inline const char* BlankLineEnd(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    return *p == 0 || *p == '\n' ? p : nullptr;
}

// Blank lines and stray white space between cues carry no cue.
inline char* SkipBlank(char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    return p;
}

// Old Mac files end their lines in a bare CR: a text whose first line end
// in its first 1000 bytes (the bytes type detection sees) is a CR with no
// LF after it. Such a text has every bare CR of its len bytes made a LF
// (one LF at its very end is common too), so that it reads as any other;
// an LF or CR LF text is left as it is. True when the text was changed.
bool BareCrLinesToLf(char* text, size_t len);

// Copies the bytes from b up to e (a line end, or the end of a run)
// leaving out carriage returns, at most nMax of them, and terminates out;
// the number stored. The bytes of out after the terminator, up to out[nMax],
// may be overwritten. Sixteen bytes at a time where the processor can; its
// plain twin, a byte at a time, is CopyLineTextPlain (compared in
// TextRoutines.CopyLineTextMatchesItsPlainTwin and fuzz_text_parsers).
size_t CopyLineText(const char* b, const char* e, char* out, size_t nMax);
size_t CopyLineTextPlain(const char* b, const char* e, char* out, size_t nMax);

}  // namespace sc

#endif
