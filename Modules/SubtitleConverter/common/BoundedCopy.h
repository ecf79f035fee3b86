// The one rule for storing text into a fixed field, and the one way of
// appending pieces into a fixed area.
#ifndef BOUNDEDCOPY_H
#define BOUNDEDCOPY_H

#include <cstddef>
#include <string_view>

// Internal helpers: not part of the library's interface.
namespace sc {

// Copies src into dst. A text of at most nKeepWhole characters is copied
// whole; a longer one keeps its first nCut characters. dst is always
// terminated, so it needs room for max(nKeepWhole, nCut) + 1 bytes.
// Returns the number of characters stored.
size_t BoundedCopy(char* dst, const char* src, size_t nKeepWhole, size_t nCut);

// Cue text: up to 1024 characters whole, else the first 1023.
size_t CopyCueText(char* dst, const char* src);

// Character-set names: up to 31 characters whole, else the first 31.
size_t CopyCharsetName(char* dst, const char* src);

// Where a piece that does not fit whole may be cut.
enum class eCut {
    // At any byte: the area holds bytes that a later rule cuts again by
    // count (a cue text's limit), so the count must not change.
    eAnyByte,
    // Never inside a UTF-8 character.
    eCharacter,
    // Never inside a UTF-8 character, and never between the backslash of a
    // line-break mark ("\N", "\n") and its letter: that would turn into a
    // stray backslash instead of a line feed. The backslash may come from
    // the piece before.
    eCharacterOrMark,
};

// Appends pieces to a fixed area of nCap bytes, terminator included, which
// stays terminated after every append. The first piece that does not fit
// whole ends the output: Append gives it up whole (markup, an entity, a tag
// is never cut), AppendCut keeps as much of it as its rule allows. Every
// later piece is refused, even one short enough for the room left, so the
// text for a smaller area is always a prefix of the text for a larger one.
class CFixedArea {
public:
    // nCap must be at least 1.
    CFixedArea(char* pBuf, size_t nCap) : m_pBuf(pBuf), m_nLimit(nCap - 1) { m_pBuf[0] = 0; }

    // Whole or not at all; false once the area is full.
    bool Append(std::string_view piece);
    // Whole, or cut by eRule and the output ended.
    void AppendCut(std::string_view piece, eCut eRule);

    bool Full() const { return m_bFull; }
    size_t Room() const { return m_nLimit - m_nLen; }
    size_t Length() const { return m_nLen; }
    const char* Text() const { return m_pBuf; }

private:
    void Put(const char* p, size_t n);

    char* m_pBuf;          // the caller's area
    size_t m_nLimit;       // bytes the text may take
    size_t m_nLen = 0;     // bytes taken
    bool m_bFull = false;  // a piece did not fit: nothing more goes in
};

}  // namespace sc

#endif
