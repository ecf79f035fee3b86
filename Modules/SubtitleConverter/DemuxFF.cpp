#include "DemuxFF.h"
#include "FFmpegLoader.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "BoundedCopy.h"
#include "LiveLogLines.h"
#include "STDemux.h"
#include "SingleLock.h"
#include "TaviLog.h"
#include "Wrap32.h"

namespace {

// The worker's working areas, each holding at most one byte less.
constexpr size_t kTextArea = 65536;
// A batch is handed over before it would reach this many bytes.
constexpr size_t kBatchBound = 8097;

constexpr useconds_t kStepUs = 10000;        // every poll and short pause
constexpr int kDeliveryPauseSteps = 100;     // 1 s after a mid-stream delivery

bool IsSupportedCodec(int nCodecId)
{
    if (nCodecId == 0) return false;
    for (int nId : g_supportSubpic) {
        if (nId == 0) break;
        if (nId == nCodecId) return true;
    }
    return false;
}

}  // namespace

// Owned by the worker for its whole run.
struct CDemuxFF::WorkAreas {
    char szEvent[kTextArea] = {};     // one converted event
    char szBatch[kTextArea] = {};     // events gathered since the last delivery
    size_t nBatchLen = 0;
    char szDelivery[kTextArea] = {};  // what the callback gets
    char szRestart[kTextArea] = {};   // an event that opens a batch, with its cue's header
    std::vector<char> vecPacketText;  // the payload, terminated

    void AppendToBatch(const char* pszText, size_t nLen)
    {
        const size_t nRoom = kTextArea - 1 - nBatchLen;
        const size_t n = nLen < nRoom ? nLen : nRoom;
        memcpy(szBatch + nBatchLen, pszText, n);
        nBatchLen += n;
        szBatch[nBatchLen] = '\0';
    }
    void ClearBatch()
    {
        nBatchLen = 0;
        szBatch[0] = '\0';
    }
};

CDemuxFF::CDemuxFF()
    : m_llCueCount(0),
      m_pfnVttCallBack(nullptr),
      m_pUserData(nullptr),
      m_llSeekTime(-1),
      m_llCashIndex(-1),
      m_bCashHeader(0),
      m_pDemuxer(std::make_unique<CSingleFFMpegDemuxer>()),
      m_nCodecId(0),
      m_lPrevStart(-1),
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

void CDemuxFF::Deliver(WorkAreas& areas, const char* pszText)
{
    snprintf(areas.szDelivery, sizeof(areas.szDelivery), "WEBVTT\n\n%s", pszText);
    if (m_pfnVttCallBack != nullptr) m_pfnVttCallBack(areas.szDelivery, m_pUserData);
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
    CSingleLock lock(m_hMutex.Get());
    const int64_t llIndex = m_llCashIndex.load();
    // -1 (no replay) is never below the size; position 0 is not replayed.
    if (llIndex == 0 || static_cast<uint64_t>(llIndex) >= m_vecSubTitle.size()) return false;
    const CLiveCueCache::Entry& rec = m_vecSubTitle[static_cast<size_t>(llIndex)];
    if (m_bCashHeader.exchange(0) != 0) {
        Deliver(areas, rec.szText);
    } else if (m_pfnVttCallBack != nullptr) {
        m_pfnVttCallBack(rec.szText, m_pUserData);
    }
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
    const int32_t lDuration = Wrap32(pPacket->duration);
    const int64_t llEnd = static_cast<int64_t>(static_cast<uint64_t>(llStart) +
                                               static_cast<uint64_t>(int64_t{lDuration}));

    for (char* pText = text.data(); pText != nullptr;) {
        areas.szEvent[0] = '\0';
        const int nLen = static_cast<int>(strlen(pText));
        char* pNext = ChangeToWebVTT(pText, nLen, llStart, llEnd, areas.szEvent);

        {
            CSingleLock lock(m_hMutex.Get());
            m_vecSubTitle.Append(Wrap32(m_llCueCount), Wrap32(llStart), lDuration, areas.szEvent);
        }

        // Only the last event of a packet may close a batch.
        const size_t nEventLen = strlen(areas.szEvent);
        if (pNext != nullptr || areas.nBatchLen + nEventLen < kBatchBound) {
            areas.AppendToBatch(areas.szEvent, nEventLen);
        } else if (areas.nBatchLen > 0) {
            Deliver(areas, areas.szBatch);
            PauseAfterDelivery();
            areas.ClearBatch();
            size_t nLen = 0;
            const char* pszStart = StartOfBatch(areas, &nLen);
            areas.AppendToBatch(pszStart, nLen);
        } else {
            size_t nLen = 0;
            Deliver(areas, StartOfBatch(areas, &nLen));
            PauseAfterDelivery();
        }
        pText = pNext;
    }
}

const char* CDemuxFF::StartOfBatch(WorkAreas& areas, size_t* pnLen)
{
    if (!m_bEventContinues) {
        *pnLen = strlen(areas.szEvent);
        return areas.szEvent;
    }
    areas.szRestart[0] = '\0';
    AppendCueHeader(areas.szRestart, m_nHeaderNumber, m_lPrevStart, m_lPrevEnd);
    // The line end that joined the text to the previous one is not needed
    // right after a timing line.
    const char* pszText = areas.szEvent[0] == '\n' ? areas.szEvent + 1 : areas.szEvent;
    const size_t nHeader = strlen(areas.szRestart);
    const size_t nText = strnlen(pszText, sizeof(areas.szRestart) - 1 - nHeader);
    memcpy(areas.szRestart + nHeader, pszText, nText);
    areas.szRestart[nHeader + nText] = '\0';
    *pnLen = nHeader + nText;
    return areas.szRestart;
}

void CDemuxFF::svc()
{
    std::unique_ptr<WorkAreas> areas(new WorkAreas());
    m_bCashHeader.store(0);
    const int nSupported = IsSupportedCodec(m_nCodecId) ? 1 : 0;
    {
        CSingleLock lock(m_hMutex.Get());
        m_pDemuxer->ForWord();
    }
    areas->ClearBatch();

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
                if (areas->nBatchLen > 0) {
                    Deliver(*areas, areas->szBatch);
                    areas->ClearBatch();
                }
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
