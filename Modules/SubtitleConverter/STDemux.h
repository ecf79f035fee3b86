// The library's exported functions and data, as a host includes them.
#ifndef STDEMUX_H
#define STDEMUX_H

#include "jdef.h"

class CJSubTitle;

constexpr int kSlotCount = 16;

// Slot table: index = the handle the host holds; null = empty slot.
extern CJSubTitle* g_arSTObj[kSlotCount];

// Codec ids the live converter accepts, read up to the first 0 entry.
// Writable: a host may add ids in the free entries.
extern int g_supportSubpic[8];

int JSTInitLib();
int JSTCleanLib();
int JSTGetSubTitleInfo(wchar_t* lpszFile, char* pszInfo, int nLen);
int JSTOpenSubTitleFile(wchar_t* lpszFile, int nStream);
int JSTClose(long lSlot);
int JSTGetNearbySubTitle(long lSlot, long lTime, stSubTitle** ppSubTitle, long* plDelta);
int JSTGetRemainSubTitle(long lSlot, stSubTitle** ppSubTitle);

int JSTMakeVTT(wchar_t* lpszSrcFile, wchar_t* lpszDstFile);
int JSTMakeSRT(wchar_t* lpszSrcFile, wchar_t* lpszDstFile);

void* JSTStartInterSub(wchar_t* lpszFile, int nStream, VttCallBack pfnCallBack, void* pUser);
int JSTPlaySubpicWebVTT(void* hInterSub);
int JSTSeekSubpicWebVTT(void* hInterSub, unsigned long long ullTime);
void JSTInterSubDestroy(void* hInterSub);

#endif
