// The live converter's cue cache: every converted event in conversion order,
// with its times and its text, in compact entries rather than one cue record
// of fixed size per event.
#ifndef LIVECUECACHE_H
#define LIVECUECACHE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CLiveCueCache {
public:
    struct Entry {
        int32_t nIndex;
        int32_t lStart;     // ms
        int32_t lDuration;  // ms
        // Cut as a cue record's text is; stays where it is, unchanged, for
        // the life of the cache.
        const char* szText;
    };

    CLiveCueCache() = default;
    CLiveCueCache(const CLiveCueCache&) = delete;
    CLiveCueCache& operator=(const CLiveCueCache&) = delete;

    void Append(int32_t nIndex, int32_t lStart, int32_t lDuration, const char* pszText);

    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const Entry& operator[](size_t i) const { return m_entries[i]; }

    // The bytes the cache has allocated for its entries and their text.
    size_t MemoryBytes() const;

private:
    // Text goes into large blocks that never move, so a text handed out
    // stays valid while later events are appended.
    static constexpr size_t kBlockBytes = 64 * 1024;

    std::vector<Entry> m_entries;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_nBlockUsed = kBlockBytes;
};

#endif
