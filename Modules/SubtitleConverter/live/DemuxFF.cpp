#include "DemuxFF.h"
#include "FFmpegLoader.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "BoundedCopy.h"
#include "LiveBatch.h"
#include "LiveCodecs.h"
#include "LiveLogLines.h"
#include "SingleLock.h"
#include "SubtitleTime.h"
#include "TaviLog.h"
#include "Wrap32.h"

using namespace sc;

namespace {

// The converted event's area, holding at most one byte less.
constexpr size_t kTextArea = CLiveBatch::kArea;

constexpr useconds_t kStepUs = 10000;     // every poll and short pause
constexpr int kDeliveryPauseSteps = 100;  // 1 s after a mid-stream delivery

}  // namespace

// Owned by the worker for its whole run.
struct CDemuxFF::WorkAreas {
    char szEvent[kTextArea] = {};     // one converted event
    CLiveBatch batch;                 // events gathered since the last delivery
    std::vector<char> vecPacketText;  // the payload, terminated
};

CDemuxFF::CDemuxFF()
    : m_llCueCount(0), m_pfnVttCallBack(nullptr), m_pUserData(nullptr), m_llSeekTime(-1), m_llCashIndex(-1),
      m_bCashHeader(0), m_pDemuxer(std::make_unique<CSingleFFMpegDemuxer>()), m_nCodecId(0), m_lPrevStart(-1),
      m_lPrevEnd(-1)
{
}

CDemuxFF::~CDemuxFF()
{
    // The worker uses the members below: it must be gone before they are.
    Stop();
}

int CDemuxFF::OpenFile(wchar_t* lpszFile, int nStream)
{
    if (!m_pDemuxer) return 1;
    m_pDemuxer->CreateDemuxer();
    m_pDemuxer->OpenDemuxer(lpszFile);
    m_pDemuxer->OpenStream(nStream);
    m_nCodecId = m_pDemuxer->GetStreamCodeID();
    return 1;
}

int CDemuxFF::CloseFile()
{
    if (m_pDemuxer) m_pDemuxer->DestoryDemuxer();
    return 1;
}

int CDemuxFF::GetSubTitleByTime(long, stSubTitle**) { return 1; }

int CDemuxFF::GetNearbySubTitle(long, stSubTitle**, long*) { return 1; }

int CDemuxFF::GetRemainSubTitle(stSubTitle**) { return 1; }

int CDemuxFF::AddSubTitle(stSubTitle*) { return 1; }

void CDemuxFF::SetVttCallBack(VttCallBack pfnCallBack, void* pUser)
{
    if (pfnCallBack == nullptr) return;
    m_pfnVttCallBack = pfnCallBack;
    m_pUserData = pUser;
}

int CDemuxFF::SeekSubpic(unsigned long long ullTime)
{
    m_llSeekTime.store(static_cast<int64_t>(ullTime));
    if (m_pDemuxer) {
        CSingleLock lock(m_hMutex.Get());
        // The input seeks in microseconds.
        m_pDemuxer->Seek(ullTime * 1000);
    }
    return 1;
}

bool CDemuxFF::ReleaseFromCallback()
{
    if (!IsWorkerThread()) return false;
    m_pfnVttCallBack = nullptr;
    ReleaseWhenDone();
    return true;
}

int CDemuxFF::IsInCashList()
{
    const uint64_t ullSeek = static_cast<uint64_t>(m_llSeekTime.load());
    for (size_t i = 0; i < m_vecSubTitle.size(); ++i) {
        const CLiveCueCache::Entry& rec = m_vecSubTitle[i];
        const int64_t llStart = rec.lStart;
        const uint64_t ullStart = static_cast<uint64_t>(llStart);
        const uint64_t ullEnd = static_cast<uint64_t>(llStart + rec.lDuration);
        if (ullStart < ullSeek && ullSeek < ullEnd) {
            m_llSeekTime.store(-1);
            // The header flag first: the worker starts replaying as soon as
            // it sees the position.
            m_bCashHeader.store(1);
            m_llCashIndex.store(static_cast<int64_t>(i));
            return 1;
        }
    }
    m_llCashIndex.store(-1);
    return 0;
}

void CDemuxFF::Deliver(const char* pszDocument)
{
    if (m_pfnVttCallBack != nullptr) m_pfnVttCallBack(pszDocument, m_pUserData);
}

void CDemuxFF::PauseAfterDelivery()
{
    // Slept in steps so that a stop request does not wait out the pause.
    for (int i = 0; i < kDeliveryPauseSteps; ++i) {
        if (m_pStopEvent->Wait(0) == kWaitSignaled) return;
        usleep(kStepUs);
    }
}

bool CDemuxFF::ReplayStep(WorkAreas& areas)
{
    // Only the worker adds to the cache, so it reads the cache without the
    // lock, and holds none during the callback: a host may seek from there.
    const int64_t llIndex = m_llCashIndex.load();
    // -1 (no replay) is never below the size; position 0 is not replayed.
    if (llIndex == 0 || static_cast<uint64_t>(llIndex) >= m_vecSubTitle.size()) return false;
    const CLiveCueCache::Entry& rec = m_vecSubTitle[static_cast<size_t>(llIndex)];
    if (m_bCashHeader.exchange(0) != 0)
        Deliver(areas.batch.Document(rec.szText));
    else
        Deliver(rec.szText);
    m_llCashIndex.store(llIndex + 1);
    usleep(kStepUs);
    return true;
}

void CDemuxFF::ConvertPacket(const AVPacket* pPacket, WorkAreas& areas)
{
    std::string_view payload;
    if (!PayloadText(pPacket->data, pPacket->size, &payload)) return;
    // The payload carries no terminator of its own.
    std::vector<char>& text = areas.vecPacketText;
    text.assign(payload.begin(), payload.end());
    text.push_back('\0');

    const int64_t llStart = pPacket->pts;
    // A packet without a duration (raw text tracks have none) gives its
    // event the shortest time.
    const int32_t lDuration = Wrap32(EndAfterStart(0, Wrap32(pPacket->duration)));
    const int64_t llEnd =
        static_cast<int64_t>(static_cast<uint64_t>(llStart) + static_cast<uint64_t>(int64_t{lDuration}));

    for (char* pText = text.data(); pText != nullptr;) {
        areas.szEvent[0] = '\0';
        const int nLen = static_cast<int>(strlen(pText));
        char* pNext = ChangeToWebVTT(pText, nLen, llStart, llEnd, areas.szEvent);

        {
            CSingleLock lock(m_hMutex.Get());
            m_vecSubTitle.Append(Wrap32(m_llCueCount), Wrap32(llStart), lDuration, areas.szEvent);
        }

        const SLiveCueHeader continued = {m_nHeaderNumber, m_lPrevStart, m_lPrevEnd};
        // Only the last event of a packet may close a batch.
        const char* pszDocument =
            areas.batch.Add(areas.szEvent, pNext == nullptr, m_bEventContinues ? &continued : nullptr);
        if (pszDocument != nullptr) {
            Deliver(pszDocument);
            PauseAfterDelivery();
        }
        pText = pNext;
    }
}

void CDemuxFF::svc()
{
    std::unique_ptr<WorkAreas> areas(new WorkAreas());
    m_bCashHeader.store(0);
    const int nSupported = IsLiveCodec(m_nCodecId) ? 1 : 0;
    {
        CSingleLock lock(m_hMutex.Get());
        m_pDemuxer->ForWord();
    }

    if (nSupported != 0) {
        AVPacketPtr packet(AllocPacket());
        bool bReading = true;
        while (!IsStopRequested()) {
            if (ReplayStep(*areas)) continue;
            if (!bReading) {
                usleep(kStepUs);
                continue;
            }
            int nGot = 0;
            if (packet) {
                CSingleLock lock(m_hMutex.Get());
                nGot = m_pDemuxer->GetCompressFrame(packet.get());
            }
            if (nGot == 0) {
                TaviLogEx(kLiveEndOfStreamLine, -1LL, 0LL);
                if (const char* pszDocument = areas->batch.Flush()) Deliver(pszDocument);
                usleep(kStepUs);
                // Drained: from now on only a stop request or a replay.
                bReading = false;
                continue;
            }
            ConvertPacket(packet.get(), *areas);
            GetFFmpeg()->av_packet_unref(packet.get());
            CSingleLock lock(m_hMutex.Get());
            m_pDemuxer->ForWord();
        }
    }
    TaviLogEx(kLiveWorkerOverLine, nSupported);
}
