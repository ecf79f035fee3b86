// The subtitle object: owns one text-file demuxer, decides whether a file is
// opened at all, forwards the time queries and writes SubRip/WebVTT files.
#ifndef JSUBTITLE_H
#define JSUBTITLE_H

#include "DemuxCustom.h"
#include "SCExport.h"
#include "jdef.h"

class SC_EXPORT CJSubTitle {
public:
    CJSubTitle();
    virtual ~CJSubTitle();
    CJSubTitle(const CJSubTitle&) = delete;
    CJSubTitle& operator=(const CJSubTitle&) = delete;

    int OpenSubTitleFile(wchar_t* lpszFile, int nStream);
    // The same with a host's options record (null: none); -1 for a record
    // too small to be one.
    int OpenSubTitleFile(wchar_t* lpszFile, int nStream, const stJSTOpenOptions* pOptions);
    int Close();
    int GetSubTitleByTime(long lTime, stSubTitle** ppSubTitle);
    int GetNearbySubTitle(long lTime, stSubTitle** ppSubTitle, long* plDelta);
    int GetRemainSubTitle(stSubTitle** ppSubTitle);
    int DetectSubTitleFileType(wchar_t* lpszFile);
    int GetSubTitleInfo(wchar_t* lpszFile, char* pszInfo, int nLen);
    int MakeSubtitle(wchar_t* lpszSrcFile, wchar_t* lpszDstFile, eSubTitleType eType);
    int MakeSubtitle(wchar_t* lpszSrcFile, wchar_t* lpszDstFile, eSubTitleType eType,
                     const stJSTOpenOptions* pOptions);

    static char* ASS2VTT(char* src, int nUnused, char* dst, int cap);

    char m_szTagCharset[32];
    CDemuxBase* m_pDemux;
    CDemuxCustom m_DemuxCustom;
};

#endif
