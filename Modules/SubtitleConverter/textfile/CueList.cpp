#include "CueList.h"

#include "HelperThreads.h"
#include "LargeBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>

namespace {

constexpr size_t kFirstChunk = 16;
constexpr size_t kLargestChunk = 1024;
constexpr size_t kFirstText = 4096;
// Cues appended from other lists, from which the lists are copied side by
// side: below it a thread costs more than the copy.
constexpr size_t kCopyAside = 1u << 16;

// Room for one more element, grown as push_back would: an append that runs
// out of memory then fails before it has changed any of the arrays.
template <class V>
void RoomForOne(V& v)
{
    if (v.size() == v.capacity()) v.reserve(std::max<size_t>(16, v.capacity() * 2));
}

}  // namespace

void CCueList::MemFree::operator()(void* p) const { free(p); }

void CCueList::Clear()
{
    m_starts.clear();
    m_starts.shrink_to_fit();
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_textAreas.clear();
    m_pTextRoom = nullptr;
    m_nTextLeft = 0;
    m_nLastArea = 0;
    m_keptTexts.clear();
    m_built.clear();
    m_built.shrink_to_fit();
    m_chunks.clear();
    m_nChunkCap = 0;
    m_nChunkUsed = 0;
}

void CCueList::Reserve(size_t nCues, size_t nTextBytes)
{
    m_starts.reserve(nCues);
    m_entries.reserve(nCues);
    if (nTextBytes <= m_nTextLeft) return;
    // Pages of a large area that are never written are never given memory,
    // so a generous guess costs nothing. Texts already stored stay where
    // they are: the new area only takes the texts to come.
    RoomForOne(m_textAreas);
    void* p = malloc(nTextBytes);
    if (p == nullptr) throw std::bad_alloc();
    m_textAreas.emplace_back(static_cast<char*>(p));
    m_pTextRoom = static_cast<char*>(p);
    m_nTextLeft = nTextBytes;
    m_nLastArea = nTextBytes;
}

void CCueList::KeepText(sc::CLargeBuffer&& text)
{
    if (text.Get() == nullptr) return;
    try {
        RoomForOne(m_keptTexts);
        m_keptTexts.push_back(std::make_shared<sc::CLargeBuffer>(std::move(text)));
    } catch (...) {
        Clear();
        throw;
    }
}

void CCueList::KeepText(std::unique_ptr<char[]>&& text)
{
    if (!text) return;
    try {
        RoomForOne(m_keptTexts);
        // The shared pointer frees the text itself if it cannot be made.
        m_keptTexts.push_back(std::shared_ptr<const void>(text.release(), std::default_delete<char[]>()));
    } catch (...) {
        Clear();
        throw;
    }
}

stSubTitle* CCueList::NewRecord() const
{
    if (m_nChunkUsed == m_nChunkCap) {
        const size_t cap = m_nChunkCap == 0 ? kFirstChunk : std::min(m_nChunkCap * 2, kLargestChunk);
        // Records are plain data, written whole when built, so a chunk is raw memory.
        void* p = malloc(cap * sizeof(stSubTitle));
        if (p == nullptr) throw std::bad_alloc();
        m_chunks.emplace_back(static_cast<stSubTitle*>(p));
        m_nChunkCap = cap;
        m_nChunkUsed = 0;
    }
    return m_chunks.back().get() + m_nChunkUsed++;
}

void CCueList::Append(const stSubTitle& cue)
{
    if (m_built.empty()) m_built.assign(Size(), nullptr);
    RoomForOne(m_built);
    RoomForOne(m_entries);
    RoomForOne(m_starts);
    stSubTitle* record = NewRecord();
    *record = cue;
    m_entries.push_back({cue.lDuration, cue.nIndex, nullptr});
    m_starts.push_back(cue.lStart);
    m_built.push_back(record);
}

void CCueList::AppendCue(int32_t nIndex, int32_t lStart, int32_t lDuration, const char* pszText)
{
    const size_t len = strnlen(pszText, kMaxCueText);
    memcpy(TextRoom(len), pszText, len);
    AppendCueInRoom(nIndex, lStart, lDuration, len);
}

char* CCueList::TextRoom(size_t nMaxLen)
{
    if (m_nTextLeft < nMaxLen + 1) Reserve(0, std::max({m_nLastArea * 2, nMaxLen + 1, kFirstText}));
    return m_pTextRoom;
}

void CCueList::AppendCueInRoom(int32_t nIndex, int32_t lStart, int32_t lDuration, size_t nLen)
{
    m_pTextRoom[nLen] = 0;
    AppendCueAt(nIndex, lStart, lDuration, m_pTextRoom);
    m_pTextRoom += nLen + 1;
    m_nTextLeft -= nLen + 1;
}

void CCueList::AppendCueAt(int32_t nIndex, int32_t lStart, int32_t lDuration, const char* pszText)
{
    if (!m_built.empty()) RoomForOne(m_built);
    RoomForOne(m_entries);
    RoomForOne(m_starts);
    m_entries.push_back({lDuration, nIndex, pszText});
    m_starts.push_back(lStart);
    if (!m_built.empty()) m_built.push_back(nullptr);
}

void CCueList::AppendParsedLists(CCueList* const* others, size_t n)
{
    const size_t base = Size();
    std::vector<size_t> at(n);
    size_t total = base, areas = m_textAreas.size(), kept = m_keptTexts.size();
    for (size_t k = 0; k < n; ++k) {
        at[k] = total;
        total += others[k]->Size();
        areas += others[k]->m_textAreas.size();
        kept += others[k]->m_keptTexts.size();
    }
    // Everything that may fail to get memory comes first, so that a list
    // that fails is left as it was.
    m_textAreas.reserve(areas);
    m_keptTexts.reserve(kept);
    if (!m_built.empty()) m_built.reserve(total);
    m_starts.reserve(total);
    m_entries.reserve(total);
    m_starts.resize(total);
    m_entries.resize(total);
    if (!m_built.empty()) m_built.resize(total, nullptr);
    auto copy = [&](size_t k) {
        const CCueList& other = *others[k];
        std::copy(other.m_starts.begin(), other.m_starts.end(), m_starts.begin() + static_cast<ptrdiff_t>(at[k]));
        Entry* out = m_entries.data() + at[k];
        for (const Entry& e : other.m_entries)
            *out++ = {e.lDuration, static_cast<int32_t>(at[k] + static_cast<size_t>(e.nIndex)), e.pszText};
    };
    sc::CHelperThreads::ShareOut(n, total - base >= kCopyAside ? sc::CHelperThreads::HelpersFor(n) : 0, copy);
    for (size_t k = 0; k < n; ++k) {
        CCueList& other = *others[k];
        for (auto& area : other.m_textAreas) m_textAreas.push_back(std::move(area));
        for (auto& text : other.m_keptTexts) m_keptTexts.push_back(std::move(text));
        other.m_textAreas.clear();
        other.m_keptTexts.clear();
        other.Clear();
    }
}

stSubTitle* CCueList::At(size_t i) const
{
    if (m_built.empty()) m_built.assign(Size(), nullptr);
    stSubTitle*& record = m_built[i];
    if (record != nullptr) return record;
    stSubTitle* built = NewRecord();
    const Entry& entry = m_entries[i];
    memset(built, 0, offsetof(stSubTitle, szText));
    built->nIndex = entry.nIndex;
    built->lStart = m_starts[i];
    built->lDuration = entry.lDuration;
    const char* text = entry.pszText;
    const size_t len = strlen(text);
    memcpy(built->szText, text, len);
    memset(built->szText + len, 0, sizeof(built->szText) - len);
    record = built;
    return record;
}

void CCueList::SetDurationAt(size_t i, int32_t lDuration)
{
    m_entries[i].lDuration = lDuration;
    if (!m_built.empty() && m_built[i] != nullptr) m_built[i]->lDuration = lDuration;
}

void CCueList::SetTimesAt(size_t i, int32_t lStart, int32_t lDuration)
{
    SetDurationAt(i, lDuration);
    m_starts[i] = lStart;
    if (!m_built.empty() && m_built[i] != nullptr) m_built[i]->lStart = lStart;
}

int32_t CCueList::DurationAt(size_t i) const
{
    const stSubTitle* record = Built(i);
    return record != nullptr ? record->lDuration : m_entries[i].lDuration;
}

const char* CCueList::TextAt(size_t i) const
{
    const stSubTitle* record = Built(i);
    return record != nullptr ? record->szText : m_entries[i].pszText;
}

std::vector<uint32_t> CCueList::StartOrder(const int32_t* starts, size_t n)
{
    // Three stable counting passes over eleven bits each of the start, its
    // sign bit flipped so that negative starts come first: each pass keeps
    // the order of the one before among equal digits, so equal starts stay
    // in list order. A list holds fewer than 2^31 cues.
    constexpr unsigned kBits = 11;
    constexpr size_t kBuckets = size_t{1} << kBits;
    // Each item is the key above its position, so that a pass reads its
    // items in a row.
    std::vector<uint64_t> items(n), other(n);
    for (size_t i = 0; i < n; ++i) items[i] = uint64_t{static_cast<uint32_t>(starts[i]) ^ 0x80000000u} << 32 | i;
    std::vector<size_t> counts(kBuckets);
    for (unsigned shift = 32; shift < 64; shift += kBits) {
        std::fill(counts.begin(), counts.end(), 0);
        for (uint64_t item : items) ++counts[(item >> shift) & (kBuckets - 1)];
        size_t sum = 0;
        for (size_t& c : counts) {
            const size_t here = c;
            c = sum;
            sum += here;
        }
        for (uint64_t item : items) other[counts[(item >> shift) & (kBuckets - 1)]++] = item;
        items.swap(other);
    }
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(items[i]);
    return order;
}

std::vector<uint32_t> CCueList::StartOrderPlain(const int32_t* starts, size_t n)
{
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return starts[a] < starts[b]; });
    return order;
}

bool CCueList::MoveLateCuesBack()
{
    const size_t n = Size();
    const bool bBuilt = !m_built.empty();
    size_t budget = n;
    for (size_t i = 1; i < n; ++i) {
        const int32_t start = m_starts[i];
        if (start >= m_starts[i - 1]) continue;
        // Back past every greater start, and no equal one: equal starts
        // stay in list order.
        size_t j = i - 1;
        while (j > 0 && m_starts[j - 1] > start) --j;
        const size_t moved = i - j;
        if (moved > budget) return false;
        budget -= moved;
        const Entry entry = m_entries[i];
        memmove(&m_starts[j + 1], &m_starts[j], moved * sizeof(m_starts[0]));
        memmove(&m_entries[j + 1], &m_entries[j], moved * sizeof(m_entries[0]));
        m_starts[j] = start;
        m_entries[j] = entry;
        if (bBuilt) {
            stSubTitle* const built = m_built[i];
            memmove(&m_built[j + 1], &m_built[j], moved * sizeof(m_built[0]));
            m_built[j] = built;
        }
    }
    return true;
}

void CCueList::SortByStart()
{
    if (std::is_sorted(m_starts.begin(), m_starts.end())) return;
    // Most lists out of order hold a few cues written a little late; past
    // a move per cue the radix order takes over from where the moves left
    // the list, whose equal starts are still in list order.
    if (MoveLateCuesBack()) return;
    // Position i takes what stood at order[i]. The arrays are laid out in
    // that order where they are, a cycle of the order at a time (a position
    // done points to itself), so that a long list takes no memory for the
    // copies.
    std::vector<uint32_t> order = StartOrder(m_starts.data(), m_starts.size());
    const bool bBuilt = !m_built.empty();
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] == i) continue;
        const Entry entry = m_entries[i];
        const int32_t start = m_starts[i];
        stSubTitle* const built = bBuilt ? m_built[i] : nullptr;
        size_t j = i;
        for (;;) {
            const size_t k = order[j];
            order[j] = static_cast<uint32_t>(j);
            if (k == i) break;
            m_entries[j] = m_entries[k];
            m_starts[j] = m_starts[k];
            if (bBuilt) m_built[j] = m_built[k];
            j = k;
        }
        m_entries[j] = entry;
        m_starts[j] = start;
        if (bBuilt) m_built[j] = built;
    }
}

size_t CCueList::LowerBound(long lTime) const
{
    auto it =
        std::lower_bound(m_starts.begin(), m_starts.end(), lTime, [](int32_t start, long t) { return start < t; });
    return static_cast<size_t>(it - m_starts.begin());
}

size_t CCueList::UpperBound(long lTime) const
{
    auto it =
        std::upper_bound(m_starts.begin(), m_starts.end(), lTime, [](long t, int32_t start) { return t < start; });
    return static_cast<size_t>(it - m_starts.begin());
}

size_t CCueList::LowerBoundNear(long lTime, size_t nHint) const
{
    const size_t count = m_starts.size();
    for (size_t pos : {nHint, nHint - 1}) {
        if (pos >= count) continue;  // also nHint - 1 of a hint of 0
        if (m_starts[pos] >= lTime && (pos == 0 || m_starts[pos - 1] < lTime)) return pos;
    }
    return LowerBound(lTime);
}
