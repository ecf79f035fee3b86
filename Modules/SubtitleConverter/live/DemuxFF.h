// The live converter: reads one embedded subtitle stream of a media file on a
// worker thread, turns every event into a numbered WebVTT cue, keeps each cue
// in a cache and hands the host batches of WebVTT text through its callback.
#ifndef DEMUXFF_H
#define DEMUXFF_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "BaseThread.h"
#include "DemuxBase.h"
#include "DemuxFFMpeg.h"
#include "LiveCueCache.h"
#include "SCExport.h"
#include "SingleLock.h"
#include "jdef.h"

// An SSA time text ("h:mm:ss.cc") to milliseconds. Cleans pszTime in place
// first, writing 20 bytes, so it must point to at least 20 writable bytes. A
// text without two ':' and a '.' after them gives 0.
SC_EXPORT int SsaParseTime(char* pszTime);

// Leaves out every space of pszStr, cuts it at its first line end and writes
// it back as strncpy does with the bound nLen (padding with NUL bytes; a text
// of nLen characters or more stays unterminated).
SC_EXPORT void RemoveAllSpace(char* pszStr, unsigned long nLen);

class SC_EXPORT CDemuxFF : public CDemuxBase, public BaseThread {
public:
    CDemuxFF();
    ~CDemuxFF() override;

    int OpenFile(wchar_t* lpszFile, int nStream) override;
    int CloseFile() override;
    // The live converter answers no cue queries: these do nothing.
    int GetSubTitleByTime(long lTime, stSubTitle** ppSubTitle) override;
    int GetNearbySubTitle(long lTime, stSubTitle** ppSubTitle, long* plDelta) override;
    int GetRemainSubTitle(stSubTitle** ppSubTitle) override;
    int AddSubTitle(stSubTitle* pSubTitle);

    // A null callback changes nothing. Set before the worker starts.
    void SetVttCallBack(VttCallBack pfnCallBack, void* pUser);
    // Records ullTime (ms) and moves the input there.
    int SeekSubpic(unsigned long long ullTime);
    // Called from the host's callback, on the worker thread, by an owner that
    // lets go of the converter: no callback follows, the worker ends when the
    // callback returns and then frees the converter. False on any other
    // thread, where nothing changes.
    bool ReleaseFromCallback();
    // Finds the cached cue that spans the last seek time and makes the worker
    // replay the cache from there. Takes no lock, so it may only be called
    // while the cache cannot grow: on the worker thread, while no worker
    // runs, or after the stream has been drained.
    // "Cash": the cue cache, spelt as hosts of the converter know it.
    int IsInCashList();

    char* ASS2VTT(char* src, int nUnused, char* dst, int cap);

    // Converts the event at the start of pszText (nLen bytes at most) and
    // appends its cue to pszOut; returns where the next event of the packet
    // begins, or null.
    char* ChangeToWebVTT(char* pszText, int nLen, long long llStart, long long llEnd, char* pszOut);
    // The event text of a packet payload of nSize bytes, by the stream's
    // codec: of a mov_text sample the text after its 16-bit length field,
    // without the style boxes that follow it (bounded by the length and the
    // payload), of any other payload all of it. False for a payload that
    // holds no event: a mov_text sample without text, which only ends the
    // one before it.
    bool PayloadText(const uint8_t* pData, int nSize, std::string_view* pText) const;
    // Splits one event into its start and end fields (areas of at least 21
    // bytes) and its converted text (nCueCap bytes); returns where the next
    // event begins, or null. The layout follows the stream's codec: current
    // FFmpeg hands out ASS events without "Dialogue" and times, and SubRip,
    // mov_text, WebVTT and raw text cues as bare text, one per packet; other
    // ids carry "Dialogue" lines.
    char* FindAssSubpicText(char* pszText, int nLen, char* pszCueText, int nCueCap, char* pszStart, char* pszEnd);

protected:
    void svc() override;

public:
    // Every converted event with the packet's times, in conversion order.
    CLiveCueCache m_vecSubTitle;
    int64_t m_llCueCount;
    VttCallBack m_pfnVttCallBack;
    void* m_pUserData;
    // Written by the host's thread, read by the worker.
    std::atomic<int64_t> m_llSeekTime;
    // The replay position and its header flag are set by IsInCashList and
    // read by the worker's replay step.
    std::atomic<int64_t> m_llCashIndex;  // "Cash": the cue cache
    CPthreadMutex m_hMutex;
    std::atomic<int32_t> m_bCashHeader;
    std::unique_ptr<CSingleFFMpegDemuxer> m_pDemuxer;
    int32_t m_nCodecId;
    int32_t m_lPrevStart;
    int32_t m_lPrevEnd;

private:
    struct WorkAreas;

    // The number of the last cue header written, and whether the event
    // converted last continued that cue instead of writing its own.
    int32_t m_nHeaderNumber = 0;
    bool m_bEventContinues = false;
    // Whether the text written for that cue so far ends at the start of a
    // line (right after its timing line, or after a line end of its text).
    bool m_bCueAtLineStart = true;

    bool ReplayStep(WorkAreas& areas);
    void ConvertPacket(const AVPacket* pPacket, WorkAreas& areas);
    void Deliver(const char* pszDocument);
    void PauseAfterDelivery();
};

#endif
