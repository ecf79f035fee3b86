#include "SubRipText.h"

#include <cstring>
#include <string>

#include "SubtitleTime.h"
#include "WebVttText.h"

bool ReadsAsSubRipTimeLine(const char* p)
{
    // Both tests want a digit or a minus sign first, which most text lines
    // have not: they are not called for those.
    if ((*p < '0' || *p > '9') && *p != '-') return false;
    return IsSubRipTimeLine(p) || LooksLikeSubRipTimeLine(p);
}

size_t MarkSubRipTimeLines(char* dst, size_t n, size_t cap)
{
    // Almost every text has no such line: it stays as it was written.
    size_t nMarked = 0;
    for (const char* line = dst; line < dst + n;) {
        if (ReadsAsSubRipTimeLine(line)) ++nMarked;
        const char* end = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(dst + n - line)));
        if (end == nullptr) break;
        line = end + 1;
    }
    if (nMarked == 0 || n + nMarked * kSubRipTextMarkLen >= cap) return n;
    const std::string text(dst, n);
    size_t out = 0;
    for (size_t at = 0; at < n;) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? n : end + 1;
        if (ReadsAsSubRipTimeLine(text.c_str() + at)) {
            memcpy(dst + out, kSubRipTextMark, kSubRipTextMarkLen);
            out += kSubRipTextMarkLen;
        }
        memcpy(dst + out, text.data() + at, end - at);
        out += end - at;
        at = end;
    }
    dst[out] = '\0';
    return out;
}
