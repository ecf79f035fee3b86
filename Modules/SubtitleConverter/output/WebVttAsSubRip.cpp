#include "WebVttAsSubRip.h"

#include <cstring>
#include <string_view>

namespace sc {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsTagNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of a time stamp tag at p, "<mm:ss.ttt>" or "<h:mm:ss.ttt>", or 0.
size_t TimeStampTagLength(const char* p, const char* end)
{
    const char* q = p + 1;
    while (q < end && (IsDigit(*q) || *q == ':' || *q == '.')) ++q;
    return q > p + 1 && q < end && *q == '>' && IsDigit(p[1]) ? static_cast<size_t>(q + 1 - p) : 0;
}

// What a tag at p ("<" up to its ">" on the line) becomes: its length in
// the source, and the markup kept in its place (empty: removed). False for
// a "<" that is no tag of WebVTT's own or of SubRip's three.
bool ConvertTag(const char* p, const char* end, size_t& nTag, std::string_view& kept)
{
    if (const size_t n = TimeStampTagLength(p, end)) {
        nTag = n;
        kept = std::string_view();
        return true;
    }
    const char* q = p + 1;
    const bool bClosing = q < end && *q == '/';
    if (bClosing) ++q;
    const char* name = q;
    while (q < end && IsTagNameChar(*q)) ++q;
    const std::string_view tag(name, static_cast<size_t>(q - name));
    const char* close = static_cast<const char*>(memchr(q, '>', static_cast<size_t>(end - q)));
    const char* lineEnd = static_cast<const char*>(memchr(q, '\n', static_cast<size_t>(end - q)));
    if (close == nullptr || (lineEnd != nullptr && lineEnd < close)) return false;
    if (q < close && *q != '.' && *q != ' ' && *q != '\t') return false;
    nTag = static_cast<size_t>(close + 1 - p);
    if (tag == "c" || tag == "v" || tag == "lang" || tag == "ruby" || tag == "rt") {
        kept = std::string_view();
        return true;
    }
    // <b.loud> as <b>: SubRip tags have no classes.
    if (tag == "b" || tag == "i" || tag == "u") {
        static const char* const kOpen[] = {"<b>", "<i>", "<u>"};
        static const char* const kClose[] = {"</b>", "</i>", "</u>"};
        const size_t k = tag == "b" ? 0 : tag == "i" ? 1 : 2;
        kept = bClosing ? kClose[k] : kOpen[k];
        return true;
    }
    return false;
}

struct SReference {
    std::string_view name;
    std::string_view shown;
};
const SReference kReferences[] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", "\xC2\xA0"}};

}  // namespace

size_t WebVttAsSubRip(char* text, size_t n)
{
    const char* end = text + n;
    const char* p = text;
    size_t out = 0;
    // The text only shrinks: what is written never passes what is read.
    while (p < end) {
        const char* mark = p;
        while (mark < end && *mark != '<' && *mark != '&') ++mark;
        memmove(text + out, p, static_cast<size_t>(mark - p));
        out += static_cast<size_t>(mark - p);
        p = mark;
        if (p == end) break;
        size_t nSource = 1;
        std::string_view written(p, 1);
        if (*p == '<') {
            size_t nTag = 0;
            std::string_view kept;
            if (ConvertTag(p, end, nTag, kept)) nSource = nTag, written = kept;
        } else {
            const std::string_view rest(p, static_cast<size_t>(end - p));
            for (const SReference& r : kReferences)
                if (rest.compare(0, r.name.size(), r.name) == 0) nSource = r.name.size(), written = r.shown;
        }
        if (!written.empty()) memmove(text + out, written.data(), written.size());
        out += written.size();
        p += nSource;
    }
    text[out] = 0;
    return out;
}

}  // namespace sc
