// How the live converter gathers its cues into the WebVTT documents the host
// gets: events are gathered until a batch would grow past its bound, only the
// last event of a packet may close a batch, and a batch that opens with an
// event continuing an earlier cue gets that cue's header again, or a reader
// would see text without a cue. No thread and no media: the worker feeds it.
#ifndef LIVEBATCH_H
#define LIVEBATCH_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sc {
class CFixedArea;
}

// The header of a cue that an event continues.
struct SLiveCueHeader {
    int32_t nNumber;
    int32_t lStart;
    int32_t lEnd;
};

class CLiveBatch {
public:
    // Each area holds at most one byte less.
    static constexpr size_t kArea = 65536;
    // A batch is handed over before it would reach this many bytes: about
    // 8 KB of cue text per callback keeps the calls few, and hosts have
    // always seen their batches end at 8096 bytes at most (but for a single
    // larger event).
    static constexpr size_t kBound = 8097;

    CLiveBatch();

    // Takes one converted event (its cue text as appended, from its "\n\n"
    // or its continuing line). pContinued names the header of the cue it
    // continues, null for an event with a header of its own. Returns the
    // document to hand over now, or null; it stays valid until the next call.
    const char* Add(std::string_view event, bool bLastOfPacket, const SLiveCueHeader* pContinued);
    // The stream has ended: the gathered events as a document, or null when
    // there are none.
    const char* Flush();
    // A text as a document of its own ("WEBVTT" and an empty line first).
    const char* Document(std::string_view text);

    size_t Length() const { return m_nBatch; }

private:
    // Appends the event as the start of a batch to out.
    void AppendStart(sc::CFixedArea& out, std::string_view event, const SLiveCueHeader* pContinued) const;

    char m_szBatch[kArea];  // events gathered since the last document
    size_t m_nBatch = 0;
    char m_szDocument[kArea];  // what the host gets
};

#endif
