#include "STDemux.h"

#include <cxxabi.h>
#include <pthread.h>
#include <unistd.h>

#include <memory>
#include <type_traits>

#include "DemuxFF.h"
#include "FailureReport.h"
#include "JSubTitle.h"
#include "SingleLock.h"

CJSubTitle* g_arSTObj[kSlotCount] = {};

// The last entry is free for a host's own id.
int g_supportSubpic[8] = {AV_CODEC_ID_SSA,      AV_CODEC_ID_SRT,    AV_CODEC_ID_ASS,  AV_CODEC_ID_SUBRIP,
                          AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_WEBVTT, AV_CODEC_ID_TEXT, 0};

namespace {

// One lock over the slot table and every call on a slot, so that a host that
// opens, queries and closes from several threads gets defined results (a
// query costs far more than the lock). Statically initialised: it works
// before any constructor has run and after the last destructor.
pthread_mutex_t g_slotMutex = PTHREAD_MUTEX_INITIALIZER;
// Slots chosen by an open that is still loading its file. The file is loaded
// without the lock, so that a long open does not stall queries on other
// slots; the slot stays empty to the host until the open has succeeded.
bool g_arSlotLoading[kSlotCount] = {};

// Slot handles are checked as unsigned numbers, so negative ones fail too.
bool IsSlotIndex(long lSlot) { return static_cast<unsigned long>(lSlot) < static_cast<unsigned long>(kSlotCount); }

// What each exported call answers when it cannot finish (no memory, or an
// exception from below), beside the name its diagnostic line carries. The
// subtitle-file family answers a negative result code where its calls have
// one, the live family 0 or null.
struct SCall {
    const char* pszName;
    int nFailure;
};
constexpr SCall kInitLib = {"JSTInitLib", 0};
constexpr SCall kCleanLib = {"JSTCleanLib", 0};
constexpr SCall kGetSubTitleInfo = {"JSTGetSubTitleInfo", eJSTErrOpen};
constexpr SCall kOpenSubTitleFile = {"JSTOpenSubTitleFile", eJSTErrOpen};
constexpr SCall kClose = {"JSTClose", 0};
constexpr SCall kGetNearbySubTitle = {"JSTGetNearbySubTitle", eJSTErrParam};
constexpr SCall kGetRemainSubTitle = {"JSTGetRemainSubTitle", eJSTErrParam};
constexpr SCall kMakeVTT = {"JSTMakeVTT", eJSTErrOpen};
constexpr SCall kMakeSRT = {"JSTMakeSRT", eJSTErrOpen};
// The pauses the live family's calls make, as hosts have always seen them:
// a started worker gets a moment to open its first batch before play
// returns, and a destroyed converter's input a moment to settle after it is
// closed.
constexpr useconds_t kAfterPlayUs = 10000;
constexpr useconds_t kAfterCloseUs = 100000;

constexpr SCall kOpenSubTitleFileEx = {"JSTOpenSubTitleFileEx", eJSTErrOpen};
constexpr SCall kMakeSubtitleEx = {"JSTMakeSubtitleEx", eJSTErrOpen};
constexpr SCall kStartInterSub = {"JSTStartInterSub", 0};
constexpr SCall kPlaySubpicWebVTT = {"JSTPlaySubpicWebVTT", 0};
constexpr SCall kSeekSubpicWebVTT = {"JSTSeekSubpicWebVTT", 0};
constexpr SCall kInterSubDestroy = {"JSTInterSubDestroy", 0};

// No exception reaches the host: a failed allocation unwinds the call, which
// releases what it had made, the line names the call, and the call answers
// its failure. A thread the host cancels inside a call must still unwind
// through it.
template <class Call>
auto Guarded(const SCall& rCall, Call&& call) -> decltype(call())
{
    try {
        return call();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        ReportCaughtFailure(rCall.pszName);
    }
    using Result = decltype(call());
    if constexpr (std::is_pointer_v<Result>)
        return nullptr;
    else
        return rCall.nFailure;
}

// The lowest slot that is neither occupied nor being loaded, held for one
// open; given back unless the open publishes its object there.
class CSlotReservation {
public:
    CSlotReservation()
    {
        CSingleLock lock(&g_slotMutex);
        for (int i = 0; i < kSlotCount; ++i) {
            if (g_arSTObj[i] == nullptr && !g_arSlotLoading[i]) {
                g_arSlotLoading[i] = true;
                m_nSlot = i;
                return;
            }
        }
    }
    ~CSlotReservation()
    {
        if (m_nSlot < 0) return;
        CSingleLock lock(&g_slotMutex);
        g_arSlotLoading[m_nSlot] = false;
    }
    CSlotReservation(const CSlotReservation&) = delete;
    CSlotReservation& operator=(const CSlotReservation&) = delete;

    int Slot() const { return m_nSlot; }
    void Publish(std::unique_ptr<CJSubTitle> subtitle)
    {
        CSingleLock lock(&g_slotMutex);
        g_arSTObj[m_nSlot] = subtitle.release();
        g_arSlotLoading[m_nSlot] = false;
        m_nSlot = -1;
    }

private:
    int m_nSlot = -1;
};

// The caller holds g_slotMutex.
int CloseSlot(long lSlot)
{
    if (!IsSlotIndex(lSlot)) return eJSTErrParam;
    CJSubTitle* subtitle = g_arSTObj[lSlot];
    if (subtitle == nullptr) return eJSTErrNoObject;
    const int result = subtitle->Close();
    delete subtitle;
    g_arSTObj[lSlot] = nullptr;
    return result;
}

}  // namespace

int JSTInitLib()
{
    return Guarded(kInitLib, [] {
        CSingleLock lock(&g_slotMutex);
        // An open still loading keeps its slot: it publishes there later.
        for (CJSubTitle*& slot : g_arSTObj) slot = nullptr;
        return 0;
    });
}

int JSTCleanLib()
{
    return Guarded(kCleanLib, [] {
        CSingleLock lock(&g_slotMutex);
        for (long i = 0; i < kSlotCount; ++i) CloseSlot(i);
        return 0;
    });
}

int JSTGetSubTitleInfo(wchar_t* lpszFile, char* pszInfo, int nLen)
{
    return Guarded(kGetSubTitleInfo, [&] {
        CJSubTitle subtitle;
        return subtitle.GetSubTitleInfo(lpszFile, pszInfo, nLen);
    });
}

namespace {

int OpenIntoSlot(const SCall& rCall, wchar_t* lpszFile, int nStream, const stJSTOpenOptions* pOptions)
{
    return Guarded(rCall, [&] {
        CSlotReservation reservation;
        const int slot = reservation.Slot();
        if (slot < 0) return static_cast<int>(eJSTErrNoFreeSlot);
        // The host never learns the index of a failed open, so a failure
        // leaves the slot free rather than for JSTCleanLib.
        std::unique_ptr<CJSubTitle> subtitle(new CJSubTitle());
        const int result = subtitle->OpenSubTitleFile(lpszFile, nStream, pOptions);
        if (result != 0) return result;
        reservation.Publish(std::move(subtitle));
        return slot;
    });
}

}  // namespace

int JSTOpenSubTitleFile(wchar_t* lpszFile, int nStream)
{
    return OpenIntoSlot(kOpenSubTitleFile, lpszFile, nStream, nullptr);
}

int JSTOpenSubTitleFileEx(wchar_t* lpszFile, int nStream, const stJSTOpenOptions* pOptions)
{
    return OpenIntoSlot(kOpenSubTitleFileEx, lpszFile, nStream, pOptions);
}

int JSTClose(long lSlot)
{
    return Guarded(kClose, [&] {
        CSingleLock lock(&g_slotMutex);
        return CloseSlot(lSlot);
    });
}

int JSTGetNearbySubTitle(long lSlot, long lTime, stSubTitle** ppSubTitle, long* plDelta)
{
    return Guarded(kGetNearbySubTitle, [&] {
        CSingleLock lock(&g_slotMutex);
        if (!IsSlotIndex(lSlot)) return static_cast<int>(eJSTErrParam);
        if (g_arSTObj[lSlot] == nullptr) return static_cast<int>(eJSTErrNoObject);
        return g_arSTObj[lSlot]->GetNearbySubTitle(lTime, ppSubTitle, plDelta);
    });
}

int JSTGetRemainSubTitle(long lSlot, stSubTitle** ppSubTitle)
{
    return Guarded(kGetRemainSubTitle, [&] {
        CSingleLock lock(&g_slotMutex);
        if (!IsSlotIndex(lSlot)) return static_cast<int>(eJSTErrParam);
        if (g_arSTObj[lSlot] == nullptr) return static_cast<int>(eJSTErrNoObject);
        return g_arSTObj[lSlot]->GetRemainSubTitle(ppSubTitle);
    });
}

// The conversions use no slot and share nothing, so they run unlocked and
// may run on many threads at once.
int JSTMakeVTT(wchar_t* lpszSrcFile, wchar_t* lpszDstFile)
{
    return Guarded(kMakeVTT, [&] {
        CJSubTitle subtitle;
        return subtitle.MakeSubtitle(lpszSrcFile, lpszDstFile, eSubTitleTypeVTT);
    });
}

int JSTMakeSRT(wchar_t* lpszSrcFile, wchar_t* lpszDstFile)
{
    return Guarded(kMakeSRT, [&] {
        CJSubTitle subtitle;
        return subtitle.MakeSubtitle(lpszSrcFile, lpszDstFile, eSubTitleTypeSRT);
    });
}

int JSTMakeSubtitleEx(wchar_t* lpszSrcFile, wchar_t* lpszDstFile, int eType, const stJSTOpenOptions* pOptions)
{
    return Guarded(kMakeSubtitleEx, [&] {
        if (eType != eSubTitleTypeVTT && eType != eSubTitleTypeSRT) return static_cast<int>(eJSTErrParam);
        CJSubTitle subtitle;
        return subtitle.MakeSubtitle(lpszSrcFile, lpszDstFile, static_cast<eSubTitleType>(eType), pOptions);
    });
}

// The handle of the live family is the converter's own address; null only
// when there was no memory for it.
void* JSTStartInterSub(wchar_t* lpszFile, int nStream, VttCallBack pfnCallBack, void* pUser)
{
    return Guarded(kStartInterSub, [&] {
        std::unique_ptr<CDemuxFF> pInterSub(new CDemuxFF());
        pInterSub->OpenFile(lpszFile, nStream);
        pInterSub->SetVttCallBack(pfnCallBack, pUser);
        return static_cast<void*>(pInterSub.release());
    });
}

int JSTPlaySubpicWebVTT(void* hInterSub)
{
    return Guarded(kPlaySubpicWebVTT, [&] {
        if (hInterSub == nullptr) return 0;
        const int result = static_cast<CDemuxFF*>(hInterSub)->Start();
        usleep(kAfterPlayUs);
        return result;
    });
}

int JSTSeekSubpicWebVTT(void* hInterSub, unsigned long long ullTime)
{
    return Guarded(kSeekSubpicWebVTT, [&] {
        if (hInterSub == nullptr) return 0;
        return static_cast<CDemuxFF*>(hInterSub)->SeekSubpic(ullTime);
    });
}

void JSTInterSubDestroy(void* hInterSub)
{
    Guarded(kInterSubDestroy, [&] {
        if (hInterSub == nullptr) return 0;
        CDemuxFF* pInterSub = static_cast<CDemuxFF*>(hInterSub);
        // From the host's callback the worker cannot wait for itself: it
        // ends once the callback has returned and frees the converter.
        if (pInterSub->ReleaseFromCallback()) return 0;
        // The worker must be gone before the input it reads is closed.
        pInterSub->Stop();
        pInterSub->CloseFile();
        usleep(kAfterCloseUs);
        delete pInterSub;
        return 0;
    });
}

const char* JSTGetVersion() { return SC_VERSION; }
