// Opening a text file: read whole (with its UTF-8 scan), its character set
// detected, converted to the target set, its type detected, its cues parsed
// and sorted.
#include <cstdio>
#include <cstring>
#include <memory>

#include "BoundedCopy.h"
#include "Charset.h"
#include "DemuxCustom.h"
#include "FileHandles.h"
#include "LargeBuffer.h"
#include "CueRetiming.h"
#include "OpenOptions.h"
#include "TextLines.h"
#include "TextConversion.h"
#include "WholeFileRead.h"
#include "strconv.h"

using namespace sc;

int CDemuxCustom::LoadFile(wchar_t* lpszFile, const SOpenOptions& options)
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

    // A character set the caller names is the one the text is read with:
    // no detection, and no wider set tried when it does not fit.
    const bool bNamed = options.szCharset[0] != 0;
    if (bNamed) {
        CopyCharsetName(m_szCharset, options.szCharset);
    } else {
        DetectTextCharset(raw.Get(), len, false, m_szCharset, &utf8);
        if (m_szCharset[0] == 0) CopyCharsetName(m_szCharset, m_szTagCharset);
    }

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
        const char* superset = text == nullptr && !bRetried && !bNamed ? SupersetCharset(m_szCharset) : nullptr;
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
    // A text used as it was read was scanned whole, NUL bytes included.
    const bool bNulFree = !area && utf8.Valid() == len && !utf8.Nul();
    const size_t textLen = bNulFree ? areaSize - outLeft : DropNulBytes(text, areaSize - outLeft);
    text[textLen] = 0;
    if (area) raw.Reset();
    BareCrLinesToLf(text, textLen);

    m_eFileType = DetectSubTitleBufType(text);
    // Room for the cues of a text of short cues, so that the list's arrays
    // are not copied as they grow; pages never written cost nothing.
    m_listSubTitle.Reserve(CCueList::CuesFor(textLen), 0);
    char* body = SkipBOM(text);
    bool bInPlace = false;
    const int result = ParseText(body, textLen - static_cast<size_t>(body - text), options, &bInPlace);
    if (result != 0) return result;
    if (bInPlace && area)
        m_listSubTitle.KeepText(std::move(area));
    else if (bInPlace)
        m_listSubTitle.KeepText(std::move(raw));
    area.reset();
    raw.Reset();

    if (!RetimeCues(m_listSubTitle, options)) {
        printf("CDemuxCustom::OpenFile:time out of range after shift or rate:%lld ms, %g:%g\r\n",
               static_cast<long long>(options.llShiftMs), options.dRateFrom, options.dRateTo);
        m_listSubTitle.Clear();
        return eJSTErrParam;
    }
    m_itCursor = 0;
    return 0;
}
