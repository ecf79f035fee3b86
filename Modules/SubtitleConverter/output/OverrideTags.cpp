#include "OverrideTags.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "BoundedCopy.h"
#include "MarkupNesting.h"
#include "jdef.h"
#include "utf.h"

using namespace sc;

namespace {

bool IsMarkLetter(char c) { return c == 'N' || c == 'n'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Where the first line-break mark of text begins, or its size.
size_t FindMark(std::string_view text)
{
    for (size_t at = 0;; ++at) {
        const void* hit = memchr(text.data() + at, '\\', text.size() - at);
        if (hit == nullptr) return text.size();
        at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
        if (at + 1 < text.size() && IsMarkLetter(text[at + 1])) return at;
    }
}

// Copies the n bytes at src into dst with each line-break mark ("\\N",
// "\\n") as a line feed, and terminates it; returns the length written. dst
// may be src, or lie before it, since the text only gets shorter.
size_t CopyWithLineBreaks(const char* src, size_t n, char* dst)
{
    const char* const end = src + n;
    const char* p = src;
    size_t nOut = 0;
    for (const void* hit; (hit = memchr(p, '\\', static_cast<size_t>(end - p))) != nullptr;) {
        const char* slash = static_cast<const char*>(hit);
        const bool bMark = slash + 1 < end && IsMarkLetter(slash[1]);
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

// The value after a tag's name: leading spaces, then decimal digits.
// Returns false when there are no digits.
bool TagValue(std::string_view arg, uint32_t* pValue)
{
    size_t i = 0;
    while (i < arg.size() && arg[i] == ' ') ++i;
    if (i == arg.size() || arg[i] < '0' || arg[i] > '9') return false;
    uint32_t value = 0;
    for (; i < arg.size() && arg[i] >= '0' && arg[i] <= '9'; ++i)
        value = value > 100000 ? value : value * 10 + static_cast<uint32_t>(arg[i] - '0');
    *pValue = value;
    return true;
}

// Applies the tags of one override block (its text between "{" and "}") to
// the styles: \b1 or a weight of 700 or more is bold, \b0 or a lower weight
// not; \i and \u are on with a value other than 0; \r (with or without a
// style's name) resets all three, whose values in the style are not known
// here. A style tag without a value returns to the style as well. Every
// other tag, and anything inside parentheses (\t animates its own tags),
// switches nothing.
void ApplyBlockTags(std::string_view block, CMarkupNesting& nesting)
{
    int depth = 0;
    for (size_t i = 0; i < block.size(); ++i) {
        const char c = block[i];
        if (c == '(') ++depth;
        if (c == ')' && depth > 0) --depth;
        if (c != '\\' || depth > 0) continue;
        size_t nameEnd = i + 1;
        while (nameEnd < block.size() && IsLetter(block[nameEnd])) ++nameEnd;
        const std::string_view name = block.substr(i + 1, nameEnd - i - 1);
        if (name.empty()) continue;
        if (name[0] == 'r') {
            nesting.SwitchAllOff();
            continue;
        }
        if (name.size() != 1 || (name[0] != 'b' && name[0] != 'i' && name[0] != 'u')) continue;
        size_t argEnd = nameEnd;
        while (argEnd < block.size() && block[argEnd] != '\\' && block[argEnd] != '(') ++argEnd;
        uint32_t value = 0;
        const bool bValue = TagValue(block.substr(nameEnd, argEnd - nameEnd), &value);
        if (name[0] == 'b')
            nesting.Switch(eStyle::eBold, bValue && (value == 1 || value >= 700));
        else
            nesting.Switch(name[0] == 'i' ? eStyle::eItalic : eStyle::eUnderline, bValue && value != 0);
    }
}

// The converted text, built in a fixed area of limit bytes: text is
// written with the markup its styles ask for, and room is always kept for
// the closing tags of what is open, so that a cut text still ends closed.
class CConvertedText {
public:
    CConvertedText(char* pArea, size_t nLimit) : m_out(pArea, nLimit + 1), m_nLimit(nLimit) {}

    // An override block's tags.
    void ApplyBlock(std::string_view block) { ApplyBlockTags(block, m_nesting); }

    bool Full() const { return m_bFull; }

    // Text between override blocks, its line-break marks as line feeds. A
    // backslash that ends the text may begin a mark with the text after the
    // next blocks: it is held back until that text shows, and is a mark when
    // the styles are still those it was written in.
    void PutText(std::string_view text)
    {
        if (text.empty()) return;
        if (m_bBackslashHeld) {
            if (IsMarkLetter(text[0]) && m_nesting.WantsTheSame(m_heldStyles)) {
                m_bBackslashHeld = false;
                PutLineFeed();
                text.remove_prefix(1);
            } else {
                PutHeldBackslash();
            }
        }
        while (!text.empty() && !m_bFull) {
            const size_t mark = FindMark(text);
            if (mark == text.size()) {
                const bool bHold = text.back() == '\\';
                PutRun(text.substr(0, text.size() - (bHold ? 1 : 0)));
                if (bHold && !m_bFull) {
                    m_bBackslashHeld = true;
                    m_heldStyles = m_nesting;
                }
                return;
            }
            PutRun(text.substr(0, mark));
            if (m_bFull) return;
            PutLineFeed();
            text.remove_prefix(mark + 2);
        }
    }

    // Closes what is open; returns the length of the text.
    size_t Finish()
    {
        if (m_bBackslashHeld) PutHeldBackslash();
        m_nesting.CloseAll(m_out);
        PutLineFeeds();
        return m_out.Length();
    }

private:
    size_t Free() const { return m_nLimit - m_out.Length(); }

    // The held backslash as text, in the styles it was written in: nothing
    // was written since, so their written tags are the ones open now.
    void PutHeldBackslash()
    {
        m_bBackslashHeld = false;
        CMarkupNesting now = m_nesting;
        m_nesting = m_heldStyles;
        PutRun("\\");
        m_nesting.WantAsIn(now);
    }

    void PutLineFeeds()
    {
        for (; m_nLineFeeds > 0; --m_nLineFeeds) m_out.Append("\n");
    }

    // Text without marks: the markup asked for is written before it, and
    // only with some of it, so that no tag is ever empty. Markup that ends
    // before a line feed is closed before it, and markup that begins after
    // one opens after it.
    void PutRun(std::string_view run)
    {
        if (run.empty() || m_bFull) return;
        const size_t nMarkup = m_nesting.SettleLength() + m_nesting.WantedCloseLength() + m_nLineFeeds;
        const size_t nFree = Free();
        size_t nKeep = run.size();
        if (nMarkup + nKeep > nFree) {
            m_bFull = true;
            nKeep = nFree > nMarkup ? Utf8CutLength(run.data(), nFree - nMarkup) : 0;
            if (nKeep == 0) return;
        }
        m_nesting.WriteCloses(m_out);
        PutLineFeeds();
        m_nesting.WriteOpens(m_out);
        m_out.Append(run.substr(0, nKeep));
    }

    // A line feed is written with the next text, or at the end.
    void PutLineFeed()
    {
        // The tags that are open keep the room for their closing tags.
        if (m_nesting.WrittenCloseLength() + m_nLineFeeds + 1 > Free()) {
            m_bFull = true;
            return;
        }
        ++m_nLineFeeds;
    }

    CFixedArea m_out;
    const size_t m_nLimit;
    CMarkupNesting m_nesting;
    size_t m_nLineFeeds = 0;  // line feeds not yet written
    bool m_bBackslashHeld = false;
    CMarkupNesting m_heldStyles;  // the styles a held backslash was written in
    bool m_bFull = false;
};

}  // namespace

size_t ConvertOverrideTagsLength(std::string_view src, char* dst, int cap)
{
    if (dst == nullptr || cap <= 0) return 0;

    // The text is built here and copied into dst, so that src may lie in
    // dst. It keeps at most a cue text, as stored cue text does: a capacity
    // beyond that gains nothing.
    char szWork[kMaxCueText + 1];
    const size_t nLimit = std::min(static_cast<size_t>(cap), sizeof(szWork)) - 1;

    // Most cue texts hold no "{" and fit: such a text finds no block, so no
    // markup, and goes in whole with its line breaks, straight from src.
    const char* pBrace = static_cast<const char*>(memchr(src.data(), '{', src.size()));
    if (src.size() <= nLimit && pBrace == nullptr && CanCopyForward(src.data(), src.size(), dst))
        return CopyWithLineBreaks(src.data(), src.size(), dst);

    // A text as long as a stored cue text may have been cut there: a block
    // still open at its end was cut in half and is dropped whole, since
    // what follows would be override code and not text.
    const bool bMayBeCut = src.size() >= kMaxCueText - 1;
    CConvertedText out(szWork, nLimit);
    std::string_view rest = src;
    while (!rest.empty() && !out.Full()) {
        size_t open = rest.find("{\\");
        if (open == std::string_view::npos) {
            out.PutText(rest);
            break;
        }
        out.PutText(rest.substr(0, open));
        const size_t close = rest.find('}', open + 2);
        if (close == std::string_view::npos) {
            // An unclosed block is no block: only its "{\\" is dropped.
            if (!bMayBeCut) out.PutText(rest.substr(open + 2));
            break;
        }
        out.ApplyBlock(rest.substr(open + 1, close - open - 1));
        rest.remove_prefix(close + 1);
    }
    const size_t n = out.Finish();
    memcpy(dst, szWork, n);
    dst[n] = 0;
    return n;
}

size_t ConvertOverrideTagsLength(const char* src, char* dst, int cap)
{
    return ConvertOverrideTagsLength(std::string_view(src != nullptr ? src : ""), dst, cap);
}

char* ConvertOverrideTags(const char* src, char* dst, int cap)
{
    ConvertOverrideTagsLength(src, dst, cap);
    return dst;
}
