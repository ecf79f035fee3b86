// Parsing a loaded text with its format's reader: a cue at a time, and a
// long text in parts side by side where its format allows a cut; then the
// cues sorted by start and the format's finish done on them.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "DeferredLines.h"
#include "DemuxCustom.h"
#include "HelperThreads.h"
#include "OpenOptions.h"
#include "TextFormat.h"
#include "TextLines.h"
#include "TextParts.h"

using namespace sc;

namespace {

// Tells the caller of each cue and each run of lines that gave none, with
// its lines counted from the start of the text.
class CParseNotes {
public:
    CParseNotes(const SOpenOptions& options, const char* pText)
        : m_pfn(options.pfnParseNote), m_pUser(options.pParseNoteUser), m_pAt(pText)
    {
    }

    // The block of text from b up to e gave the cue of number nIndex, or
    // none (nNoCue, a reader's bIgnore).
    void Block(const char* b, const char* e, int32_t nIndex, int32_t nNoCue, bool bEndMended)
    {
        stJSTParseNote note;
        note.nFlags = nNoCue == 0 && bEndMended ? eJSTParseNoteEndNotAfterStart : 0;
        note.nReserved = 0;
        note.nKind = nNoCue == 0                            ? eJSTParseNoteCue
                     : nNoCue == SParsedCue::kNoCueOfFormat ? eJSTParseNoteIgnored
                                                            : eJSTParseNoteSkipped;
        note.nIndex = nNoCue == 0 ? nIndex : -1;
        note.nLine = LineOf(b);
        // The block's last line: the one its last byte that is no line end lies on.
        const char* last = e;
        while (last > b && (last[-1] == '\n' || last[-1] == '\r' || last[-1] == ' ' || last[-1] == '\t')) --last;
        note.nLastLine = last > b ? LineOf(last - 1) : note.nLine;
        m_pfn(&note, m_pUser);
    }

private:
    // Lines are counted forward only, as the parse moves on.
    int64_t LineOf(const char* p)
    {
        for (; m_pAt < p; ++m_pAt)
            if (*m_pAt == '\n') ++m_nLine;
        return m_nLine;
    }

    JSTParseNoteCallBack m_pfn;
    void* m_pUser;
    const char* m_pAt;
    int64_t m_nLine = 1;
};

// The parse of the cues whose reading starts before end, into list, from
// the reader state given (updated to where the parse stops); where the
// next cue would start, or null where the parse stops. With bInPlace, the
// text is read once and never again: a cue's text is then kept where its
// block began, over the block's own bytes (a text is almost always
// shorter than its block with its time line), which gives a long file's
// texts no memory of their own; the list must keep the text then.
char* ParseRange(CCueList& list, char* from, const char* end, BlockReader reader, uint32_t& state,
                 const SOpenOptions& options, bool bInPlace, CParseNotes* pNotes = nullptr)
{
    // One cue, set up once: what a reader does not set carries over. Its
    // text is written into a room of its own, or straight into the list's
    // text area where it is kept only when the cue is stored.
    SParsedCue cue;
    cue.dFrameRate = options.dFrameRate;
    cue.nReaderState = state;
    std::unique_ptr<char[]> room(bInPlace ? new char[SParsedCue::kTextRoom] : nullptr);
    char* p = SkipBlank(from);
    while (p < end && *p != 0) {
        cue.pszText = bInPlace ? room.get() : list.TextRoom(SParsedCue::kTextRoom - 1);
        const size_t used = reader(p, cue);
        if (used == 0) break;
        if (pNotes != nullptr)
            pNotes->Block(p, p + used, static_cast<int32_t>(list.Size()), cue.bIgnore, cue.bEndMended);
        const int32_t index = static_cast<int32_t>(list.Size());
        if (cue.bIgnore != 0) {
        } else if (!bInPlace) {
            list.AppendCueInRoom(index, cue.lStart, cue.lDuration, cue.nTextLen);
        } else if (cue.nTextLen < used) {
            memcpy(p, room.get(), cue.nTextLen);
            p[cue.nTextLen] = 0;
            list.AppendCueAt(index, cue.lStart, cue.lDuration, p);
        } else {
            memcpy(list.TextRoom(cue.nTextLen), room.get(), cue.nTextLen);
            list.AppendCueInRoom(index, cue.lStart, cue.lDuration, cue.nTextLen);
        }
        p = SkipBlank(p + used);
    }
    state = cue.nReaderState;
    return p < end && *p != 0 ? nullptr : p;
}

// The reader state after the text's first cue (an ASS script's Format line
// comes first in its section): the state the parts after the first start
// from. What the reader prints here is dropped: the first part prints it.
uint32_t StateAfterFirstCue(char* text, BlockReader reader)
{
    char room[SParsedCue::kTextRoom];
    SParsedCue cue;
    cue.pszText = room;
    char* p = SkipBlank(text);
    if (*p == 0) return 0;
    CDeferredLines dropped;
    reader(p, cue);
    return cue.nReaderState;
}

// The parts are read side by side into lists of their own (the first into
// the cue list itself), what each prints kept until all are read. False,
// with the cue list empty, when the parts do not give the whole text's
// cues or a part could not get its memory: the text is then read whole.
// The parts after the first start from the reader state the first cue
// leaves; each part but the last must end in that state, or the parts
// could have read their cues otherwise than the whole parse does.
bool ParseInParts(CCueList& cues, char* text, size_t len, const std::vector<size_t>& starts, BlockReader reader,
                  const SOpenOptions& options)
{
    const size_t n = starts.size();
    // Each part's list on cache lines of its own: its threads write their
    // lists' ends at every cue.
    struct alignas(64) SPartList {
        CCueList list;
    };
    std::vector<SPartList> lists(n - 1);
    std::vector<std::string> printed(n);
    std::vector<char*> stops(n, nullptr);
    const uint32_t partState = StateAfterFirstCue(text + starts[0], reader);
    std::vector<uint32_t> states(n, partState);
    states[0] = 0;
    std::vector<std::exception_ptr> failures(n);
    std::atomic<bool> outOfMemory{false};
    auto readPart = [&](size_t k) {
        try {
            CDeferredLines kept;
            CCueList& list = k == 0 ? cues : lists[k - 1].list;
            const size_t from = starts[k];
            const size_t to = k + 1 < n ? starts[k + 1] : len;
            // The first part's list is the cue list, which has room
            // for the whole text's cues already; every list's arrays
            // would otherwise be copied as they grow, each copy's old
            // pages unmapped on every processor.
            list.Reserve(k == 0 ? 0 : CCueList::CuesFor(to - from), to - from + 1);
            stops[k] = ParseRange(list, text + from, text + to, reader, states[k], options, false);
            printed[k] = kept.Take();
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    CHelperThreads::ShareOut(n, n - 1, readPart);
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    // Each part must end just where the next one starts, and the last at
    // the end of the text.
    bool whole = !outOfMemory;
    for (size_t k = 0; k < n && whole; ++k)
        whole = stops[k] == text + (k + 1 < n ? starts[k + 1] : len) && (k + 1 == n || states[k] == partState);
    if (!whole) {
        cues.Clear();
        lists.clear();
        return false;
    }
    for (size_t k = 0; k < n; ++k) fwrite(printed[k].data(), 1, printed[k].size(), stdout);
    std::vector<CCueList*> others;
    for (SPartList& part : lists) others.push_back(&part.list);
    cues.AppendParsedLists(others.data(), others.size());
    return true;
}

// Parses the len bytes of text a cue at a time, a long text in parts side
// by side where its format can be cut. True when cues keep their texts in
// the text itself.
bool ParseBlocks(CCueList& cues, char* text, size_t len, const STextFormat& format, const SOpenOptions& options,
                 CParseNotes* pNotes)
{
    // A caller told of every block is told in the order of the text.
    const size_t parts = format.NextPartStart != nullptr && pNotes == nullptr ? PartsFor(len) : 1;
    if (parts > 1) {
        const std::vector<size_t> starts = FindPartStarts(text, len, format, parts);
        if (starts.size() > 1 && ParseInParts(cues, text, len, starts, format.ReadBlock, options)) return false;
    }
    // The parts keep their texts in areas of their own: the text must stay
    // whole for the parse of the whole text that follows parts that did not
    // give its cues. A caller told of every block is shown its lines.
    uint32_t state = 0;
    ParseRange(cues, text, text + len, format.ReadBlock, state, options, pNotes == nullptr, pNotes);
    return pNotes == nullptr;
}

}  // namespace

int CDemuxCustom::ParseText(char* text, size_t len, const SOpenOptions& options, bool* pbInPlace)
{
    *pbInPlace = false;
    const STextFormat* format = FindTextFormat(m_eFileType);
    if (format == nullptr || format->ReadBlock == nullptr) {
        printf("CDemuxCustom::OpenFile:eJSTErrUnSupport:%d\r\n", m_eFileType);
        return eJSTErrUnSupport;
    }
    char* body = text;
    if (format->FindBody != nullptr) {
        body = format->FindBody(text);
        if (body == nullptr) {
            printf("%s\r\n", format->pszNoBody);
            return eJSTErrFormat;
        }
    }
    std::unique_ptr<CParseNotes> notes;
    if (options.pfnParseNote != nullptr) notes.reset(new CParseNotes(options, text));
    *pbInPlace =
        ParseBlocks(m_listSubTitle, body, len - static_cast<size_t>(body - text), *format, options, notes.get());
    m_listSubTitle.SortByStart();
    if (format->Finish != nullptr) format->Finish(m_listSubTitle);
    printf("GetSubtitleByDirect:m_eFileType==%s(%d),SubTitle Count=%ld\r\n", format->pszCountName, m_eFileType,
           static_cast<long>(m_listSubTitle.Size()));
    return 0;
}
