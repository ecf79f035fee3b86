#include "WebVttText.h"

#include <cstring>

#include "HtmlReferences.h"
#include "utf.h"

namespace {

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Tag names a WebVTT parser knows, and <font> that SubRip files carry (a
// parser drops a tag it does not know but shows the text around it).
bool IsKnownTagName(const char* name, size_t len)
{
    static const char* const kNames[] = {"b", "i", "u", "c", "v", "lang", "ruby", "rt", "font"};
    for (const char* known : kNames)
        if (strlen(known) == len && strncmp(name, known, len) == 0) return true;
    return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of a time stamp tag at p ("<00:01.500>", "<01:02:03.004>"), or 0.
size_t TimeStampTagLength(const char* p)
{
    const char* q = p + 1;
    int fields = 0;
    for (;;) {
        const char* digits = q;
        while (IsDigit(*q)) ++q;
        const size_t n = static_cast<size_t>(q - digits);
        // Hours may have more digits; minutes and seconds have two.
        if (n < 2 || (fields > 0 && n != 2)) return 0;
        ++fields;
        if (*q != ':') break;
        ++q;
    }
    if ((fields != 2 && fields != 3) || q[0] != '.' || !IsDigit(q[1]) || !IsDigit(q[2]) || !IsDigit(q[3]) ||
        q[4] != '>')
        return 0;
    return static_cast<size_t>(q + 5 - p);
}

// Length of the tag that starts at p ("<" included, up to its ">"), or 0
// when the "<" begins no tag that is closed on the same line.
size_t KnownTagLength(const char* p)
{
    const char* q = p + 1;
    if (IsDigit(*q)) return TimeStampTagLength(p);
    const bool closing = *q == '/';
    if (closing) ++q;
    const char* name = q;
    while ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z')) ++q;
    if (!IsKnownTagName(name, static_cast<size_t>(q - name))) return 0;
    if (closing) return *q == '>' ? static_cast<size_t>(q - p + 1) : 0;
    if (*q != '>' && *q != '.' && *q != ' ' && *q != '\t') return 0;
    // A "-->" inside a tag would still end the cue: such a tag is no tag.
    while (*q != 0 && *q != '>' && !IsLineEnd(*q)) {
        if (q[0] == '-' && q[1] == '-' && q[2] == '>') return 0;
        ++q;
    }
    return *q == '>' ? static_cast<size_t>(q - p + 1) : 0;
}

// The SubRip tags in capitals, <B> to </U>: markup in SubRip, but WebVTT
// knows its tag names in small letters only. Returns the tag's length (3 or
// 4), or 0.
size_t CapitalTagLength(const char* p)
{
    const char* q = p + 1;
    if (*q == '/') ++q;
    if ((*q != 'B' && *q != 'I' && *q != 'U') || q[1] != '>') return 0;
    return static_cast<size_t>(q + 2 - p);
}

class CBoundedOut {
public:
    CBoundedOut(char* dst, size_t cap) : m_dst(dst), m_limit(cap - 1) {}
    // Appends n bytes whole, or nothing and ends the output when they do not
    // fit, so that no entity or character is ever cut in half.
    bool Put(const char* p, size_t n)
    {
        if (m_full || n > m_limit - m_len) {
            m_full = true;
            return false;
        }
        memcpy(m_dst + m_len, p, n);
        m_len += n;
        return true;
    }
    bool Full() const { return m_full; }
    size_t Room() const { return m_limit - m_len; }
    // Puts the first n bytes of a piece that did not fit whole.
    void PutPartial(const char* p, size_t n)
    {
        memcpy(m_dst + m_len, p, n);
        m_len += n;
    }
    size_t Finish()
    {
        m_dst[m_len] = 0;
        return m_len;
    }

private:
    char* m_dst;
    size_t m_limit;
    size_t m_len = 0;
    bool m_full = false;
};

// Puts text of n bytes, or as much of it as fits without cutting a
// character, and then ends the output.
void PutText(CBoundedOut& out, const char* p, size_t n)
{
    if (out.Put(p, n)) return;
    out.PutPartial(p, Utf8CutLength(p, out.Room()));
}

}  // namespace

size_t MakeWebVttSafe(const char* src, char* dst, size_t cap)
{
    if (dst == nullptr || cap == 0) return 0;
    CBoundedOut out(dst, cap);
    const char* p = src != nullptr ? src : "";
    bool lineEmpty = true;
    while (*p != 0 && !out.Full()) {
        if (IsLineEnd(*p)) {
            const size_t n = (p[0] == '\r' && p[1] == '\n') ? 2 : 1;
            // An empty line would end the cue: only a line with text keeps
            // its line end.
            if (!lineEmpty) out.Put(p, n);
            p += n;
            lineEmpty = true;
            continue;
        }
        lineEmpty = false;
        if (*p == '<') {
            const size_t tag = KnownTagLength(p);
            const size_t capital = tag > 0 ? 0 : CapitalTagLength(p);
            if (tag > 0) {
                out.Put(p, tag);
                p += tag;
            } else if (capital > 0) {
                char lower[4];
                for (size_t i = 0; i < capital; ++i)
                    lower[i] = (p[i] >= 'A' && p[i] <= 'Z') ? static_cast<char>(p[i] - 'A' + 'a') : p[i];
                out.Put(lower, capital);
                p += capital;
            } else {
                out.Put("&lt;", 4);
                ++p;
            }
        } else if (*p == '&') {
            // A reader decodes character references: one that the text was
            // written with stays and reads as its character; any other "&"
            // is written so that it reads as itself.
            const size_t reference = HtmlReferenceLength(p);
            if (reference > 0) {
                out.Put(p, reference);
                p += reference;
            } else {
                out.Put("&amp;", 5);
                ++p;
            }
        } else if (strncmp(p, "-->", 3) == 0) {
            out.Put("--&gt;", 6);
            p += 3;
        } else {
            // A run of bytes that need no care goes out in one piece, cut
            // only at a character boundary when it does not fit.
            const char* run = p;
            while (*p != 0 && *p != '<' && *p != '-' && *p != '&' && !IsLineEnd(*p)) ++p;
            if (p == run) ++p;  // a '-' that starts no "-->"
            PutText(out, run, static_cast<size_t>(p - run));
        }
    }
    return out.Finish();
}
