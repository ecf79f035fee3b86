#include "ConversionBlocks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "HelperThreads.h"
#include "OverrideTags.h"
#include "SubRipText.h"
#include "SubtitleTime.h"
#include "WebVttAsSubRip.h"
#include "WebVttText.h"
#include "jdef.h"

namespace {

std::atomic<size_t> g_nCuesPerRange{4096};

// An area that grows as it is written: room is asked for, written in
// place and then counted as used. A range's blocks are formatted into one
// as they would be into the output's buffer, and a block's texts are
// gathered in another. Each has a cache line of its own: the threads that
// fill areas side by side would otherwise pass the line between them at
// every block.
class alignas(64) CGrowingArea {
public:
    char* Room(size_t n)
    {
        if (n > m_nCap - m_nLen) {
            const size_t nCap = std::max(2 * m_nCap, m_nLen + n);
            std::unique_ptr<char[]> area(new char[nCap]);
            if (m_nLen > 0) memcpy(area.get(), m_area.get(), m_nLen);
            m_area = std::move(area);
            m_nCap = nCap;
        }
        return m_area.get() + m_nLen;
    }
    void Used(size_t n) { m_nLen += n; }
    void Clear() { m_nLen = 0; }
    const char* Data() const { return m_area.get(); }
    size_t Length() const { return m_nLen; }

private:
    std::unique_ptr<char[]> m_area;
    size_t m_nCap = 0;
    size_t m_nLen = 0;
};

// The converted texts of a block's cues. A text that the conversion gives
// back as it is (one that fits and holds no "{" and no backslash, so no
// block and no line-break mark) is used where it lies; any other is
// converted, terminated, into an area that grows to the largest block and
// serves every block.
class CBlockText {
public:
    void Clear()
    {
        m_area.Clear();
        m_texts.clear();
        m_nLength = 0;
    }
    // The conversion writes at most a cue text and its terminator.
    void Add(const char* pszCue)
    {
        // One pass finds the first "{" or backslash, or else the end.
        const size_t n = strcspn(pszCue, "{\\");
        if (pszCue[n] == 0 && n < kMaxCueText) {
            m_texts.push_back({pszCue, 0, n});
        } else {
            const size_t at = m_area.Length();
            char* p = m_area.Room(kMaxCueText);
            const std::string_view cue(pszCue, n + strlen(pszCue + n));
            const size_t len = ConvertOverrideTagsLength(cue, p, static_cast<int>(kMaxCueText));
            m_area.Used(len + 1);
            m_texts.push_back({nullptr, at, len});
        }
        m_nLength += m_texts.back().nLen + 1;
    }
    size_t Count() const { return m_texts.size(); }
    // Terminated.
    const char* Text(size_t k) const
    {
        return m_texts[k].pAsIs != nullptr ? m_texts[k].pAsIs : m_area.Data() + m_texts[k].nAt;
    }
    // Without its terminator.
    size_t TextLength(size_t k) const { return m_texts[k].nLen; }
    // All texts with their terminators.
    size_t Length() const { return m_nLength; }

private:
    struct SText {
        const char* pAsIs;  // the cue's own text; null: converted, at nAt in the area
        size_t nAt;
        size_t nLen;
    };
    CGrowingArea m_area;
    std::vector<SText> m_texts;
    size_t m_nLength = 0;
};

// The blocks of cues that share a start: cues with the same end share one
// (bilingual lines stay together), and each other end has a block of its
// own, so that every cue is shown for its own time. The blocks come in the
// order of their first cues.
class CBlocksOfOneStart {
public:
    // The cues [from, to) of the list, all with one start.
    void Find(const CCueList& cues, size_t from, size_t to)
    {
        const long start = cues.StartAt(from);
        m_nFrom = from;
        m_nTo = to;
        m_lOneEnd = EndAfterStart(start, start + cues.DurationAt(from));
        size_t i = from + 1;
        while (i < to && EndAfterStart(start, start + cues.DurationAt(i)) == m_lOneEnd) ++i;
        // Mostly a start has one cue, or cues that all end together.
        m_bOneEnd = i == to;
        if (m_bOneEnd) return;
        m_byEnd.clear();
        m_blocks.clear();
        for (size_t k = from; k < to; ++k)
            m_byEnd.push_back({EndAfterStart(start, start + cues.DurationAt(k)), k});
        // The cues by end, in list order within each end.
        std::sort(m_byEnd.begin(), m_byEnd.end(), [](const SCue& a, const SCue& b) {
            return a.lEnd != b.lEnd ? a.lEnd < b.lEnd : a.nCue < b.nCue;
        });
        for (size_t k = 0; k < m_byEnd.size(); ++k)
            if (k == 0 || m_byEnd[k].lEnd != m_byEnd[k - 1].lEnd)
                m_blocks.push_back({k, 1});
            else
                ++m_blocks.back().nCount;
        std::sort(m_blocks.begin(), m_blocks.end(), [&](const SBlock& a, const SBlock& b) {
            return m_byEnd[a.nFirst].nCue < m_byEnd[b.nFirst].nCue;
        });
    }
    size_t Count() const { return m_bOneEnd ? 1 : m_blocks.size(); }
    long EndOf(size_t k) const { return m_bOneEnd ? m_lOneEnd : m_byEnd[m_blocks[k].nFirst].lEnd; }
    size_t CuesOf(size_t k) const { return m_bOneEnd ? m_nTo - m_nFrom : m_blocks[k].nCount; }
    // The jth cue of block k.
    size_t CueOf(size_t k, size_t j) const
    {
        return m_bOneEnd ? m_nFrom + j : m_byEnd[m_blocks[k].nFirst + j].nCue;
    }

private:
    struct SCue {
        long lEnd;
        size_t nCue;
    };
    struct SBlock {
        size_t nFirst;  // in m_byEnd
        size_t nCount;
    };
    size_t m_nFrom = 0;
    size_t m_nTo = 0;
    bool m_bOneEnd = true;
    long m_lOneEnd = 0;
    std::vector<SCue> m_byEnd;
    std::vector<SBlock> m_blocks;
};

// End of the cues from pos on that start with the cue at pos, within to.
size_t SameStartEnd(const CCueList& cues, size_t pos, size_t to)
{
    const long start = cues.StartAt(pos);
    size_t end = pos + 1;
    while (end < to && cues.StartAt(end) == start) ++end;
    return end;
}

// Cues [from, to) of the list, whole blocks, the first one numbered nFirstBlock.
struct SRange {
    size_t from;
    size_t to;
    int nFirstBlock;
};

// Formats the range's blocks into out; false once out fails.
template <class Sink>
bool FormatBlocks(Sink& out, const CCueList& cues, const SRange& range, bool bWebVtt, char cSep,
                  bool bWebVttSource)
{
    // A block's texts are gathered whole, so that no empty line, where two
    // cues' texts meet or inside one, is written: it would end the block.
    CBlockText blockText;
    CBlocksOfOneStart blocks;
    int block = range.nFirstBlock;
    for (size_t pos = range.from; pos < range.to;) {
        const long start = cues.StartAt(pos);
        const size_t next = SameStartEnd(cues, pos, range.to);
        blocks.Find(cues, pos, next);
        for (size_t k = 0; k < blocks.Count(); ++k, ++block) {
            // The blank line before the block and its header.
            char* header = out.Room(2 + kCueHeaderArea);
            if (header == nullptr) return false;
            size_t nHeader = 0;
            if (bWebVtt || block > 1) {
                header[nHeader++] = '\n';
                header[nHeader++] = '\n';
            }
            nHeader += FormatCueHeader(header + nHeader, kCueHeaderArea, block, start, blocks.EndOf(k), cSep);
            out.Used(nHeader);

            blockText.Clear();
            for (size_t j = 0; j < blocks.CuesOf(k); ++j) blockText.Add(cues.TextAt(blocks.CueOf(k, j)));
            // The text, safe for a WebVTT parser or as SubRip text, without
            // its empty lines; room for it whole: neither pass ever cuts it.
            const size_t nRoom =
                bWebVtt ? WebVttSafeCapacity(blockText.Length()) : SubRipSafeCapacity(blockText.Length() + 1);
            char* dst = out.Room(nRoom);
            if (dst == nullptr) return false;
            CCueTextWriter text(dst, nRoom, bWebVtt);
            for (size_t j = 0; j < blockText.Count(); ++j) text.Add(blockText.Text(j), blockText.TextLength(j));
            size_t nText = text.Length();
            if (!bWebVtt) {
                // WebVTT's own markup means nothing to SubRip readers.
                if (bWebVttSource) nText = sc::WebVttAsSubRip(dst, nText);
                nText = MarkSubRipTimeLines(dst, nText, nRoom);
            }
            out.Used(nText);
        }
        pos = next;
    }
    return true;
}

// The list's blocks cut into ranges of about nCues cues each; a range ends
// only where a block ends. The ranges' blocks are counted side by side
// (nFirstBlock holds a range's count until the ranges are numbered in turn).
std::vector<SRange> CutIntoRanges(const CCueList& cues, size_t nCues)
{
    std::vector<SRange> ranges;
    const size_t count = cues.Size();
    for (size_t pos = cues.LowerBound(0); pos < count;) {
        SRange range{pos, std::min(count, pos + nCues), 0};
        while (range.to < count && cues.StartAt(range.to) == cues.StartAt(range.to - 1)) ++range.to;
        ranges.push_back(range);
        pos = range.to;
    }
    std::vector<std::exception_ptr> failures(ranges.size());
    auto countBlocks = [&](size_t r) {
        try {
            CBlocksOfOneStart blocks;
            int n = 0;
            for (size_t i = ranges[r].from; i < ranges[r].to;) {
                const size_t end = SameStartEnd(cues, i, ranges[r].to);
                blocks.Find(cues, i, end);
                n += static_cast<int>(blocks.Count());
                i = end;
            }
            ranges[r].nFirstBlock = n;
        } catch (...) {
            failures[r] = std::current_exception();
        }
    };
    sc::CHelperThreads::ShareOut(ranges.size(), sc::CHelperThreads::HelpersFor(ranges.size()), countBlocks);
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    int block = 1;
    for (SRange& range : ranges) {
        const int n = range.nFirstBlock;
        range.nFirstBlock = block;
        block += n;
    }
    return ranges;
}

// Ranges are taken in order by whichever thread is free, the writing one
// included while the range it is to write next is not ready; a range's
// area is used again once the range it held is written.
class CRangeWork {
public:
    CRangeWork(const CCueList& cues, const std::vector<SRange>& ranges, size_t nAreas, bool bWebVtt, char cSep,
               bool bWebVttSource)
        : m_cues(cues), m_ranges(ranges), m_areas(nAreas), m_done(ranges.size(), false), m_bWebVtt(bWebVtt),
          m_cSep(cSep), m_bWebVttSource(bWebVttSource)
    {
    }

    // A formatting thread: takes ranges until none are left or the work stops.
    void Format()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_bStopped || m_nNext >= m_ranges.size() || CanTake(); });
            if (m_bStopped || m_nNext >= m_ranges.size()) return;
            FormatNext(lock);
        }
    }

    // The writing thread: every range in order; false once out failed.
    bool WriteAll(COutputFile& out)
    {
        for (size_t r = 0; r < m_ranges.size(); ++r) {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (!m_done[r] && !m_bStopped) {
                if (CanTake())
                    FormatNext(lock);
                else
                    m_changed.wait(lock);
            }
            if (m_failure) std::rethrow_exception(m_failure);
            lock.unlock();
            CGrowingArea& area = m_areas[r % m_areas.size()];
            const bool bWritten = out.Write(area.Data(), area.Length());
            lock.lock();
            ++m_nWritten;
            if (!bWritten) m_bStopped = true;
            m_changed.notify_all();
            if (!bWritten) return false;
        }
        return true;
    }

    // No range is begun after this; the ones under way end.
    void Stop()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopped = true;
        m_changed.notify_all();
    }

private:
    bool CanTake() const { return m_nNext < m_ranges.size() && m_nNext < m_nWritten + m_areas.size(); }

    // Formats the next range with the lock released while it works.
    void FormatNext(std::unique_lock<std::mutex>& lock)
    {
        const size_t r = m_nNext++;
        lock.unlock();
        std::exception_ptr failure;
        try {
            CGrowingArea& area = m_areas[r % m_areas.size()];
            area.Clear();
            FormatBlocks(area, m_cues, m_ranges[r], m_bWebVtt, m_cSep, m_bWebVttSource);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        m_done[r] = true;
        if (failure && !m_failure) {
            m_failure = failure;
            m_bStopped = true;
        }
        m_changed.notify_all();
    }

    const CCueList& m_cues;
    const std::vector<SRange>& m_ranges;
    std::vector<CGrowingArea> m_areas;
    std::vector<bool> m_done;
    const bool m_bWebVtt;
    const char m_cSep;
    const bool m_bWebVttSource;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_nNext = 0;
    size_t m_nWritten = 0;
    bool m_bStopped = false;
    std::exception_ptr m_failure;
};

// Stops the work however the writing ends, before its threads are joined:
// a formatter waiting for an area to be written would wait for ever.
struct CWorkStopped {
    CRangeWork& work;
    ~CWorkStopped() { work.Stop(); }
};

}  // namespace

namespace sc {

size_t CuesPerRange() { return g_nCuesPerRange.load(std::memory_order_relaxed); }

void SetCuesPerRange(size_t n) { g_nCuesPerRange.store(n > 0 ? n : 1, std::memory_order_relaxed); }

bool WriteConversionBlocks(COutputFile& out, const CCueList& cues, bool bWebVtt, char cSep, bool bWebVttSource)
{
    const size_t nCues = CuesPerRange();
    if (CHelperThreads::HelpersFor(2) == 0 || cues.Size() < 2 * nCues)
        return FormatBlocks(out, cues, SRange{cues.LowerBound(0), cues.Size(), 1}, bWebVtt, cSep, bWebVttSource);

    const std::vector<SRange> ranges = CutIntoRanges(cues, nCues);
    const size_t helpers = CHelperThreads::HelpersFor(ranges.size());
    // Two areas per thread keep every thread busy while the writing one
    // writes.
    CRangeWork work(cues, ranges, 2 * (helpers + 1), bWebVtt, cSep, bWebVttSource);
    CHelperThreads formatters;
    CWorkStopped stopped{work};
    // The writing thread formats whatever the threads that started leave.
    formatters.Start(helpers, [&work] { work.Format(); });
    return work.WriteAll(out);
}

}  // namespace sc
