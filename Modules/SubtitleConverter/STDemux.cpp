#include "STDemux.h"

#include "JSubTitle.h"

CJSubTitle* g_arSTObj[kSlotCount] = {};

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
