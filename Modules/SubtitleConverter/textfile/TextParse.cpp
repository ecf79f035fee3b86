// Parsing a loaded text with its format's reader: a cue at a time, and a
// long text in parts side by side where its format allows a cut.
#include <atomic>
#include <cstdio>
#include <exception>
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

// The parse of the cues whose reading starts before end, into list; where
// the next one would start, or null where the parse stops.
char* ParseRange(CCueList& list, char* from, const char* end, BlockReader reader, const SOpenOptions& options,
                 bool bTextStart)
{
    // One cue, set up once: what a reader does not set carries over. Its
    // text is written into the list's text area and kept there only when
    // the cue is stored.
    SParsedCue cue;
    cue.dFrameRate = options.dFrameRate;
    cue.bFirstInText = bTextStart;
    char* p = SkipBlank(from);
    while (p < end && *p != 0) {
        cue.pszText = list.TextRoom(SParsedCue::kTextRoom - 1);
        const size_t used = reader(p, cue);
        cue.bFirstInText = false;
        if (used == 0) return nullptr;
        if (cue.bIgnore == 0)
            list.AppendCueInRoom(static_cast<int32_t>(list.Size()), cue.lStart, cue.lDuration, cue.nTextLen);
        p = SkipBlank(p + used);
    }
    return p;
}

// The parts are read side by side into lists of their own (the first into
// the cue list itself), what each prints kept until all are read. False,
// with the cue list empty, when the parts do not give the whole text's
// cues or a part could not get its memory: the text is then read whole.
bool ParseInParts(CCueList& cues, char* text, size_t len, const std::vector<size_t>& starts, BlockReader reader,
                  const SOpenOptions& options)
{
    const size_t n = starts.size();
    std::vector<CCueList> lists(n - 1);
    std::vector<std::string> printed(n);
    std::vector<char*> stops(n, nullptr);
    std::vector<std::exception_ptr> failures(n);
    std::atomic<bool> outOfMemory{false};
    std::atomic<size_t> next{0};
    auto readParts = [&] {
        for (size_t k = next++; k < n; k = next++) {
            try {
                CDeferredLines kept;
                CCueList& list = k == 0 ? cues : lists[k - 1];
                const size_t from = starts[k];
                const size_t to = k + 1 < n ? starts[k + 1] : len;
                if (k > 0) list.Reserve(0, to - from + 1);
                stops[k] = ParseRange(list, text + from, text + to, reader, options, k == 0);
                printed[k] = kept.Take();
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            } catch (...) {
                failures[k] = std::current_exception();
            }
        }
    };
    {
        CHelperThreads helpers;
        helpers.Start(n - 1, readParts);
        readParts();
    }
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    // Each part must end just where the next one starts, and the last at
    // the end of the text.
    bool whole = !outOfMemory;
    for (size_t k = 0; k < n && whole; ++k) whole = stops[k] == text + (k + 1 < n ? starts[k + 1] : len);
    if (!whole) {
        cues.Clear();
        lists.clear();
        cues.Reserve(0, len + 1);
        return false;
    }
    for (size_t k = 0; k < n; ++k) {
        fwrite(printed[k].data(), 1, printed[k].size(), stdout);
        if (k > 0) cues.AppendParsedList(lists[k - 1]);
    }
    return true;
}

// Parses the len bytes of text a cue at a time, a long text in parts side
// by side where its format can be cut.
void ParseBlocks(CCueList& cues, char* text, size_t len, const STextFormat& format, const SOpenOptions& options)
{
    const size_t parts = format.NextPartStart != nullptr ? PartsFor(len) : 1;
    if (parts > 1) {
        const std::vector<size_t> starts = FindPartStarts(text, len, format, parts);
        if (starts.size() > 1 && ParseInParts(cues, text, len, starts, format.ReadBlock, options)) return;
    }
    ParseRange(cues, text, text + len, format.ReadBlock, options, true);
}

}  // namespace

int CDemuxCustom::ParseText(char* text, size_t len, const SOpenOptions& options)
{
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
    ParseBlocks(m_listSubTitle, body, len - static_cast<size_t>(body - text), *format, options);
    if (format->Finish != nullptr) format->Finish(m_listSubTitle);
    printf("GetSubtitleByDirect:m_eFileType==%s(%d),SubTitle Count=%ld\r\n", format->pszCountName, m_eFileType,
           static_cast<long>(m_listSubTitle.Size()));
    return 0;
}
