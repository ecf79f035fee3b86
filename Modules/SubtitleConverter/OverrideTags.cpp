#include "OverrideTags.h"

#include <algorithm>
#include <cstring>

#include "BoundedCopy.h"
#include "DemuxBase.h"
#include "jdef.h"
#include "utf.h"

namespace {

// Room of the tag collection, terminator included.
constexpr size_t kTagRoom = 1024;

// Appends the pieces of a converted text to a fixed area of nLimit bytes
// (terminator not counted).
//
// Where a text is cut: the first piece that does not fit whole is cut and
// ends the output; every later piece is refused, even one short enough for
// the room left. So the text for a smaller capacity is always a prefix of
// the text for a larger one. A cut never leaves half of a UTF-8 character,
// never leaves the backslash of a line-break mark without its letter (that
// would turn into a stray backslash instead of a line feed), and drops a
// markup tag whole rather than leaving "<" or "</" behind. At most three
// bytes of room are given up this way.
class CCueOutput {
public:
    CCueOutput(char* pBuf, size_t nLimit) : m_pBuf(pBuf), m_nLimit(nLimit) {}

    bool Full() const { return m_bFull; }
    size_t Room() const { return m_nLimit - m_nLen; }
    size_t Length() const { return m_nLen; }

    void AppendText(const char* pText, size_t nLen)
    {
        if (m_bFull) return;
        if (nLen <= Room()) {
            Put(pText, nLen);
            return;
        }
        // pText[n] is the first byte that does not fit.
        size_t n = Utf8CutLength(pText, Room());
        if (pText[n] == 'N' || pText[n] == 'n') {
            // The backslash of the mark may come from an earlier piece when
            // an override block stood between the two characters.
            if (n > 0) {
                if (pText[n - 1] == '\\') --n;
            } else if (m_nLen > 0 && m_pBuf[m_nLen - 1] == '\\') {
                --m_nLen;
            }
        }
        Put(pText, n);
        m_bFull = true;
    }

    void AppendMarkup(const char* pszTag)
    {
        if (m_bFull) return;
        size_t nLen = strlen(pszTag);
        if (nLen <= Room())
            Put(pszTag, nLen);
        else
            m_bFull = true;
    }

private:
    void Put(const char* pText, size_t nLen)
    {
        memcpy(m_pBuf + m_nLen, pText, nLen);
        m_nLen += nLen;
    }

    char* m_pBuf;
    size_t m_nLimit;
    size_t m_nLen = 0;
    bool m_bFull = false;
};

}  // namespace

// The two ways of counting the capacity differ in what they subtract before
// bounding an append: the count-down subtracts everything copied so far, the
// whole-capacity rule measures each append from the start of dst. Once no
// append may reach past cap, both leave the same room (cap - 1 minus what is
// already written), so the rule does not change the result; it stays in the
// signature so that each caller names the rule it stands for.
char* ConvertOverrideTags(const char* src, char* dst, int cap, eCapacityRule /*eRule*/)
{
    if (dst == nullptr || cap <= 0) return dst;
    if (src == nullptr) src = "";

    // ReplaceStr needs a cue-sized area, and dst may be smaller: the text is
    // built and its line breaks replaced here, then copied into dst. Since
    // ReplaceStr keeps at most a cue text, a capacity beyond that gains
    // nothing and the text is built up to the cue-text limit at most.
    char szWork[kMaxCueText + 1];
    const size_t nLimit = std::min(static_cast<size_t>(cap), sizeof(szWork)) - 1;
    CCueOutput out(szWork, nLimit);

    char szTags[kTagRoom];
    size_t nTags = 0;

    const char* pScan = src;
    for (const char* pOpen = strstr(pScan, "{\\"); pOpen != nullptr && !out.Full();
         pOpen = strstr(pScan, "{\\")) {
        out.AppendText(pScan, static_cast<size_t>(pOpen - pScan));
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

    if (bBold) out.AppendMarkup("<b>");
    if (bItalic) out.AppendMarkup("<i>");
    if (bUnderline) out.AppendMarkup("<u>");
    // Look at no more of a long tail than could be kept.
    if (!out.Full()) out.AppendText(pScan, strnlen(pScan, out.Room() + 1));
    if (bUnderline) out.AppendMarkup("</u>");
    if (bItalic) out.AppendMarkup("</i>");
    if (bBold) out.AppendMarkup("</b>");

    const size_t nLen = out.Length();
    szWork[nLen] = 0;
    // Most cues hold no backslash at all; skip the two passes for them.
    if (memchr(szWork, '\\', nLen) != nullptr) {
        ReplaceStr(szWork, "\\N", "\n");
        ReplaceStr(szWork, "\\n", "\n");
    }
    // The replacements only shorten the text, so it still fits in cap.
    BoundedCopy(dst, szWork, nLimit, nLimit);
    return dst;
}
