// The library's exported functions and data, as a host includes them.
//
// Threads:
// - The subtitle-file family (JSTInitLib to JSTGetRemainSubTitle) may be
//   called from any thread, also from several at once: one lock covers the
//   slot table and every call on a slot. A cue record a query hands out stays
//   valid until its slot is closed.
// - JSTGetSubTitleInfo, JSTMakeVTT, JSTMakeSRT and JSTMakeSubtitleEx use no
//   slot and share nothing: any thread, any number at once.
// - The live family: each converter runs its own worker thread, started by
//   JSTPlaySubpicWebVTT, and calls the host's callback on that thread only.
//   JSTSeekSubpicWebVTT may be called from any thread, at any time between
//   JSTStartInterSub and JSTInterSubDestroy. JSTInterSubDestroy is called
//   once per handle, after every other call on it has returned. The callback
//   may call JSTSeekSubpicWebVTT, JSTPlaySubpicWebVTT and JSTInterSubDestroy
//   for its own converter: no lock of the converter is held while it runs.
//   After a destroy from the callback no further callback comes, and the
//   converter is freed once the callback has returned.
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

// As JSTOpenSubTitleFile and JSTMakeVTT/JSTMakeSRT (eType: eSubTitleTypeVTT
// or eSubTitleTypeSRT), with what the options record says (see jdef.h);
// null options: as the plain calls. Each call reads its own record, so two
// threads may open two files with two character sets at once.
SC_EXPORT int JSTOpenSubTitleFileEx(wchar_t* lpszFile, int nStream, const stJSTOpenOptions* pOptions);
SC_EXPORT int JSTMakeSubtitleEx(wchar_t* lpszSrcFile, wchar_t* lpszDstFile, int eType,
                                const stJSTOpenOptions* pOptions);

SC_EXPORT void* JSTStartInterSub(wchar_t* lpszFile, int nStream, VttCallBack pfnCallBack, void* pUser);
SC_EXPORT int JSTPlaySubpicWebVTT(void* hInterSub);
SC_EXPORT int JSTSeekSubpicWebVTT(void* hInterSub, unsigned long long ullTime);
SC_EXPORT void JSTInterSubDestroy(void* hInterSub);

// The version of the library the host has loaded ("1.0.0"), which may be
// newer than the headers it was built with: the major number is that of the
// SONAME, so a host built against 1.x runs with any 1.y. A static text, any
// thread.
SC_EXPORT const char* JSTGetVersion();

#endif
