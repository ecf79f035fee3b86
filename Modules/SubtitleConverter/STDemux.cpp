#include "STDemux.h"

#include <unistd.h>

#include "DemuxFF.h"
#include "JSubTitle.h"

CJSubTitle* g_arSTObj[kSlotCount] = {};

// The last entry is free for a host's own id.
int g_supportSubpic[8] = {AV_CODEC_ID_SSA,      AV_CODEC_ID_SRT,    AV_CODEC_ID_ASS,  AV_CODEC_ID_SUBRIP,
                          AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_WEBVTT, AV_CODEC_ID_TEXT, 0};

namespace {

// Slot handles are checked as unsigned numbers, so negative ones fail too.
bool IsSlotIndex(long lSlot) { return static_cast<unsigned long>(lSlot) < static_cast<unsigned long>(kSlotCount); }

}  // namespace

int JSTInitLib()
{
    for (CJSubTitle*& slot : g_arSTObj) slot = nullptr;
    return 0;
}

int JSTCleanLib()
{
    for (long i = 0; i < kSlotCount; ++i) JSTClose(i);
    return 0;
}

int JSTGetSubTitleInfo(wchar_t* lpszFile, char* pszInfo, int nLen)
{
    CJSubTitle subtitle;
    return subtitle.GetSubTitleInfo(lpszFile, pszInfo, nLen);
}

int JSTOpenSubTitleFile(wchar_t* lpszFile, int nStream)
{
    int slot = 0;
    while (slot < kSlotCount && g_arSTObj[slot] != nullptr) ++slot;
    if (slot == kSlotCount) return eJSTErrNoFreeSlot;
    CJSubTitle* subtitle = new CJSubTitle();
    g_arSTObj[slot] = subtitle;
    const int result = subtitle->OpenSubTitleFile(lpszFile, nStream);
    if (result == 0) return slot;
    // The host never learns the index of a failed open, so the slot is
    // freed here rather than left for JSTCleanLib.
    g_arSTObj[slot] = nullptr;
    delete subtitle;
    return result;
}

int JSTClose(long lSlot)
{
    if (!IsSlotIndex(lSlot)) return eJSTErrParam;
    CJSubTitle* subtitle = g_arSTObj[lSlot];
    if (subtitle == nullptr) return eJSTErrNoObject;
    const int result = subtitle->Close();
    delete subtitle;
    g_arSTObj[lSlot] = nullptr;
    return result;
}

int JSTGetNearbySubTitle(long lSlot, long lTime, stSubTitle** ppSubTitle, long* plDelta)
{
    if (!IsSlotIndex(lSlot)) return eJSTErrParam;
    if (g_arSTObj[lSlot] == nullptr) return eJSTErrNoObject;
    return g_arSTObj[lSlot]->GetNearbySubTitle(lTime, ppSubTitle, plDelta);
}

int JSTGetRemainSubTitle(long lSlot, stSubTitle** ppSubTitle)
{
    if (!IsSlotIndex(lSlot)) return eJSTErrParam;
    if (g_arSTObj[lSlot] == nullptr) return eJSTErrNoObject;
    return g_arSTObj[lSlot]->GetRemainSubTitle(ppSubTitle);
}

int JSTMakeVTT(wchar_t* lpszSrcFile, wchar_t* lpszDstFile)
{
    CJSubTitle subtitle;
    return subtitle.MakeSubtitle(lpszSrcFile, lpszDstFile, eSubTitleTypeVTT);
}

int JSTMakeSRT(wchar_t* lpszSrcFile, wchar_t* lpszDstFile)
{
    CJSubTitle subtitle;
    return subtitle.MakeSubtitle(lpszSrcFile, lpszDstFile, eSubTitleTypeSRT);
}

// The handle of the live family is the converter's own address.
void* JSTStartInterSub(wchar_t* lpszFile, int nStream, VttCallBack pfnCallBack, void* pUser)
{
    CDemuxFF* pInterSub = new CDemuxFF();
    pInterSub->OpenFile(lpszFile, nStream);
    pInterSub->SetVttCallBack(pfnCallBack, pUser);
    return static_cast<void*>(pInterSub);
}

int JSTPlaySubpicWebVTT(void* hInterSub)
{
    if (hInterSub == nullptr) return 0;
    const int result = static_cast<CDemuxFF*>(hInterSub)->Start();
    usleep(10000);
    return result;
}

int JSTSeekSubpicWebVTT(void* hInterSub, unsigned long long ullTime)
{
    if (hInterSub == nullptr) return 0;
    return static_cast<CDemuxFF*>(hInterSub)->SeekSubpic(ullTime);
}

void JSTInterSubDestroy(void* hInterSub)
{
    if (hInterSub == nullptr) return;
    CDemuxFF* pInterSub = static_cast<CDemuxFF*>(hInterSub);
    // The worker must be gone before the input it reads is closed.
    pInterSub->Stop();
    pInterSub->CloseFile();
    usleep(100000);
    delete pInterSub;
}
