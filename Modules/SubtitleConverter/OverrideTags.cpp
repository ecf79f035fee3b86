#include "OverrideTags.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "BoundedCopy.h"
#include "DemuxBase.h"
#include "jdef.h"

using namespace sc;

namespace {

// Room of the tag collection, terminator included.
constexpr size_t kTagRoom = 1024;

}  // namespace

char* ConvertOverrideTags(const char* src, char* dst, int cap)
{
    if (dst == nullptr || cap <= 0) return dst;
    if (src == nullptr) src = "";

    // ReplaceStr needs a cue-sized area, and dst may be smaller: the text is
    // built and its line breaks replaced here, then copied into dst. Since
    // ReplaceStr keeps at most a cue text, a capacity beyond that gains
    // nothing and the text is built up to the cue-text limit at most.
    char szWork[kMaxCueText + 1];
    const size_t nLimit = std::min(static_cast<size_t>(cap), sizeof(szWork)) - 1;
    // The text is cut at a character, never inside a line-break mark, and
    // markup goes in whole or not at all; at most three bytes of room are
    // given up this way.
    CFixedArea out(szWork, nLimit + 1);

    char szTags[kTagRoom];
    size_t nTags = 0;

    const char* pScan = src;
    // Most cue texts hold no override block: one look for "{" spares them
    // the block search.
    const char* pBrace = strchr(src, '{');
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
    // Look at no more of a long tail than could be kept.
    if (!out.Full()) out.AppendCut(std::string_view(pScan, strnlen(pScan, out.Room() + 1)), eCut::eCharacterOrMark);
    if (bUnderline) out.Append("</u>");
    if (bItalic) out.Append("</i>");
    if (bBold) out.Append("</b>");

    const size_t nLen = out.Length();
    // Most cues hold no backslash at all; skip the two passes for them.
    if (memchr(szWork, '\\', nLen) != nullptr) {
        ReplaceStr(szWork, "\\N", "\n");
        ReplaceStr(szWork, "\\n", "\n");
    }
    // The replacements only shorten the text, so it still fits in cap.
    BoundedCopy(dst, szWork, nLimit, nLimit);
    return dst;
}
