#include "DemuxCustom.h"

#include "OpenOptions.h"

#include <cstdio>
#include <new>

using namespace sc;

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

int CDemuxCustom::OpenFile(wchar_t* lpszFile, int) { return OpenFileWith(lpszFile, SOpenOptions()); }

int CDemuxCustom::OpenFileWith(wchar_t* lpszFile, const SOpenOptions& options)
{
    try {
        return LoadFile(lpszFile, options);
    } catch (const std::bad_alloc&) {
        // The cues loaded so far go too: a file is open whole or not at all.
        CloseFile();
        puts("CDemuxCustom::OpenFile:out of memory\r");
        return eJSTErrOpen;
    }
}

int CDemuxCustom::AddSubTitle(stSubTitle* pSubTitle)
{
    if (pSubTitle == nullptr || pSubTitle->bIgnore != 0) return 0;
    pSubTitle->nIndex = static_cast<int32_t>(m_listSubTitle.Size());
    pSubTitle->lReserved = 0;
    m_listSubTitle.Append(*pSubTitle);
    return 0;
}
