/*
 * Cuts a text by aiming at equal shares and letting the format's NextPartStart turn each aim into
 * an offset.
 */
#include "TextParts.h"

#include <algorithm>
#include <atomic>

#include "HelperThreads.h"
#include "TextFormat.h"

namespace {

std::atomic<size_t> g_nLeastPartBytes{4u << 20};

}  // namespace

namespace sc {

std::vector<size_t> FindPartStarts(const char* text, size_t len, const STextFormat& format, size_t nParts)
{
    std::vector<size_t> starts{0};
    if (format.NextPartStart == nullptr) return starts;
    const char* end = text + len;
    for (size_t k = 1; k < nParts; ++k) {
        // Dividing first keeps the product within len: 10 bytes in 3 parts aim at 3 and 6.
        const size_t target = len / nParts * k;
        // An earlier cut may already lie at or past this aim.
        if (target <= starts.back()) continue;
        const char* at = format.NextPartStart(text + target, end);
        if (at == nullptr) break;
        const size_t offset = static_cast<size_t>(at - text);
        if (offset > starts.back()) starts.push_back(offset);
    }
    return starts;
}

size_t PartsFor(size_t len) { return CHelperThreads::HelpersFor(len / LeastPartBytes()) + 1; }

size_t LeastPartBytes() { return g_nLeastPartBytes.load(std::memory_order_relaxed); }

// Zero becomes 1 because PartsFor divides by this value.
void SetLeastPartBytes(size_t n) { g_nLeastPartBytes.store(n > 0 ? n : 1, std::memory_order_relaxed); }

}  // namespace sc
