#include "TextParts.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Processors.h"
#include "SubtitleTime.h"

namespace {

std::atomic<size_t> g_nLeastPartBytes{4u << 20};
// More threads gain little: the parts' cues are joined on one thread.
constexpr size_t kMostParts = 8;


bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The start of the line after the one at p, or null at the end of the text.
const char* LineAfter(const char* p, const char* end)
{
    const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    return nl != nullptr ? nl + 1 : nullptr;
}

bool IsBlankLine(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
    return p == end || *p == '\n';
}

// A line of digits alone (a CR before its line feed allowed), starting at p.
bool IsBareNumberLine(const char* p, const char* end)
{
    if (p >= end || *p < '0' || *p > '9') return false;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    if (p < end && *p == '\r') ++p;
    return p < end && *p == '\n';
}

// A SubRip block after a blank line, which ends the text before it: a
// number line, then a time line.
bool StartsSubRipBlock(const char* line, const char* end)
{
    if (!IsBareNumberLine(line, end)) return false;
    const char* time = LineAfter(line, end);
    return time != nullptr && LooksLikeSubRipTimeLine(time);
}

// The first line after the one at from where a part may start, or null.
const char* NextPartStart(const char* from, const char* end, sc::ePartRule rule)
{
    const char* line = LineAfter(from, end);
    while (line != nullptr && line < end) {
        if (rule == sc::ePartRule::eLines) {
            if (!IsSpace(*line)) return line;
            line = LineAfter(line, end);
        } else if (!IsBlankLine(line, end)) {
            line = LineAfter(line, end);
        } else {
            while (line != nullptr && line < end && IsBlankLine(line, end)) line = LineAfter(line, end);
            if (line != nullptr && line < end && StartsSubRipBlock(line, end)) return line;
        }
    }
    return nullptr;
}

}  // namespace

namespace sc {

std::vector<size_t> FindPartStarts(const char* text, size_t len, ePartRule rule, size_t nParts)
{
    std::vector<size_t> starts{0};
    const char* end = text + len;
    for (size_t k = 1; k < nParts; ++k) {
        const size_t target = len / nParts * k;
        if (target <= starts.back()) continue;
        const char* at = NextPartStart(text + target, end, rule);
        if (at == nullptr) break;
        const size_t offset = static_cast<size_t>(at - text);
        if (offset > starts.back()) starts.push_back(offset);
    }
    return starts;
}

size_t PartsFor(size_t len)
{
    return std::max<size_t>(1, std::min({UsableProcessors(), len / LeastPartBytes(), kMostParts}));
}

size_t LeastPartBytes() { return g_nLeastPartBytes.load(std::memory_order_relaxed); }

void SetLeastPartBytes(size_t n) { g_nLeastPartBytes.store(n > 0 ? n : 1, std::memory_order_relaxed); }

}  // namespace sc
