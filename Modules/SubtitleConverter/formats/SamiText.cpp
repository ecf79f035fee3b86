#include "SamiText.h"

#include <cstring>
#include <string_view>

namespace sc {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool IsNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when the bytes at p are pszLower in any letter case.
bool StartsWithNoCase(const char* p, const char* pszLower)
{
    for (; *pszLower != 0; ++p, ++pszLower)
        if (Lower(*p) != *pszLower) return false;
    return true;
}

// The first byte after the tag that begins at p: after its ">", or the
// end of the text.
const char* AfterTag(const char* p, const char* e)
{
    const void* close = memchr(p, '>', static_cast<size_t>(e - p));
    return close != nullptr ? static_cast<const char*>(close) + 1 : e;
}

// A number of ms at p (after an optional quote), saturated at the 32-bit
// range; false without a digit.
bool ReadMs(const char* p, int32_t& lMs)
{
    if (*p == '"' || *p == '\'') ++p;
    if (!IsDigit(*p)) return false;
    int64_t v = 0;
    for (; IsDigit(*p); ++p)
        if (v <= INT32_MAX) v = v * 10 + (*p - '0');
    lMs = v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
    return true;
}

// The bytes that end a run of text that shows: white space but the
// space, "<" and "&". The text ends at a "<" or its terminator.
const char kRunStops[] = "\t\r\n\f\v<&";

// Character references a SAMI text uses, and what they show. &nbsp; is
// white space: a SYNC of nothing else shows nothing.
struct SReference {
    const char* pszName;  // after "&", small letters, without ";"
    char c;
};
const SReference kReferences[] = {{"nbsp", ' '}, {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}};

// The text a SYNC shows, built a byte at a time under its bound: white
// space between words becomes one space, line breaks come only between
// lines that show something.
class CSamiLines {
public:
    CSamiLines(char* out, size_t cap)
        : m_out(out), m_bRoom(out != nullptr && cap > 0), m_nMax(m_bRoom ? cap - 1 : 0)
    {
    }

    void Space() { m_bSpace = true; }
    void Break()
    {
        if (m_bLineText) m_bBreak = true;
        m_bLineText = false;
        m_bSpace = false;
    }
    // Bytes that show, with the break or space before them.
    void Visible(std::string_view run)
    {
        if (m_bBreak) {
            Put("\\N", true);
            m_bBreak = false;
        } else if (m_bSpace && m_bLineText) {
            Put(" ");
        }
        m_bSpace = false;
        m_bLineText = true;
        m_bAnyText = true;
        Put(run);
    }
    // Markup: no text of its own.
    void Markup(std::string_view tag)
    {
        // The space before a tag stays before it, where the text had it;
        // an opening tag after a line break opens the next line.
        if (m_bBreak && tag.size() > 1 && tag[1] != '/') {
            Put("\\N", true);
            m_bBreak = false;
        } else if (m_bSpace && m_bLineText && !m_bBreak) {
            Put(" ");
            m_bSpace = false;
        }
        Put(tag, true);
    }

    size_t Finish()
    {
        if (!m_bAnyText) m_n = 0;
        // A cut may have left the first bytes of a character.
        if (m_bFull) {
            size_t n = m_n;
            while (n > 0 && (static_cast<unsigned char>(m_out[n - 1]) & 0xC0) == 0x80) --n;
            if (n > 0 && static_cast<unsigned char>(m_out[n - 1]) >= 0xC0) {
                const unsigned char lead = static_cast<unsigned char>(m_out[n - 1]);
                const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
                if (m_n - (n - 1) < need) m_n = n - 1;
            }
        }
        if (m_bRoom) m_out[m_n] = 0;
        return m_n;
    }

private:
    // The text ends at the first piece that does not fit: a run of text
    // keeps what fits of it, a break or a tag is left out whole.
    void Put(std::string_view s, bool bWhole = false)
    {
        if (m_bFull) return;
        if (s.size() > m_nMax - m_n) {
            m_bFull = true;
            if (bWhole) return;
            s = s.substr(0, m_nMax - m_n);
        }
        memcpy(m_out + m_n, s.data(), s.size());
        m_n += s.size();
    }

    char* m_out;
    bool m_bRoom;  // room for the terminator at least
    size_t m_nMax;
    size_t m_n = 0;
    bool m_bSpace = false;
    bool m_bBreak = false;
    bool m_bLineText = false;
    bool m_bAnyText = false;
    bool m_bFull = false;
};

// The tag at p ("<" then a name char or "/"): what it does to the lines;
// returns the first byte after it (and after a whole style block).
const char* PutTag(const char* p, const char* e, CSamiLines& lines)
{
    const char* q = p + 1;
    const bool bClosing = *q == '/';
    if (bClosing) ++q;
    const char* name = q;
    while (q < e && IsNameChar(*q)) ++q;
    const size_t nName = static_cast<size_t>(q - name);
    char lower[8] = {0};
    if (nName < sizeof(lower))
        for (size_t i = 0; i < nName; ++i) lower[i] = Lower(name[i]);
    const std::string_view tag(lower, nName < sizeof(lower) ? nName : 0);
    const char* after = AfterTag(q, e);
    if (tag == "br" || tag == "p") {
        lines.Break();
    } else if (tag == "b" || tag == "i" || tag == "u" || tag == "font") {
        // As SubRip writes it: the name in small letters, the rest as written.
        char markup[64];
        const size_t nTag = static_cast<size_t>(after - p);
        if (nTag <= sizeof(markup) && after[-1] == '>') {
            // A tag may run over lines: inside it a run of white space is
            // one space, and cue text holds no line end but its breaks.
            size_t n = 0;
            for (const char* c = p; c < after; ++c) {
                const bool bName = c >= name && c < q;
                if (!IsSpace(*c))
                    markup[n++] = bName ? Lower(*c) : *c;
                else if (n > 0 && markup[n - 1] != ' ')
                    markup[n++] = ' ';
            }
            lines.Markup(std::string_view(markup, n));
        }
    } else if ((tag == "style" || tag == "script") && !bClosing) {
        const char* end = FindTag(after, tag == "style" ? "/style" : "/script", e);
        return end != nullptr ? AfterTag(end, e) : e;
    }
    return after;
}

}  // namespace

bool StartsWithTag(const char* p, const char* pszName)
{
    if (*p != '<' || !StartsWithNoCase(p + 1, pszName)) return false;
    const char c = p[1 + strlen(pszName)];
    return c == 0 || c == '>' || c == '/' || IsSpace(c);
}

const char* FindTag(const char* p, const char* pszName, const char* limit)
{
    for (;;) {
        const char* open = limit != nullptr
                               ? static_cast<const char*>(memchr(p, '<', static_cast<size_t>(limit - p)))
                               : strchr(p, '<');
        if (open == nullptr) return nullptr;
        if (StartsWithTag(open, pszName)) return open;
        p = open + 1;
    }
}

const char* ReadSyncTag(const char* p, SSyncTimes& times)
{
    const char* q = p + 1;
    while (IsNameChar(*q)) ++q;
    // A tag that is never closed ends where the next one begins; a quote
    // that is never closed ends with the tag or the line.
    for (;;) {
        while (IsSpace(*q) || *q == '/') ++q;
        if (*q == 0 || *q == '<') return q;
        if (*q == '>') return q + 1;
        const char* name = q;
        while (*q != 0 && *q != '=' && *q != '>' && *q != '<' && !IsSpace(*q)) ++q;
        const size_t nName = static_cast<size_t>(q - name);
        while (IsSpace(*q)) ++q;
        if (*q != '=') continue;  // an attribute without a value
        ++q;
        while (IsSpace(*q)) ++q;
        const char* value = q;
        if (*q == '"' || *q == '\'') {
            const char quote = *q++;
            while (*q != 0 && *q != quote && *q != '>' && *q != '<' && *q != '\n') ++q;
            if (*q == quote) ++q;
        } else {
            while (*q != 0 && *q != '>' && *q != '<' && !IsSpace(*q)) ++q;
        }
        if (nName == 5 && StartsWithNoCase(name, "start"))
            times.bStart = ReadMs(value, times.lStart);
        else if (nName == 3 && StartsWithNoCase(name, "end"))
            times.bEnd = ReadMs(value, times.lEnd);
    }
}

const char* FindBodyEnd(const char* content, const char* next)
{
    const char* limit = next != nullptr ? next : content + strlen(content);
    const char* end = FindTag(content, "/body", limit);
    return end != nullptr ? end : limit;
}

size_t SamiCueText(const char* b, const char* e, char* out, size_t cap)
{
    CSamiLines lines(out, cap);
    for (const char* p = b; p < e;) {
        const char c = *p;
        if (IsSpace(c)) {
            lines.Space();
            ++p;
        } else if (c == '<' && p + 1 < e && p[1] == '!') {
            // A comment up to its "-->", a declaration up to its ">".
            const std::string_view rest(p, static_cast<size_t>(e - p));
            const bool bComment = rest.compare(0, 4, "<!--") == 0;
            const size_t close = rest.find(bComment ? "-->" : ">", bComment ? 4 : 2);
            p = close == std::string_view::npos ? e : p + close + (bComment ? 3 : 1);
        } else if (c == '<' && p + 1 < e && (IsLetter(p[1]) || (p[1] == '/' && p + 2 < e && IsLetter(p[2])))) {
            p = PutTag(p, e, lines);
        } else if (c == '&') {
            const SReference* found = nullptr;
            for (const SReference& r : kReferences)
                if (StartsWithNoCase(p + 1, r.pszName)) found = &r;
            if (found == nullptr) {
                lines.Visible(std::string_view(p, 1));
                ++p;
                continue;
            }
            p += 1 + strlen(found->pszName);
            if (p < e && *p == ';') ++p;
            if (found->c == ' ')
                lines.Space();
            else
                lines.Visible(std::string_view(&found->c, 1));
        } else {
            // A run of bytes that show goes in at once, with the single
            // spaces between its words, which stay as they are; spaces
            // after it and two or more in a row are white space.
            const char* run = p;
            const char* q = p + strcspn(p, kRunStops);
            if (q > e) q = e;
            while (q > p && q[-1] == ' ') --q;
            const std::string_view words(p, static_cast<size_t>(q - p));
            const size_t twoSpaces = words.find("  ");
            p = twoSpaces == std::string_view::npos ? q : p + twoSpaces;
            if (p == run) ++p;  // a "<" that begins no tag
            lines.Visible(std::string_view(run, static_cast<size_t>(p - run)));
        }
    }
    return lines.Finish();
}

}  // namespace sc
