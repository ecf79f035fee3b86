// The sorted cue list of a text file. A parsed cue is kept compact: its
// times, its file-order number and its text, either where the parse left it
// in the loaded text (which the list then keeps) or in text areas of the
// list's own that never move. The 1068-byte
// record a host is handed is built the first time it is asked for, into
// chunks that never move, so it keeps its address (and whatever the host
// wrote into it) until the list is cleared. Records stored whole stay
// records. Sorting moves only the compact entries; lookups are binary
// searches over an array of start times.
#ifndef CUELIST_H
#define CUELIST_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "jdef.h"

namespace sc {
class CLargeBuffer;
}

class CCueList {
public:
    CCueList() = default;
    CCueList(const CCueList&) = delete;
    CCueList& operator=(const CCueList&) = delete;

    void Clear();
    // Room for about nCues cues and nTextBytes of their text in the list's
    // own area, so that a long file fills its areas without growing them.
    void Reserve(size_t nCues, size_t nTextBytes);
    // Room enough for the cues of nTextBytes of text: more than a text of
    // the shortest cues that files write holds. Pages never written cost
    // nothing, so the guess is generous.
    static size_t CuesFor(size_t nTextBytes) { return nTextBytes / kLeastCueBytes + 1; }
    // Keeps a loaded text until the list is cleared, so that cues can keep
    // their texts where they lie in it (AppendCueAt). A list that cannot
    // keep it is cleared: no cue may outlive its text.
    void KeepText(sc::CLargeBuffer&& text);
    void KeepText(std::unique_ptr<char[]>&& text);
    // Stores a copy of the whole record at the end of the list.
    void Append(const stSubTitle& cue);
    // Stores a parsed cue at the end of the list: its record, when built,
    // holds these fields and the text (kept as cue text is), all else 0.
    void AppendCue(int32_t nIndex, int32_t lStart, int32_t lDuration, const char* pszText);
    // The same in two steps, so that a parser writes a cue's text where it
    // is kept instead of into a buffer of its own: TextRoom gives room for
    // nMaxLen bytes and a terminator; AppendCueInRoom then stores the cue
    // whose text is the first nLen (at most nMaxLen) bytes written there.
    // Nothing is stored until then, so a cue the parser drops costs nothing.
    char* TextRoom(size_t nMaxLen);
    void AppendCueInRoom(int32_t nIndex, int32_t lStart, int32_t lDuration, size_t nLen);
    // Stores a parsed cue whose terminated text lies at pszText in a text
    // the list keeps (or will keep before the text is freed).
    void AppendCueAt(int32_t nIndex, int32_t lStart, int32_t lDuration, const char* pszText);
    // Moves the cues of the n lists, all of them parsed cues, to the end of
    // this list in their order, their file-order numbers counted on from
    // the cues before them; their texts stay where they are, in areas and
    // texts this list now keeps; the lists are left empty. A long list's
    // cues are copied side by side, each list's by a thread of its own.
    void AppendParsedLists(CCueList* const* others, size_t n);
    // Sets the duration, or both times, of position i (and of its record,
    // if built). A new start may leave the list out of order: sort it then.
    void SetDurationAt(size_t i, int32_t lDuration);
    void SetTimesAt(size_t i, int32_t lStart, int32_t lDuration);
    size_t Size() const { return m_starts.size(); }
    // The record of position i, built on the first call.
    stSubTitle* At(size_t i) const;
    int32_t StartAt(size_t i) const { return m_starts[i]; }
    // Duration and text of position i, read from its record once there is
    // one, so that they are what a host handed that record would see.
    int32_t DurationAt(size_t i) const;
    const char* TextAt(size_t i) const;

    // Stable sort by ascending lStart; a list already in order is left alone.
    void SortByStart();
    // The positions of starts in a stable ascending order of their values:
    // by radix, and its plain twin by comparison, which tests compare.
    static std::vector<uint32_t> StartOrder(const int32_t* starts, size_t n);
    static std::vector<uint32_t> StartOrderPlain(const int32_t* starts, size_t n);
    // First position whose lStart is lTime or later / later than lTime.
    size_t LowerBound(long lTime) const;
    size_t UpperBound(long lTime) const;
    // LowerBound, looked for first at nHint and just before it: a player
    // asking at steadily later times mostly finds its answer there.
    size_t LowerBoundNear(long lTime, size_t nHint) const;

private:
    // Fewer bytes than a cue of almost any file takes with its times and
    // its line ends.
    static constexpr size_t kLeastCueBytes = 48;
    struct MemFree {
        void operator()(void* p) const;
    };
    struct Entry {
        int32_t lDuration;
        int32_t nIndex;
        const char* pszText;  // terminated; null for a record stored whole
    };
    // Grows the arrays without setting what they grow by: cues copied in
    // side by side set it, and the pages of a long list are touched first
    // by the threads that write them.
    template <class T>
    struct Unset : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = Unset<U>;
        };
        Unset() = default;
        template <class U>
        Unset(const Unset<U>&) noexcept
        {
        }
        template <class U, class... Args>
        void construct(U* p, Args&&... args)
        {
            if constexpr (sizeof...(Args) == 0)
                ::new (static_cast<void*>(p)) U;
            else
                ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };

    // Moves each cue that starts before the one ahead of it back to its
    // place, while no more cues are moved than the list holds; false when
    // the list needs more (it is then still in order of the cues moved).
    bool MoveLateCuesBack();
    stSubTitle* NewRecord() const;
    const stSubTitle* Built(size_t i) const { return m_built.empty() ? nullptr : m_built[i]; }

    std::vector<int32_t, Unset<int32_t>> m_starts;  // lStart of position i, side by side for the searches
    std::vector<Entry, Unset<Entry>> m_entries;
    // The list's own text areas, the last one written at m_pTextRoom with
    // m_nTextLeft bytes left, and the loaded texts it keeps.
    std::vector<std::unique_ptr<char, MemFree>> m_textAreas;
    char* m_pTextRoom = nullptr;
    size_t m_nTextLeft = 0;
    size_t m_nLastArea = 0;
    std::vector<std::shared_ptr<const void>> m_keptTexts;
    // The record of position i once there is one; empty while no record
    // has been built or stored.
    mutable std::vector<stSubTitle*> m_built;
    // Records live in chunks that are never reallocated; chunk sizes grow so
    // that a short list does not pay for a long one.
    mutable std::vector<std::unique_ptr<stSubTitle, MemFree>> m_chunks;
    mutable size_t m_nChunkCap = 0;   // capacity of the last chunk
    mutable size_t m_nChunkUsed = 0;  // records used in the last chunk
};

#endif
