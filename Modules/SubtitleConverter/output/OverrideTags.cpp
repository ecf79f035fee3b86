#include "OverrideTags.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "BoundedCopy.h"
#include "jdef.h"

using namespace sc;

namespace {

// Room of the tag collection, terminator included.
constexpr size_t kTagRoom = 1024;

// Copies the n bytes at src into dst as one pass of both replacements of
// the line-break marks, "\\N" and then "\\n", by a line feed, and terminates
// it; returns the length written. One pass is the same as the two: a mark's
// second byte is a letter, so marks never overlap and each is found in the
// one pass as in its own; and a replaced mark leaves a line feed, which can
// never form a new mark for the second replacement. dst may be src, or lie
// before it, since the text only gets shorter.
size_t CopyWithLineBreaks(const char* src, size_t n, char* dst)
{
    const char* const end = src + n;
    const char* p = src;
    size_t nOut = 0;
    for (const void* hit; (hit = memchr(p, '\\', static_cast<size_t>(end - p))) != nullptr;) {
        const char* slash = static_cast<const char*>(hit);
        const bool bMark = slash + 1 < end && (slash[1] == 'N' || slash[1] == 'n');
        // A backslash that begins no mark stays with the text before it.
        const size_t nKeep = static_cast<size_t>(slash - p) + (bMark ? 0 : 1);
        memmove(dst + nOut, p, nKeep);
        nOut += nKeep;
        if (bMark) dst[nOut++] = '\n';
        p = slash + (bMark ? 2 : 1);
    }
    memmove(dst + nOut, p, static_cast<size_t>(end - p));
    nOut += static_cast<size_t>(end - p);
    dst[nOut] = 0;
    return nOut;
}

// True when dst may receive the n bytes at src while they are read: it is
// src itself or lies before it, or lies wholly past the text.
bool CanCopyForward(const char* src, size_t n, const char* dst)
{
    const uintptr_t s = reinterpret_cast<uintptr_t>(src);
    const uintptr_t d = reinterpret_cast<uintptr_t>(dst);
    return d <= s || d > s + n;
}

}  // namespace

char* ConvertOverrideTags(const char* src, char* dst, int cap)
{
    ConvertOverrideTagsLength(src, dst, cap);
    return dst;
}

size_t ConvertOverrideTagsLength(const char* src, char* dst, int cap)
{
    if (dst == nullptr || cap <= 0) return 0;
    if (src == nullptr) src = "";

    // The text is built here and copied into dst with its line breaks, so
    // that src may lie in dst. It keeps at most a cue text, as stored cue
    // text does: a capacity beyond that gains nothing.
    char szWork[kMaxCueText + 1];
    const size_t nLimit = std::min(static_cast<size_t>(cap), sizeof(szWork)) - 1;

    // Most cue texts hold no "{" and fit. Built below, such a text finds no
    // block, so no tag and no markup, and goes in whole: the work area
    // would hold src itself. It is copied from src straight away.
    const size_t nSrc = strnlen(src, nLimit + 1);
    const bool bFits = nSrc <= nLimit;
    const char* pBrace = bFits ? static_cast<const char*>(memchr(src, '{', nSrc)) : strchr(src, '{');
    if (bFits && pBrace == nullptr && CanCopyForward(src, nSrc, dst)) return CopyWithLineBreaks(src, nSrc, dst);

    // The text is cut at a character, never inside a line-break mark, and
    // markup goes in whole or not at all; at most three bytes of room are
    // given up this way.
    CFixedArea out(szWork, nLimit + 1);

    char szTags[kTagRoom];
    size_t nTags = 0;

    const char* pScan = src;
    // A text without "{" is spared the block search.
    const char* pFirst = pBrace != nullptr ? strstr(pBrace, "{\\") : nullptr;
    for (const char* pOpen = pFirst; pOpen != nullptr && !out.Full();
         pOpen = strstr(pScan, "{\\")) {
        out.AppendCut(std::string_view(pScan, static_cast<size_t>(pOpen - pScan)), eCut::eCharacterOrMark);
        const char* pClose = strchr(pOpen + 2, '}');
        if (pClose == nullptr) {
            // An unclosed block is no block: only its "{\" is dropped.
            pScan = pOpen + 2;
            break;
        }
        // From the backslash, so that every tag keeps its leading one.
        const char* pTag = pOpen + 1;
        size_t nTake = std::min(static_cast<size_t>(pClose - pTag), kTagRoom - 1 - nTags);
        memcpy(szTags + nTags, pTag, nTake);
        nTags += nTake;
        pScan = pClose + 1;
    }
    szTags[nTags] = 0;

    // Any tag whose name begins with the letter counts, on or off.
    const bool bBold = strstr(szTags, "\\b") != nullptr;
    const bool bItalic = strstr(szTags, "\\i") != nullptr;
    const bool bUnderline = strstr(szTags, "\\u") != nullptr;

    if (bBold) out.Append("<b>");
    if (bItalic) out.Append("<i>");
    if (bUnderline) out.Append("<u>");
    // Look at no more of a long tail than could be kept; the tail of a text
    // that fits is known already.
    if (!out.Full()) {
        const size_t nTail = bFits ? std::min(static_cast<size_t>(src + nSrc - pScan), out.Room() + 1)
                                   : strnlen(pScan, out.Room() + 1);
        out.AppendCut(std::string_view(pScan, nTail), eCut::eCharacterOrMark);
    }
    if (bUnderline) out.Append("</u>");
    if (bItalic) out.Append("</i>");
    if (bBold) out.Append("</b>");

    // The replacements only shorten the text, so it still fits in cap.
    return CopyWithLineBreaks(szWork, out.Length(), dst);
}
