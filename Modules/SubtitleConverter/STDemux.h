// The library's exported functions and data, as a host includes them.
#ifndef STDEMUX_H
#define STDEMUX_H

#include "LiveCodecs.h"
#include "SCExport.h"
#include "jdef.h"

class CJSubTitle;

constexpr int kSlotCount = 16;

// Slot table: index = the handle the host holds; null = empty slot.
SC_EXPORT extern CJSubTitle* g_arSTObj[kSlotCount];


SC_EXPORT int JSTInitLib();
SC_EXPORT int JSTCleanLib();
SC_EXPORT int JSTGetSubTitleInfo(wchar_t* lpszFile, char* pszInfo, int nLen);
SC_EXPORT int JSTOpenSubTitleFile(wchar_t* lpszFile, int nStream);
SC_EXPORT int JSTClose(long lSlot);
SC_EXPORT int JSTGetNearbySubTitle(long lSlot, long lTime, stSubTitle** ppSubTitle, long* plDelta);
SC_EXPORT int JSTGetRemainSubTitle(long lSlot, stSubTitle** ppSubTitle);

SC_EXPORT int JSTMakeVTT(wchar_t* lpszSrcFile, wchar_t* lpszDstFile);
SC_EXPORT int JSTMakeSRT(wchar_t* lpszSrcFile, wchar_t* lpszDstFile);

SC_EXPORT void* JSTStartInterSub(wchar_t* lpszFile, int nStream, VttCallBack pfnCallBack, void* pUser);
SC_EXPORT int JSTPlaySubpicWebVTT(void* hInterSub);
SC_EXPORT int JSTSeekSubpicWebVTT(void* hInterSub, unsigned long long ullTime);
SC_EXPORT void JSTInterSubDestroy(void* hInterSub);

#endif
