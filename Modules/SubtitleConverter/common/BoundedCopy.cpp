/*
 * Stores text in fixed-size buffers and terminates it. Single copies go through BoundedCopy, which
 * the cue and charset helpers call with their own limits. Text built from pieces goes through
 * CFixedArea, where Append and AppendCut check the room before Put writes.
 */
#include "BoundedCopy.h"

#include <cstring>

#include "jdef.h"
#include "utf.h"

namespace sc {

size_t BoundedCopy(char* dst, const char* src, size_t nKeepWhole, size_t nCut)
{
    if (src == nullptr) {
        dst[0] = 0;
        return 0;
    }
    // Only look as far as the limit: src may be long.
    size_t n = strnlen(src, nKeepWhole + 1);
    // Looking one byte past the limit tells a text that just fits from a longer one: 1024 cue
    // bytes stay whole, 1025 become 1023.
    if (n > nKeepWhole) n = nCut;
    memcpy(dst, src, n);
    dst[n] = 0;
    return n;
}

size_t CopyCueText(char* dst, const char* src) { return BoundedCopy(dst, src, kMaxCueText, kMaxCueText - 1); }

size_t CopyCharsetName(char* dst, const char* src) { return BoundedCopy(dst, src, 31, 31); }

void CFixedArea::Put(const char* p, size_t n)
{
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (n > 0) memcpy(m_pBuf + m_nLen, p, n);
    m_nLen += n;
    m_pBuf[m_nLen] = 0;
}

bool CFixedArea::Append(std::string_view piece)
{
    if (m_bFull || piece.size() > Room()) {
        m_bFull = true;
        return false;
    }
    Put(piece.data(), piece.size());
    return true;
}

void CFixedArea::AppendCut(std::string_view piece, eCut eRule)
{
    if (m_bFull) return;
    if (piece.size() <= Room()) {
        Put(piece.data(), piece.size());
        return;
    }
    m_bFull = true;
    const char* p = piece.data();
    size_t n = Room();
    if (eRule != eCut::eAnyByte) n = Utf8CutLength(p, n);
    // p[n] is the first byte left out; it lies inside the piece.
    if (eRule == eCut::eCharacterOrMark && (p[n] == 'N' || p[n] == 'n')) {
        // With room for one byte, "\N" gives n = 1 and drops to 0; with no room, a backslash
        // already stored is taken back.
        if (n > 0) {
            if (p[n - 1] == '\\') --n;
        } else if (m_nLen > 0 && m_pBuf[m_nLen - 1] == '\\') {
            m_pBuf[--m_nLen] = 0;
        }
    }
    Put(p, n);
}

}  // namespace sc
