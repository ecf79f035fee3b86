/*
 * Opens a subtitle file for cue lookups, describes it in a short JSON reply, or converts it to
 * WebVTT or SubRip. Opening probes the type with a throwaway CDemuxBase and then loads through the
 * m_DemuxCustom member. m_pDemux is both the route to that member and the open flag: while it is
 * null, the cue getters return eJSTErrOpen. A conversion runs the same open first and then writes
 * the loaded cue list to a COutputFile, so it replaces whatever file the object had open.
 */
#include "JSubTitle.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "BoundedCopy.h"
#include "OpenOptions.h"
#include "OutputFile.h"
#include "ConversionBlocks.h"
#include "FileHandles.h"
#include "OverrideTags.h"
#include "TextFormat.h"
#include "jplatform.h"
#include "strconv.h"

using namespace sc;

namespace {

// Writes a reply into the caller's nLen bytes: whole and zero-padded when it
// fits, else cut and terminated; nothing when nLen is below 1.
void WriteReply(char* pszInfo, int nLen, const char* reply)
{
    if (nLen < 1) return;
    memset(pszInfo, 0, static_cast<size_t>(nLen));
    // With nLen 10, the 14 characters of {"errCode":-1} are cut to the nine of {"errCode and the
    // terminator.
    CFixedArea(pszInfo, static_cast<size_t>(nLen)).AppendCut(reply, eCut::eAnyByte);
}

// Says on the diagnostic output why the output was not written.
void ReportOutputFailure(const COutputFile& out, const char* pszPath)
{
    // Failure() gives a verb that fits into "cannot %s"; "refuse" alone stands for an output path
    // that is the source itself and has no system error to print.
    if (strcmp(out.Failure(), "refuse") == 0) {
        printf("CJSubTitle::MakeSubtitle:%s is the source file\r\n", pszPath);
    } else {
        printf("CJSubTitle::MakeSubtitle:cannot %s %s:%s\r\n", out.Failure(), pszPath, strerror(out.Error()));
    }
}

}  // namespace

CJSubTitle::CJSubTitle() : m_pDemux(nullptr)
{
    memset(m_szTagCharset, 0, sizeof(m_szTagCharset));
    strcpy(m_szTagCharset, "UTF-8");
}

CJSubTitle::~CJSubTitle()
{
    // m_pDemux points at a member of this same object, so it is closed but never deleted.
    if (m_pDemux != nullptr) {
        m_pDemux->CloseFile();
        m_pDemux = nullptr;
    }
}

int CJSubTitle::OpenSubTitleFile(wchar_t* lpszFile, int nStream)
{
    return OpenSubTitleFile(lpszFile, nStream, nullptr);
}

int CJSubTitle::OpenSubTitleFile(wchar_t* lpszFile, int, const stJSTOpenOptions* pOptions)
{
    // Closing comes before the checks, so a rejected call also ends the previous file. The stream
    // number is ignored.
    Close();
    if (lpszFile == nullptr) {
        puts("CJSubTitle::OpenSubTitleFile:lpszFile IS NULL\r");
        return eJSTErrParam;
    }
    SOpenOptions options;
    if (!ReadOpenOptions(pOptions, options)) {
        puts("CJSubTitle::OpenSubTitleFile:options record too small\r");
        return eJSTErrParam;
    }
    // A character set the converter does not know is the caller's mistake,
    // told as such rather than as text that does not fit it.
    if (options.szCharset[0] != 0) {
        CIconv named;
        // errno is cleared so that an old EINVAL cannot be mistaken for an unknown name. A failure
        // with another errno does not stop the open here.
        errno = 0;
        if (named.Open(m_szTagCharset, options.szCharset) == -1 && errno == EINVAL) {
            printf("CJSubTitle::OpenSubTitleFile:unknown charset:%s\r\n", options.szCharset);
            return eJSTErrParam;
        }
    }
    size_t nRead = 0;
    CDemuxBase probe;
    const int type = probe.DetectSubTitleFileType(lpszFile, &nRead, options.szCharset);
    // An empty file goes on to the loader, which reports it as empty.
    if (type == eJSTFileTypeUnknown && nRead > 0) return eJSTErrParam;

    // Set before the load, so that the Close() after a failed one still reaches the demuxer and
    // then marks the object as not open.
    m_pDemux = &m_DemuxCustom;
    m_DemuxCustom.SetTagCharset(m_szTagCharset);
    const int result = m_DemuxCustom.OpenFileWith(lpszFile, options);
    if (result != 0) Close();
    return result;
}

int CJSubTitle::Close()
{
    // Closing twice does no harm: the null pointer makes the second call, or the destructor after
    // it, do nothing.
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
    // Declared outside the block below because reply may still point at it when the reply is
    // written and printed.
    char formatReply[kInfoReplyRoom];
    int result = eJSTErrParam;
    if (lpszFile != nullptr && lpszFile[0] != 0) {
        size_t nRead = 0;
        CDemuxBase probe;
        const int type = probe.DetectSubTitleFileType(lpszFile, &nRead);
        if (const STextFormat* format = FindTextFormat(type)) {
            InfoReply(*format, formatReply);
            reply = formatReply;
            result = 0;
        } else if (type == eJSTFileTypeUnknown) {
            // No recognised type and no bytes read means an empty file (-3); with bytes read, the
            // format is unknown (-7).
            if (nRead == 0) {
                reply = "{\"errCode\":-3}";
                result = eJSTErrEmptyFile;
            } else {
                reply = "{\"errCode\":-7}";
                result = eJSTErrFormat;
            }
        } else {
            reply = "{\"errCode\":-2}";
            result = eJSTErrOpen;
        }
    }
    WriteReply(pszInfo, nLen, reply);
    // Prints the whole reply, even when the caller's area held only part of it.
    printf("CJSubTitle::GetSubTitleInfo:\r\n%s\r\n", reply);
    return result;
}

// The length argument is ignored: src is read up to its terminator.
char* CJSubTitle::ASS2VTT(char* src, int, char* dst, int cap) { return ConvertOverrideTags(src, dst, cap); }

int CJSubTitle::MakeSubtitle(wchar_t* lpszSrcFile, wchar_t* lpszDstFile, eSubTitleType eType)
{
    return MakeSubtitle(lpszSrcFile, lpszDstFile, eType, nullptr);
}

int CJSubTitle::MakeSubtitle(wchar_t* lpszSrcFile, wchar_t* lpszDstFile, eSubTitleType eType,
                             const stJSTOpenOptions* pOptions)
{
    memset(m_szTagCharset, 0, sizeof(m_szTagCharset));
    strcpy(m_szTagCharset, "UTF-8");
    // The source is loaded before the output is opened, so an unreadable source leaves the
    // destination untouched.
    const int opened = OpenSubTitleFile(lpszSrcFile, -1, pOptions);
    if (opened != 0) return opened;

    std::unique_ptr<char[]> srcPath(new char[kWidePathArea]);
    std::unique_ptr<char[]> dstPath(new char[kWidePathArea]);
    WideToUtf8(lpszSrcFile, srcPath.get());
    WideToUtf8(lpszDstFile, dstPath.get());  // a null path gives the empty name, which opens nothing
    COutputFile out;
    if (!out.Open(dstPath.get(), srcPath.get())) {
        ReportOutputFailure(out, dstPath.get());
        return eJSTErrOpen;
    }

    const bool webVtt = eType == eSubTitleTypeVTT;
    // Only SubRip writes a comma before the milliseconds.
    const char sep = eType == eSubTitleTypeSRT ? ',' : '.';
    // SubRip has no header, so written starts out true there without a write.
    bool written = !webVtt || out.Write("WEBVTT");

    if (written)
        written = WriteConversionBlocks(out, m_DemuxCustom.m_listSubTitle, webVtt, sep,
                                        m_DemuxCustom.m_eFileType == eJSTFileTypeVTT);
    // Called even after a failed write; its answer alone decides the return value.
    if (!out.Commit()) {
        ReportOutputFailure(out, dstPath.get());
        return eJSTErrOpen;
    }
    // The source stays open for the getters until the next open, Close() or the destructor.
    return 0;
}
