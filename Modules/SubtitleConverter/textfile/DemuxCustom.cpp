#include "DemuxCustom.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "BoundedCopy.h"
#include "Charset.h"
#include "DeferredLines.h"
#include "TextConversion.h"
#include "TextParts.h"
#include "WholeFileRead.h"
#include "Wrap32.h"
#include "strconv.h"

using namespace sc;

namespace {

// Blank lines and stray white space between cues carry no cue.
char* SkipBlank(char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    return p;
}

// The line after the "[Events]" header, whether the file ends its lines
// with CR LF or with a bare LF; null when there is no such line.
char* FindEventsSection(char* text)
{
    static const char kHeader[] = "[Events]";
    const size_t headerLen = sizeof(kHeader) - 1;
    for (char* hit = strstr(text, kHeader); hit != nullptr; hit = strstr(hit + 1, kHeader)) {
        char* after = hit + headerLen;
        if (after[0] == '\r' && after[1] == '\n') return after + 2;
        if (after[0] == '\n') return after + 1;
    }
    return nullptr;
}


// Start minus the asked time; a time far outside the 32-bit range the
// library works in would overflow, so the distance saturates.
long Distance(int32_t lStart, long lTime)
{
    long delta = 0;
    if (__builtin_sub_overflow(static_cast<long>(lStart), lTime, &delta)) return lTime < 0 ? LONG_MAX : LONG_MIN;
    return delta;
}

// A cue a parser read: kept compact, its record built when handed out.
void AppendParsedCue(CCueList& list, const stSubTitle& cue)
{
    if (cue.bIgnore != 0) return;
    list.AppendCue(static_cast<int32_t>(list.Size()), cue.lStart, cue.lDuration, cue.szText);
}

// Joins the threads of a parse however it ends.
struct CJoinAll {
    std::vector<std::thread>& threads;
    ~CJoinAll()
    {
        for (std::thread& t : threads) t.join();
    }
};

}  // namespace

CDemuxCustom::CDemuxCustom() : m_itCursor(0), m_eFileType(0), m_lLastStart(0), m_bWrapped(false)
{
    m_nDemuxType = 2;
}

CDemuxCustom::~CDemuxCustom() { CDemuxCustom::CloseFile(); }

int CDemuxCustom::CloseFile()
{
    m_listSubTitle.Clear();
    m_itCursor = 0;
    m_eFileType = 0;
    m_lLastStart = 0;
    m_bWrapped = false;
    return CDemuxBase::CloseFile();
}

int CDemuxCustom::OpenFile(wchar_t* lpszFile, int)
{
    try {
        return LoadFile(lpszFile);
    } catch (const std::bad_alloc&) {
        // The cues loaded so far go too: a file is open whole or not at all.
        CloseFile();
        puts("CDemuxCustom::OpenFile:out of memory\r");
        return eJSTErrOpen;
    }
}

int CDemuxCustom::LoadFile(wchar_t* lpszFile)
{
    CloseFile();
    if (lpszFile == nullptr || lpszFile[0] == 0) {
        puts("CDemuxCustom::OpenFile:lpszFile IS NULL\r");
        return eJSTErrParam;
    }

    std::unique_ptr<char[]> path(new char[kWidePathArea]);
    WideToUtf8(lpszFile, path.get());
    // Only a regular file: a directory opens for reading on Linux but holds
    // no text, and a named pipe would block the open.
    CFile file(OpenRegularFile(path.get()));
    if (file.Get() == nullptr) {
        puts("CDemuxCustom::OpenFile:fopen err\r");
        return eJSTErrOpen;
    }
    fseek(file.Get(), 0, SEEK_END);
    const long fileLen = ftell(file.Get());
    if (fileLen < 1) {
        puts("CDemuxCustom::OpenFile:file's len is 0\r");
        return eJSTErrEmptyFile;
    }
    fseek(file.Get(), 0, SEEK_SET);
    // One byte more for a terminator: text already in the target set is
    // parsed where it was read. The file may have shrunk since its length
    // was taken: what was read is used.
    CLargeBuffer raw;
    CUtf8Scan utf8;
    const size_t len = ReadWholeFile(file.Get(), static_cast<size_t>(fileLen), raw, &utf8);
    file.Close();
    if (len < 1) {
        puts("CDemuxCustom::OpenFile:file's len is 0\r");
        return eJSTErrEmptyFile;
    }

    DetectTextCharset(raw.Get(), len, false, m_szCharset, &utf8);
    if (m_szCharset[0] == 0) CopyCharsetName(m_szCharset, m_szTagCharset);

    // A legacy label whose text does not convert is tried once more as the
    // wider set its real files are written in; the name kept (and logged
    // again) is the one the text was read with.
    std::unique_ptr<char[]> area;
    size_t outLeft = 0;
    size_t areaSize = 0;
    char* text = nullptr;
    for (bool bRetried = false;; bRetried = true) {
        printf("CDemuxCustom::OpenFile:charset=%s\r\n", m_szCharset);
        const long handle = m_hIconv.Open(m_szTagCharset, m_szCharset);
        printf("CDemuxCustom::OpenFile:iconv_open(%s,%s)->%ld\r\n", m_szTagCharset, m_szCharset, handle);
        text = ConvertWholeText(m_hIconv, m_szCharset, m_szTagCharset, raw.Get(), len, &area, &outLeft, &areaSize,
                                &utf8);
        const char* superset = text == nullptr && !bRetried ? SupersetCharset(m_szCharset) : nullptr;
        if (superset == nullptr) break;
        CopyCharsetName(m_szCharset, superset);
    }
    if (text == nullptr) {
        puts("CDemuxCustom::OpenFile:iconv:err\r");
        return eJSTErrIconv;
    }
    printf("CDemuxCustom::OpenFile:iconv:%zu->%zu\r\n", areaSize, outLeft);
    // A NUL byte would end the text there and silently lose every cue after
    // it; in UTF-8 it is never part of another character.
    const size_t textLen = DropNulBytes(text, areaSize - outLeft);
    text[textLen] = 0;
    if (area) raw.Reset();

    m_eFileType = DetectSubTitleBufType(text);
    // The cues' texts together are never much longer than the text they
    // are read from.
    m_listSubTitle.Reserve(0, areaSize - outLeft + 1);
    char* body = SkipBOM(text);
    const int result = ParseText(body, textLen - static_cast<size_t>(body - text));
    if (result != 0) return result;
    area.reset();
    raw.Reset();

    m_listSubTitle.SortByStart();
    m_itCursor = 0;
    return 0;
}

int CDemuxCustom::ParseText(char* text, size_t len)
{
    switch (m_eFileType) {
    case eJSTFileTypeASS: {
        char* events = FindEventsSection(text);
        if (events == nullptr) {
            puts("CDemuxCustom::OpenFile:find [Events] err\r");
            return eJSTErrFormat;
        }
        ParseBlocks(events, len - static_cast<size_t>(events - text), &CDemuxCustom::ReadAssEvent,
                    static_cast<int>(ePartRule::eLines));
        printf("GetSubtitleByDirect:m_eFileType==AV_CODEC_ID_ASS(%d),SubTitle Count=%ld\r\n", m_eFileType,
               static_cast<long>(m_listSubTitle.Size()));
        return 0;
    }
    case eJSTFileTypeSRT:
        ParseBlocks(text, len, &CDemuxCustom::ReadSubRipBlock, static_cast<int>(ePartRule::eSubRipBlocks));
        printf("GetSubtitleByDirect:m_eFileType==AV_CODEC_ID_SRT(%d),SubTitle Count=%ld\r\n", m_eFileType,
               static_cast<long>(m_listSubTitle.Size()));
        return 0;
    case eJSTFileTypeSUBT:
        ParseTimedLines(text);
        printf("GetSubtitleByDirect:m_eFileType==eJSTFileTypeSUBT(%d),SubTitle Count=%ld\r\n", m_eFileType,
               static_cast<long>(m_listSubTitle.Size()));
        return 0;
    default:
        printf("CDemuxCustom::OpenFile:eJSTErrUnSupport:%d\r\n", m_eFileType);
        return eJSTErrUnSupport;
    }
}

char* CDemuxCustom::ParseRange(CCueList& list, char* from, const char* end, BlockParser parser)
{
    // One cue, set up once: what a parser does not set carries over. Its
    // text is written into the list's text area and kept there only when
    // the cue is stored.
    SParsedCue cue;
    char* p = SkipBlank(from);
    while (p < end && *p != 0) {
        cue.pszText = list.TextRoom(SParsedCue::kTextRoom - 1);
        const size_t used = (this->*parser)(p, cue);
        if (used == 0) return nullptr;
        if (cue.bIgnore == 0)
            list.AppendCueInRoom(static_cast<int32_t>(list.Size()), cue.lStart, cue.lDuration, cue.nTextLen);
        p = SkipBlank(p + used);
    }
    return p;
}

void CDemuxCustom::ParseBlocks(char* text, size_t len, BlockParser parser, int nPartRule)
{
    const size_t parts = PartsFor(len);
    if (parts > 1) {
        const std::vector<size_t> starts =
            FindPartStarts(text, len, static_cast<ePartRule>(nPartRule), parts);
        if (starts.size() > 1 && ParseInParts(text, len, starts, parser)) return;
    }
    ParseRange(m_listSubTitle, text, text + len, parser);
}

bool CDemuxCustom::ParseInParts(char* text, size_t len, const std::vector<size_t>& starts, BlockParser parser)
{
    // The first part is read here into the cue list itself, every other on
    // a thread of its own into a list of its own; what each prints is kept
    // until all are read.
    const size_t n = starts.size();
    std::vector<CCueList> lists(n);
    std::vector<std::string> printed(n);
    std::vector<char*> stops(n, nullptr);
    std::vector<std::exception_ptr> failures(n);
    auto readPart = [&](size_t k) {
        try {
            CDeferredLines kept;
            CCueList& list = k == 0 ? m_listSubTitle : lists[k];
            const size_t from = starts[k];
            const size_t to = k + 1 < n ? starts[k + 1] : len;
            if (k > 0) list.Reserve(0, to - from + 1);
            stops[k] = ParseRange(list, text + from, text + to, parser);
            printed[k] = kept.Take();
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    {
        std::vector<std::thread> workers;
        CJoinAll joinAll{workers};
        try {
            for (size_t k = 1; k < n; ++k) workers.emplace_back(readPart, k);
        } catch (const std::system_error&) {
            // Fewer threads than parts: the parts left are read here.
        }
        for (size_t k = workers.size() + 1; k < n; ++k) readPart(k);
        readPart(0);
    }
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    // Each part must end just where the next one starts, and the last at
    // the end of the text; otherwise the text is read whole after all.
    for (size_t k = 0; k < n; ++k) {
        const char* expected = text + (k + 1 < n ? starts[k + 1] : len);
        if (stops[k] != expected) {
            m_listSubTitle.Clear();
            m_listSubTitle.Reserve(0, len + 1);
            return false;
        }
    }
    for (size_t k = 0; k < n; ++k) {
        fwrite(printed[k].data(), 1, printed[k].size(), stdout);
        if (k > 0) m_listSubTitle.AppendParsedList(lists[k]);
    }
    return true;
}

void CDemuxCustom::ParseTimedLines(char* text)
{
    // A line lasts until 20 ms before the next line's time; the last keeps
    // the 1000 ms the parser gives it.
    std::unique_ptr<stSubTitle> cur(new stSubTitle());
    std::unique_ptr<stSubTitle> next(new stSubTitle());
    char* p = SkipBlank(text);
    if (*p == 0) return;
    size_t used = ReadTimedLine(p, cur.get(), nullptr);
    if (used == 0) return;
    for (p = SkipBlank(p + used); *p != 0; p = SkipBlank(p + used)) {
        used = ReadTimedLine(p, next.get(), nullptr);
        if (used == 0) break;
        cur->lDuration = Wrap32(static_cast<int64_t>(next->lStart) - 20 - cur->lStart);
        AppendParsedCue(m_listSubTitle, *cur);
        *cur = *next;
    }
    AppendParsedCue(m_listSubTitle, *cur);
}

int CDemuxCustom::AddSubTitle(stSubTitle* pSubTitle)
{
    if (pSubTitle == nullptr || pSubTitle->bIgnore != 0) return 0;
    pSubTitle->nIndex = static_cast<int32_t>(m_listSubTitle.Size());
    pSubTitle->lReserved = 0;
    m_listSubTitle.Append(*pSubTitle);
    return 0;
}


int CDemuxCustom::HandOut(size_t nPos, stSubTitle** ppSubTitle)
{
    stSubTitle* cue = m_listSubTitle.At(nPos);
    *ppSubTitle = cue;
    m_lLastStart = cue->lStart;
    // The cursor never rests on the end while there are cues: after the
    // last one it wraps to the first, and the group ends there.
    if (nPos + 1 >= m_listSubTitle.Size()) {
        m_itCursor = 0;
        m_bWrapped = true;
    } else {
        m_itCursor = nPos + 1;
        m_bWrapped = false;
    }
    return 0;
}

// The searches below give the cue, cursor and last start that a walk from
// the cursor would; on the sorted list a binary search finds the same place.

int CDemuxCustom::GetSubTitleByTime(long lTime, stSubTitle** ppSubTitle)
{
    if (ppSubTitle == nullptr) return eJSTErrParam;
    m_bWrapped = false;
    const size_t count = m_listSubTitle.Size();
    if (m_itCursor >= count) return eJSTErrNoSubTitle;
    const long start = m_listSubTitle.StartAt(m_itCursor);
    if (start == lTime) return HandOut(m_itCursor, ppSubTitle);
    if (start < lTime) {
        // Forward: the first cue at or after lTime; the cursor stops there.
        const size_t pos = m_listSubTitle.LowerBound(lTime);
        if (pos >= count) return eJSTErrNoSubTitle;
        if (m_listSubTitle.StartAt(pos) == lTime) return HandOut(pos, ppSubTitle);
        m_itCursor = pos;
        return eJSTErrNoSubTitle;
    }
    // Backward: the last cue at or before lTime, so a group of equal starts
    // is met from its end.
    const size_t after = m_listSubTitle.UpperBound(lTime);
    if (after == 0) return eJSTErrNoSubTitle;
    const size_t pos = after - 1;
    if (m_listSubTitle.StartAt(pos) == lTime) return HandOut(pos, ppSubTitle);
    m_itCursor = pos;
    return eJSTErrNoSubTitle;
}

int CDemuxCustom::GetNearbySubTitle(long lTime, stSubTitle** ppSubTitle, long* plDelta)
{
    if (ppSubTitle == nullptr || plDelta == nullptr) return eJSTErrParam;
    m_bWrapped = false;
    const size_t count = m_listSubTitle.Size();
    if (m_itCursor >= count) return eJSTErrNoSubTitle;
    // A cue at the cursor that starts exactly then is taken without a
    // search, even if an earlier cue has the same start.
    size_t pos = m_itCursor;
    if (m_listSubTitle.StartAt(pos) != lTime) {
        pos = m_listSubTitle.LowerBoundNear(lTime, m_itCursor);
        if (pos >= count) return eJSTErrNoSubTitle;
    }
    *plDelta = Distance(m_listSubTitle.StartAt(pos), lTime);
    return HandOut(pos, ppSubTitle);
}

int CDemuxCustom::GetRemainSubTitle(stSubTitle** ppSubTitle)
{
    if (ppSubTitle == nullptr) return eJSTErrParam;
    if (m_itCursor >= m_listSubTitle.Size() || m_bWrapped) return eJSTErrNoSubTitle;
    if (m_listSubTitle.StartAt(m_itCursor) != m_lLastStart) return eJSTErrNoSubTitle;
    return HandOut(m_itCursor, ppSubTitle);
}
