#include "WebVttText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "BoundedCopy.h"
#include "HtmlReferences.h"
#include "SubtitleTime.h"
#include "TextStops.h"

using namespace sc;

namespace {

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True for name (len bytes) equal to known in any letter case; known is in
// small letters.
bool SameName(const char* name, size_t len, std::string_view known)
{
    if (known.size() != len) return false;
    for (size_t i = 0; i < len; ++i)
        if (Lower(name[i]) != known[i]) return false;
    return true;
}

// Tag names a WebVTT parser knows, and <font> that SubRip files carry (a
// parser drops a tag it does not know but shows the text around it).
constexpr std::string_view kTagNames[] = {"b", "i", "u", "c", "v", "lang", "ruby", "rt", "font"};

// Index of the name in kTagNames, in any letter case, or -1.
int TagNameIndex(const char* name, size_t len)
{
    for (size_t i = 0; i < sizeof(kTagNames) / sizeof(kTagNames[0]); ++i)
        if (SameName(name, len, kTagNames[i])) return static_cast<int>(i);
    return -1;
}

constexpr int kFontTag = 8;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of a time stamp tag at p ("<00:01.500>", "<01:02:03.004>"), or 0.
size_t TimeStampTagLength(const char* p, const char* end)
{
    const char* q = p + 1;
    int fields = 0;
    for (;;) {
        const char* digits = q;
        while (q < end && IsDigit(*q)) ++q;
        const size_t n = static_cast<size_t>(q - digits);
        // Hours may have more digits; minutes and seconds have two.
        if (n < 2 || (fields > 0 && n != 2)) return 0;
        ++fields;
        if (q == end || *q != ':') break;
        ++q;
    }
    if ((fields != 2 && fields != 3) || end - q < 5 || q[0] != '.' || !IsDigit(q[1]) || !IsDigit(q[2]) ||
        !IsDigit(q[3]) || q[4] != '>')
        return 0;
    return static_cast<size_t>(q + 5 - p);
}

// True for "-->" at p: it would end the cue.
bool IsArrow(const char* p, const char* end) { return end - p >= 3 && p[0] == '-' && p[1] == '-' && p[2] == '>'; }

// A tag at the start of a line's text.
struct STag {
    size_t nLength = 0;   // "<" to ">" included; 0: the "<" begins no tag
    int nName = -1;       // index in kTagNames; -1 for a time stamp
    size_t nNameEnd = 0;  // offset of the first byte after the name
    bool bClosing = false;
};

// The tag that starts at p, closed on its line before end, with a name of
// kTagNames in any letter case or a time stamp; nLength 0 when the "<"
// begins no such tag.
STag ReadTag(const char* p, const char* end)
{
    STag tag;
    const char* q = p + 1;
    if (q < end && IsDigit(*q)) {
        tag.nLength = TimeStampTagLength(p, end);
        return tag;
    }
    tag.bClosing = q < end && *q == '/';
    if (tag.bClosing) ++q;
    const char* name = q;
    while (q < end && ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z'))) ++q;
    const int index = TagNameIndex(name, static_cast<size_t>(q - name));
    if (index < 0 || q == end) return tag;
    tag.nName = index;
    tag.nNameEnd = static_cast<size_t>(q - p);
    if (tag.bClosing) {
        if (*q == '>') tag.nLength = static_cast<size_t>(q - p + 1);
        return tag;
    }
    if (*q != '>' && *q != '.' && *q != ' ' && *q != '\t') return tag;
    // A "-->" inside a tag would still end the cue: such a tag is no tag.
    // Nor is one with a "<" or a control character before its end, which no
    // tag holds: its "<" is text.
    while (q < end && *q != '>') {
        if (IsArrow(q, end)) return tag;
        if (*q == '<' || IsHiddenControl(*q)) return tag;
        ++q;
    }
    if (q < end) tag.nLength = static_cast<size_t>(q - p + 1);
    return tag;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// True when the line shows nothing: only spaces and tabs, or nothing at
// all (control characters, which WebVTT text leaves out, count as nothing).
bool IsBlankLine(const char* p, const char* end)
{
    for (; p < end; ++p)
        if (!IsBlank(*p) && !IsHiddenControl(*p)) return false;
    return true;
}

}  // namespace

size_t CCueTextWriter::Span(const char* p, const char* end, bool bWebVtt) const
{
    return m_bPlain ? TextStopSpanPlain(p, end, bWebVtt) : TextStopSpan(p, end, bWebVtt);
}

size_t CCueTextWriter::PlainLinesLength(const char* p, const char* end) const
{
    size_t n = 0;
    for (const char* line = p; line < end;) {
        const char* lineEnd = line + Span(line, end, m_bWebVtt);
        // A "-" that begins no arrow is written as it is: it stops the walk
        // only so that the walk sees arrows that text left out would form.
        // Nothing is left out of a plain line.
        while (!m_bPlain && m_bWebVtt && lineEnd < end && *lineEnd == '-' && !IsArrow(lineEnd, end)) {
            ++lineEnd;
            lineEnd += Span(lineEnd, end, true);
        }
        if (lineEnd == line || IsBlank(line[0]) || (lineEnd < end && *lineEnd != '\n')) return n;
        if (lineEnd == end) return static_cast<size_t>(end - p);
        line = lineEnd + 1;
        n = static_cast<size_t>(line - p);
    }
    return n;
}

CCueTextWriter::CCueTextWriter(char* dst, size_t cap, bool bWebVtt, eWalk walk)
    : m_bNoRoom(dst == nullptr || cap == 0), m_out(m_bNoRoom ? m_szNone : dst, m_bNoRoom ? 1 : cap),
      m_bWebVtt(bWebVtt), m_bPlain(walk == eWalk::ePlain)
{
}

size_t CCueTextWriter::Length() const { return m_bNoRoom ? 0 : m_out.Length(); }

void CCueTextWriter::PutText(std::string_view text, bool bWhole)
{
    if (text.empty()) return;
    if (m_eLine == eLine::eEndPending) {
        // Markup that ends with the line is closed on it; what goes on
        // opens again after the line end.
        m_nesting.WriteCloses(m_out);
        m_out.Append(std::string_view(m_szLineEnd, m_nLineEnd));
    }
    m_nesting.Settle(m_out);
    // Text left out (a tag, a control character) may have stood inside an
    // arrow: the arrow must not form again, or it would end the cue.
    if (m_bWebVtt && text[0] == '>' && m_out.Length() >= 2 &&
        strncmp(m_out.Text() + m_out.Length() - 2, "--", 2) == 0) {
        m_out.Append("&gt;");
        text.remove_prefix(1);
        m_eLine = eLine::eInText;
        if (text.empty()) return;
    }
    if (bWhole)
        m_out.Append(text);
    else
        m_out.AppendCut(text, eCut::eCharacter);
    m_eLine = eLine::eInText;
}

void CCueTextWriter::PutWebVttLine(const char* p, const char* end)
{
    while (p < end && !m_out.Full()) {
        if (*p == '<') {
            const STag tag = ReadTag(p, end);
            if (tag.nLength == 0) {
                PutText("&lt;", true);
                ++p;
                continue;
            }
            if (tag.nName >= 0 && tag.nName <= static_cast<int>(eStyle::eUnderline)) {
                // <b>, <i>, <u> are written where they style text.
                const eStyle style = static_cast<eStyle>(tag.nName);
                if (tag.bClosing)
                    m_nesting.Close(style);
                else
                    m_nesting.Open(style);
            } else if (tag.nName != kFontTag) {
                // WebVTT knows its tag names in small letters only; <font>
                // it does not know at all, and its text stays.
                std::string written(p, tag.nLength);
                for (size_t i = 0; i < tag.nNameEnd; ++i) written[i] = Lower(written[i]);
                PutText(written, true);
            }
            p += tag.nLength;
        } else if (*p == '&') {
            // A reader decodes character references: one that the text was
            // written with stays and reads as its character; any other "&"
            // is written so that it reads as itself.
            const size_t reference = HtmlReferenceLength(p);
            if (reference > 0 && reference <= static_cast<size_t>(end - p)) {
                PutText(std::string_view(p, reference), true);
                p += reference;
            } else {
                PutText("&amp;", true);
                ++p;
            }
        } else if (IsArrow(p, end)) {
            PutText("--&gt;", true);
            p += 3;
        } else if (IsHiddenControl(*p)) {
            ++p;
        } else {
            // A run of bytes that need no care goes out in one piece, cut
            // only at a character boundary when it does not fit.
            const char* run = p;
            p += Span(p, end, true);
            if (p == run) ++p;  // a '-' that starts no "-->"
            PutText(std::string_view(run, static_cast<size_t>(p - run)));
        }
    }
}

void CCueTextWriter::Add(const char* pszText)
{
    if (pszText == nullptr) pszText = "";
    Add(pszText, strlen(pszText));
}

void CCueTextWriter::Add(const char* pszText, size_t nLen)
{
    if (m_bNoRoom) return;
    const std::string_view text(pszText, nLen);
    // A further text starts on a line of its own.
    if (m_bAdded && m_eLine == eLine::eInText) SetLineEnd("\n", 1);
    m_bAdded = true;

    const char* p = text.data();
    const char* const end = p + text.size();
    // Most texts are lines that the walk would copy one by one as they are,
    // each with its line feed, and that all fit: they go in as one piece.
    const size_t nPlain = PlainLinesLength(p, end);
    if (nPlain > 0 && nPlain + m_nLineEnd <= m_out.Room()) {
        PutText(std::string_view(p, nPlain));
        p += nPlain;
        if (p[-1] == '\n') m_eLine = eLine::eLineStart;
    }
    while (p < end && !m_out.Full()) {
        // SubRip's stops are the line ends and the terminator; a NUL inside
        // the text ends no line.
        const char* lineEnd = p + Span(p, end, false);
        while (lineEnd < end && !IsLineEnd(*lineEnd)) {
            ++lineEnd;
            lineEnd += Span(lineEnd, end, false);
        }
        if (!IsBlankLine(p, lineEnd)) {
            if (m_bWebVtt)
                PutWebVttLine(p, lineEnd);
            else
                PutText(std::string_view(p, static_cast<size_t>(lineEnd - p)));
        }
        if (lineEnd == end) break;
        const size_t n = (lineEnd[0] == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n') ? 2 : 1;
        // Only a line that shows something keeps its line end: an empty
        // line ends a WebVTT cue and a SubRip block alike.
        if (m_eLine == eLine::eInText) SetLineEnd(lineEnd, n);
        p = lineEnd + n;
    }
    // The markup of a text ends with it, before its last line end.
    m_nesting.CloseAll(m_out);
    if (m_eLine == eLine::eEndPending) {
        m_out.Append(std::string_view(m_szLineEnd, m_nLineEnd));
        m_eLine = eLine::eLineStart;
    }
}

void CCueTextWriter::SetLineEnd(const char* p, size_t n)
{
    memcpy(m_szLineEnd, p, n);
    m_nLineEnd = n;
    m_eLine = eLine::eEndPending;
}

size_t MakeWebVttSafe(const char* src, char* dst, size_t cap)
{
    CCueTextWriter writer(dst, cap, true);
    writer.Add(src);
    return writer.Length();
}

size_t MakeWebVttSafePlain(const char* src, char* dst, size_t cap)
{
    CCueTextWriter writer(dst, cap, true, CCueTextWriter::eWalk::ePlain);
    writer.Add(src);
    return writer.Length();
}

size_t FormatCueHeader(char* dst, size_t cap, long lNumber, long lStart, long lEnd, char cSep)
{
    if (dst == nullptr || cap == 0) return 0;
    // A stamp has no sign: a start before 0 is written as 0, and the end
    // must come after what is written.
    lEnd = EndAfterStart(std::max(lStart, 0L), lEnd);
    // The longest header: a long in decimal, with its sign, and two stamps.
    constexpr size_t kNumberMax = 20;
    constexpr size_t kHeaderMax = kNumberMax + 1 + kTimeStampMax + 5 + kTimeStampMax + 1;
    // A header of 32-bit values has at most 11 + 1 + 13 + 5 + 13 + 1 bytes
    // and fits the usual area whole: it is formatted in place. Any other is
    // formatted aside and kept up to the end of its last piece that fits, so
    // that a number or a stamp is never written in part.
    const bool bInPlace = cap >= kCueHeaderArea && lNumber >= INT32_MIN && lNumber <= INT32_MAX &&
                          lStart <= UINT32_MAX && lEnd <= UINT32_MAX;
    if (bInPlace) {
        // The number is formatted in 32 bits, and nothing is counted.
        char* q = std::to_chars(dst, dst + kNumberMax, static_cast<int32_t>(lNumber)).ptr;
        *q++ = '\n';
        q += PutTimeStamp(q, lStart, cSep);
        memcpy(q, " --> ", 5);
        q += 5;
        q += PutTimeStamp(q, lEnd, cSep);
        *q++ = '\n';
        *q = 0;
        return static_cast<size_t>(q - dst);
    }
    char text[kHeaderMax];
    size_t ends[6];
    size_t n = static_cast<size_t>(std::to_chars(text, text + kNumberMax, lNumber).ptr - text);
    ends[0] = n;
    text[n++] = '\n';
    ends[1] = n;
    n += PutTimeStamp(text + n, lStart, cSep);
    ends[2] = n;
    memcpy(text + n, " --> ", 5);
    n += 5;
    ends[3] = n;
    n += PutTimeStamp(text + n, lEnd, cSep);
    ends[4] = n;
    text[n++] = '\n';
    ends[5] = n;
    if (n > cap - 1) {
        n = 0;
        for (size_t end : ends)
            if (end <= cap - 1) n = end;
    }
    memcpy(dst, text, n);
    dst[n] = 0;
    return n;
}
