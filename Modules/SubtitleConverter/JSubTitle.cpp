#include "JSubTitle.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "BoundedCopy.h"
#include "OverrideTags.h"
#include "TimeStamp.h"
#include "WebVttText.h"
#include "jplatform.h"
#include "strconv.h"

namespace {

constexpr size_t kModeArea = 100;
constexpr size_t kWorkBuffer = 32768;
constexpr size_t kStampSize = 16;

// Writes a reply into the caller's nLen bytes: whole and zero-padded when it
// fits, else cut and terminated; nothing when nLen is below 1.
void WriteReply(char* pszInfo, int nLen, const char* reply)
{
    if (nLen < 1) return;
    strncpy(pszInfo, reply, static_cast<size_t>(nLen));
    pszInfo[nLen - 1] = 0;
}

const char kReplyASS[] =
    "{\"errCode\":0,\"subtitle\":[{\"index\":3,\"language\":\"\",\"title\":\"ASS Subtitles\",\"text\"=1}]}";
const char kReplySRT[] =
    "{\"errCode\":0,\"subtitle\":[{\"index\":3,\"language\":\"\",\"title\":\"SRT Subtitles\",\"text\"=1}]}";
const char kReplySMI[] =
    "{\"errCode\":0,\"subtitle\":[{\"index\":3,\"language\":\"\",\"title\":\"SMI Subtitles\",\"text\"=1}]}";
const char kReplyTXT[] =
    "{\"errCode\":0,\"subtitle\":[{\"index\":3,\"language\":\"\",\"title\":\"TXT Subtitles\",\"text\"=1}]}";

// "%d\n%s --> %s\n": the block number and its times, written in one piece.
void WriteBlockHeader(FILE* f, int nBlock, const char* pszStart, const char* pszEnd)
{
    char line[64 + 2 * kStampSize];
    char* p = std::to_chars(line, line + 16, nBlock).ptr;
    *p++ = '\n';
    const size_t startLen = strlen(pszStart);
    memcpy(p, pszStart, startLen);
    p += startLen;
    memcpy(p, " --> ", 5);
    p += 5;
    const size_t endLen = strlen(pszEnd);
    memcpy(p, pszEnd, endLen);
    p += endLen;
    *p++ = '\n';
    fwrite(line, 1, static_cast<size_t>(p - line), f);
}

}  // namespace

void _wfopen_s(FILE** pFile, const wchar_t* path, const wchar_t* mode)
{
    if (pFile == nullptr) return;
    char modeArea[kModeArea] = {0};
    char name[kWidePathArea];
    if (mode != nullptr) {
        WideToUtf8(mode, name);
        // A mode is a few letters; anything longer is cut to the area.
        BoundedCopy(modeArea, name, kModeArea - 1, kModeArea - 1);
    }
    WideToUtf8(path, name);  // a null path gives the empty name, which opens nothing
    *pFile = fopen(name, modeArea);
}

CJSubTitle::CJSubTitle() : m_pDemux(nullptr)
{
    memset(m_szTagCharset, 0, sizeof(m_szTagCharset));
    strcpy(m_szTagCharset, "UTF-8");
}

CJSubTitle::~CJSubTitle()
{
    if (m_pDemux != nullptr) {
        m_pDemux->CloseFile();
        m_pDemux = nullptr;
    }
}

int CJSubTitle::OpenSubTitleFile(wchar_t* lpszFile, int nStream)
{
    Close();
    if (lpszFile == nullptr) {
        puts("CJSubTitle::OpenSubTitleFile:lpszFile IS NULL\r");
        return eJSTErrParam;
    }
    size_t nRead = 0;
    CDemuxBase probe;
    const int type = probe.DetectSubTitleFileType(lpszFile, &nRead);
    // An empty file goes on to the loader, which reports it as empty.
    if (type == eJSTFileTypeUnknown && nRead > 0) return eJSTErrParam;

    m_pDemux = &m_DemuxCustom;
    m_DemuxCustom.SetTagCharset(m_szTagCharset);
    const int result = m_DemuxCustom.OpenFile(lpszFile, nStream);
    if (result != 0) Close();
    return result;
}

int CJSubTitle::Close()
{
    if (m_pDemux != nullptr) {
        m_pDemux->CloseFile();
        m_pDemux = nullptr;
    }
    return 0;
}

int CJSubTitle::GetSubTitleByTime(long lTime, stSubTitle** ppSubTitle)
{
    if (m_pDemux == nullptr) return eJSTErrOpen;
    return m_pDemux->GetSubTitleByTime(lTime, ppSubTitle);
}

int CJSubTitle::GetNearbySubTitle(long lTime, stSubTitle** ppSubTitle, long* plDelta)
{
    if (m_pDemux == nullptr) return eJSTErrOpen;
    return m_pDemux->GetNearbySubTitle(lTime, ppSubTitle, plDelta);
}

int CJSubTitle::GetRemainSubTitle(stSubTitle** ppSubTitle)
{
    if (m_pDemux == nullptr) return eJSTErrOpen;
    return m_pDemux->GetRemainSubTitle(ppSubTitle);
}

int CJSubTitle::DetectSubTitleFileType(wchar_t* lpszFile)
{
    CDemuxBase probe;
    return probe.DetectSubTitleFileType(lpszFile);
}

int CJSubTitle::GetSubTitleInfo(wchar_t* lpszFile, char* pszInfo, int nLen)
{
    if (pszInfo == nullptr) return eJSTErrParam;
    const char* reply = "{\"errCode\":-1}";
    int result = eJSTErrParam;
    if (lpszFile != nullptr && lpszFile[0] != 0) {
        size_t nRead = 0;
        CDemuxBase probe;
        switch (probe.DetectSubTitleFileType(lpszFile, &nRead)) {
        case eJSTFileTypeASS: reply = kReplyASS; result = 0; break;
        case eJSTFileTypeSRT: reply = kReplySRT; result = 0; break;
        case eJSTFileTypeSMI: reply = kReplySMI; result = 0; break;
        case eJSTFileTypeSUBT: reply = kReplyTXT; result = 0; break;
        case eJSTFileTypeUnknown:
            if (nRead == 0) {
                reply = "{\"errCode\":-3}";
                result = eJSTErrEmptyFile;
            } else {
                reply = "{\"errCode\":-7}";
                result = eJSTErrFormat;
            }
            break;
        default: reply = "{\"errCode\":-2}"; result = eJSTErrOpen; break;
        }
    }
    WriteReply(pszInfo, nLen, reply);
    printf("CJSubTitle::GetSubTitleInfo:\r\n%s\r\n", reply);
    return result;
}

char* CJSubTitle::ASS2VTT(char* src, int, char* dst, int cap)
{
    return ConvertOverrideTags(src, dst, cap, eCapacityRule::eWholeCapacity);
}

int CJSubTitle::MakeSubtitle(wchar_t* lpszSrcFile, wchar_t* lpszDstFile, eSubTitleType eType)
{
    memset(m_szTagCharset, 0, sizeof(m_szTagCharset));
    strcpy(m_szTagCharset, "UTF-8");
    const int opened = OpenSubTitleFile(lpszSrcFile, -1);
    if (opened != 0) return opened;

    CFile out;
    _wfopen_s(out.Out(), lpszDstFile, L"wb");
    if (out.Get() == nullptr) return eJSTErrOpen;
    FILE* f = out.Get();
    setvbuf(f, nullptr, _IOFBF, 1 << 16);

    // The conversion writes its result from the start of the buffer and
    // terminates it, so the buffer needs no clearing between cues.
    std::unique_ptr<char[]> work(new char[kWorkBuffer]());
    char startStamp[kStampSize] = {0};
    char endStamp[kStampSize] = {0};
    const bool webVtt = eType == eSubTitleTypeVTT;
    const char sep = webVtt ? '.' : ',';
    if (webVtt) fputs("WEBVTT", f);

    // A block's text is gathered whole: WebVTT writes it in its safe form,
    // so that an empty line where two cues' texts meet cannot end the cue.
    std::string blockText;
    std::string safeText;
    long searchTime = 0;
    int block = 0;
    stSubTitle* cue = nullptr;
    long delta = 0;
    while (m_pDemux->GetNearbySubTitle(searchTime, &cue, &delta) == 0) {
        if (webVtt || block > 0) fputs("\n\n", f);
        ++block;
        const long start = searchTime + delta;
        FormatTimeStamp(startStamp, kStampSize, start, sep);
        FormatTimeStamp(endStamp, kStampSize, start + cue->lDuration, sep);
        WriteBlockHeader(f, block, startStamp, endStamp);
        blockText.assign(ASS2VTT(cue->szText, 0, work.get(), static_cast<int>(kMaxCueText)));
        // Further cues with the same start are further lines of the block.
        while (m_pDemux->GetRemainSubTitle(&cue) == 0) {
            blockText += '\n';
            blockText += ASS2VTT(cue->szText, 0, work.get(), static_cast<int>(kMaxCueText));
        }
        if (webVtt) {
            safeText.resize(WebVttSafeCapacity(blockText.size()));
            fwrite(safeText.data(), 1, MakeWebVttSafe(blockText.c_str(), &safeText[0], safeText.size()), f);
        } else {
            fwrite(blockText.data(), 1, blockText.size(), f);
        }
        // Go on at the end of the block's last cue. A last cue that ends at
        // or before the block's start would lead back into this block, so
        // the walk then moves on by 1 ms.
        long next = start + cue->lDuration;
        if (next <= start) next = start + 1;
        searchTime = next;
    }
    return 0;
}
