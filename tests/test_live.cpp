// The live converter through its exported functions, on real media files:
// what the callback receives and when, the two log lines, unsupported and
// missing streams, seeking, stopping and destroying.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DemuxFF.h"
#include "LiveLogLines.h"
#include "STDemux.h"
#include "TaviLog.h"
#include "LiveRecord.h"
#include "TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

using testsupport::kEndLine;
using testsupport::OverLine;
const char* const kEndMark = kLiveEndOfStreamMark;
const char* const kOverMark = kLiveWorkerOverMark;

std::string Media(const std::string& name) { return testsupport::MediaPath(name); }

std::string Cue(int nNumber, long lStart, long lEnd, const std::string& text)
{
    return testsupport::LiveCue(nNumber, lStart, lEnd, text);
}

// The events of long_ass.mkv (see make_live_media.sh), as cues numbered from
// nFirstNumber.
std::string LongEvent(int k, int nNumber)
{
    char sz[80];
    snprintf(sz, sizeof(sz), "Line %03d of a long stream, long enough to fill a batch", k);
    return Cue(nNumber, (k - 1) * 500L, (k - 1) * 500L + 400, sz);
}
constexpr int kLongEvents = 120;
constexpr size_t kBatchBound = 8097;

struct LiveDelivery {
    std::string text;
    Clock::time_point at;
    bool bOnWorker;
    bool bMutexFree;
};

// What one live conversion hands out: log lines through the Tavi_Log sink
// and deliveries through the callback, with when and on which thread each
// came and whether the converter's mutex was free then.
class Recorder : public testsupport::CLiveRecord<LiveDelivery> {
public:
    using Delivery = LiveDelivery;

    static void Sink(const char* pszLine, void* pUser) { static_cast<Recorder*>(pUser)->AddLine(pszLine); }

    static void CallBack(const char* pszText, void* pUser)
    {
        Recorder* self = static_cast<Recorder*>(pUser);
        if (self->m_onDelivery) self->m_onDelivery();
        // A host may seek from its callback: the converter's mutex must be
        // free during a delivery.
        bool bFree = true;
        if (self->m_pProbe != nullptr) {
            bFree = pthread_mutex_trylock(self->m_pProbe->m_hMutex.Get()) == 0;
            if (bFree) pthread_mutex_unlock(self->m_pProbe->m_hMutex.Get());
        }
        std::unique_lock<std::mutex> lock(self->m_mutex);
        self->m_deliveries.push_back({pszText, Clock::now(), std::this_thread::get_id() != self->m_host, bFree});
        self->m_cv.notify_all();
        // A test may hold the worker inside its first delivery.
        if (self->m_bHoldFirst && self->m_deliveries.size() == 1)
            self->m_cv.wait(lock, [self] { return !self->m_bHoldFirst; });
    }

    void HoldFirstDelivery()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bHoldFirst = true;
    }
    void ReleaseFirstDelivery()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bHoldFirst = false;
        m_cv.notify_all();
    }
    std::vector<std::string> Texts()
    {
        std::vector<std::string> out;
        for (const Delivery& d : Deliveries()) out.push_back(d.text);
        return out;
    }

    CDemuxFF* m_pProbe = nullptr;
    // What the host does inside its callback; set while no delivery runs.
    std::function<void()> m_onDelivery;

private:
    bool m_bHoldFirst = false;
    const std::thread::id m_host = std::this_thread::get_id();
};

class LiveTest : public ::testing::Test {
protected:
    void SetUp() override { TaviLogSetSink(&Recorder::Sink, &m_rec); }
    void TearDown() override
    {
        Destroy();
        TaviLogSetSink(nullptr, nullptr);
    }

    void* Start(const std::string& path, int nStream, bool bCallBack = true)
    {
        std::wstring wide = testsupport::Wide(path);
        m_hLive = JSTStartInterSub(&wide[0], nStream, bCallBack ? &Recorder::CallBack : nullptr, &m_rec);
        m_rec.m_pProbe = static_cast<CDemuxFF*>(m_hLive);
        return m_hLive;
    }
    CDemuxFF* Live() { return static_cast<CDemuxFF*>(m_hLive); }
    void Destroy()
    {
        JSTInterSubDestroy(m_hLive);
        m_hLive = nullptr;
    }

    // Plays the converter and waits until it has drained the stream; after
    // the destroy every delivery has been made.
    void PlayToTheEnd()
    {
        ASSERT_EQ(JSTPlaySubpicWebVTT(m_hLive), 1);
        ASSERT_TRUE(m_rec.WaitForLine(kEndMark));
    }

    Recorder m_rec;
    void* m_hLive = nullptr;
};

TEST_F(LiveTest, ShortStreamsAreDeliveredOnceAtTheirEnd)
{
    const std::string kSecondText = "Subtitles that show on time,\nin any character set.";
    const std::string kReferences = "Tom &amp; Jerry &lt;3 AT&amp;T&nbsp;&#233;&#xE9;";
    const std::string kSmallTags = "<b>Bold</b> <i>it</i> <u>under</u>";
    struct Case {
        const char* file;
        int nStream;
        std::string text;
    } cases[] = {
        // ASS beside video, audio, SubRip and an attachment.
        {"av_subs.mkv", 2,
         Cue(1, 500, 1200, "First line") + Cue(2, 1500, 2200, "Second <i>line</i>") +
             Cue(3, 2500, 3200, "Third\nline") + Cue(4, 3100, 3800, "Fourth line")},
        {"av_subs.mkv", 0x4003,
         Cue(1, 700, 1400, "Eins") + Cue(2, 1900, 2600, "Zwei") + Cue(3, 3000, 3600, "Drei")},
        {"ass_only.mkv", 0,
         Cue(1, 1000, 2000, "Hello <b>world</b>") + Cue(2, 2500, 4000, "Line one\nline two") +
             Cue(3, 4000, 5000, "<u>Under</u> and <i>italic</i>") + Cue(4, 4000, 5500, "Same start") +
             Cue(5, 6000, 7250, "Last cue")},
        {"srt_only.mkv", 0,
         Cue(1, 500, 1500, "One") + Cue(2, 2000, 3000, "Two\nlines") + Cue(3, 3500, 4250, "Three")},
        // The text tracks of make_text_tracks.sh. mov_text: the text of each
        // sample without its length and style boxes; the empty samples that
        // fill the gaps are no cues.
        {"text_tracks.mp4", 0,
         Cue(1, 1000, 4000, "Hello, world!") + Cue(2, 5500, 8250, kSecondText) +
             Cue(3, 9000, 12000, "Caf\xC3\xA9 \xE2\x80\x94 d\xC3\xA9j\xC3\xA0 vu") +
             Cue(4, 13000, 15000, kReferences) + Cue(5, 16000, 18000, "Bold it under")},
        {"text_tracks.mkv", 0,
         Cue(1, 1000, 4000, "Hello, world!") + Cue(2, 5500, 8250, kSecondText) +
             Cue(3, 9000, 12000, "<i>Caf\xC3\xA9</i> \xE2\x80\x94 d\xC3\xA9j\xC3\xA0 vu") +
             Cue(4, 13000, 15000, kReferences) + Cue(5, 16000, 18000, kSmallTags)},
        // SubRip as written: references kept, capitals in small letters.
        {"text_tracks.mkv", 1,
         Cue(1, 1000, 4000, "<i>Hello, world!</i>") + Cue(2, 5500, 8250, kSecondText) +
             Cue(3, 9000, 12000, "<i>Caf\xC3\xA9</i> \xE2\x80\x94 d\xC3\xA9j\xC3\xA0 vu") +
             Cue(4, 13000, 15000, kReferences) + Cue(5, 16000, 18000, kSmallTags)},
        // Continued cues: no empty line where the two texts meet.
        {"text_tracks.mkv", 2,
         Cue(1, 1000, 2000, "First line\nSecond event") + Cue(3, 3000, 4000, "After an empty one") +
             Cue(5, 5000, 6000, "Alone")},
        // Raw text; NUT keeps no durations: each cue gets the shortest time.
        {"text_track.nut", 0,
         Cue(1, 1000, 1100, "Hello, world!") +
             Cue(2, 5500, 5600, "Subtitles that show on time,\r\nin any character set.") +
             Cue(3, 9000, 9100, "Caf\xC3\xA9 \xE2\x80\x94 d\xC3\xA9j\xC3\xA0 vu") +
             Cue(4, 13000, 13100, kReferences) + Cue(5, 16000, 16100, "Bold it under")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + std::string(" ") + std::to_string(c.nStream));
        Recorder rec;
        TaviLogSetSink(&Recorder::Sink, &rec);
        std::wstring wide = testsupport::Wide(Media(c.file));
        void* h = JSTStartInterSub(&wide[0], c.nStream, &Recorder::CallBack, &rec);
        ASSERT_NE(h, nullptr);
        rec.m_pProbe = static_cast<CDemuxFF*>(h);
        ASSERT_EQ(JSTPlaySubpicWebVTT(h), 1);
        ASSERT_TRUE(rec.WaitForLine(kEndMark));
        JSTInterSubDestroy(h);

        const std::vector<Recorder::Delivery> got = rec.Deliveries();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].text, "WEBVTT\n\n" + c.text);
        EXPECT_TRUE(got[0].bOnWorker);
        EXPECT_TRUE(got[0].bMutexFree);
        EXPECT_EQ(rec.Lines(), (std::vector<std::string>{kEndLine, OverLine(1)}));
        TaviLogSetSink(&Recorder::Sink, &m_rec);
    }
}

TEST_F(LiveTest, EveryEventIsCachedWithThePacketTimes)
{
    Start(Media("av_subs.mkv"), 2);
    PlayToTheEnd();
    // The worker now idles and no longer touches the cache.
    const CLiveCueCache& cache = Live()->m_vecSubTitle;
    ASSERT_EQ(cache.size(), 4u);
    const int32_t starts[] = {500, 1500, 2500, 3100};
    for (size_t i = 0; i < cache.size(); ++i) {
        EXPECT_EQ(cache[i].nIndex, static_cast<int32_t>(i + 1));
        EXPECT_EQ(cache[i].lStart, starts[i]);
        EXPECT_EQ(cache[i].lDuration, 700);
    }
    EXPECT_EQ(std::string(cache[3].szText), Cue(4, 3100, 3800, "Fourth line"));
    EXPECT_EQ(Live()->m_llCueCount, 4);
}

TEST_F(LiveTest, LongStreamIsHandedOverAtTheBatchBoundThenAtItsEnd)
{
    // The first delivery holds the events before the one that would carry
    // the batch to the bound; that one opens the next batch.
    std::string first;
    int k = 1;
    while (first.size() + LongEvent(k, k).size() < kBatchBound) first += LongEvent(k, k), ++k;
    std::string rest;
    for (; k <= kLongEvents; ++k) rest += LongEvent(k, k);
    ASSERT_GT(rest.size(), 0u);

    Start(Media("long_ass.mkv"), 0);
    PlayToTheEnd();
    Destroy();

    const std::vector<Recorder::Delivery> got = m_rec.Deliveries();
    ASSERT_EQ(got.size(), 2u);
    const std::string head = "WEBVTT\n\n\n\n1\n00:00:00.000 --> 00:00:00.400\n";
    EXPECT_EQ(got[0].text.compare(0, head.size(), head), 0) << got[0].text.substr(0, 60);
    EXPECT_EQ(got[0].text, "WEBVTT\n\n" + first);
    EXPECT_EQ(got[1].text, "WEBVTT\n\n" + rest);
    // The worker rests a second after a delivery in the middle of the stream.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(got[1].at - got[0].at).count(), 990);
    for (const Recorder::Delivery& d : got) EXPECT_TRUE(d.bMutexFree);
    EXPECT_EQ(m_rec.Lines(), (std::vector<std::string>{kEndLine, OverLine(1)}));
}

TEST_F(LiveTest, SeekWhileRunningGoesOnFromTheNewPosition)
{
    m_rec.HoldFirstDelivery();
    Start(Media("long_ass.mkv"), 0);
    ASSERT_EQ(JSTPlaySubpicWebVTT(m_hLive), 1);
    // The worker waits inside its first delivery while the input moves on.
    ASSERT_TRUE(m_rec.WaitForDeliveries(1));
    EXPECT_EQ(JSTSeekSubpicWebVTT(m_hLive, 55000), 1);
    EXPECT_EQ(Live()->m_llSeekTime.load(), 55000);
    m_rec.ReleaseFirstDelivery();
    ASSERT_TRUE(m_rec.WaitForLine(kEndMark));
    Destroy();

    const std::vector<std::string> got = m_rec.Texts();
    ASSERT_EQ(got.size(), 2u);
    // The event that crossed the bound was read before the seek; after it
    // the stream goes on near 55 s, and the numbers keep counting.
    int nLast = 0;
    while (got[0].find("\n\n" + std::to_string(nLast + 1) + "\n") != std::string::npos) ++nLast;
    ASSERT_GT(nLast, 1);
    const int kCrossing = nLast + 1;
    std::string expected = LongEvent(kCrossing, kCrossing);
    const size_t pos = got[1].find("\n\n" + std::to_string(kCrossing + 1) + "\n");
    ASSERT_NE(pos, std::string::npos) << got[1];
    const std::string afterSeek = got[1].substr(pos);
    // Clusters hold at most a second: the seek lands on one that starts
    // between 54 and 55 s, at event 109, 110 or 111.
    int nFirstAfter = 0;
    for (int j = 109; j <= 111; ++j)
        if (afterSeek.compare(0, LongEvent(j, kCrossing + 1).size(), LongEvent(j, kCrossing + 1)) == 0)
            nFirstAfter = j;
    ASSERT_NE(nFirstAfter, 0) << afterSeek.substr(0, 80);
    for (int j = nFirstAfter, n = kCrossing + 1; j <= kLongEvents; ++j, ++n) expected += LongEvent(j, n);
    EXPECT_EQ(got[1], "WEBVTT\n\n" + expected);
}

TEST_F(LiveTest, DestroyDuringThePauseEndsTheWorkerWithoutWaitingItOut)
{
    m_rec.HoldFirstDelivery();
    Start(Media("long_ass.mkv"), 0);
    ASSERT_EQ(JSTPlaySubpicWebVTT(m_hLive), 1);
    ASSERT_TRUE(m_rec.WaitForDeliveries(1));
    m_rec.ReleaseFirstDelivery();
    // The worker now rests its second after the delivery.
    const Clock::time_point start = Clock::now();
    Destroy();
    const long long llTookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();

    // A full second's wait would take 1.1 s with the destroy's own pause.
    EXPECT_LT(llTookMs, 900);
    EXPECT_EQ(m_rec.Deliveries().size(), 1u);
    EXPECT_EQ(m_rec.Lines(), std::vector<std::string>{OverLine(1)});
}

TEST_F(LiveTest, UnsupportedAndMissingStreamsDeliverNothing)
{
    struct Case {
        std::string path;
        int nStream;
    } cases[] = {
        {Media("av_subs.mkv"), 0},  // H.264 video
        {Media("av_subs.mkv"), 1},  // FLAC audio
        {Media("av_subs.mkv"), 4},  // attachment: not opened
        {Media("av_subs.mkv"), 9},  // no such stream
        {Media("no_such_file.mkv"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.nStream));
        Recorder rec;
        TaviLogSetSink(&Recorder::Sink, &rec);
        std::wstring wide = testsupport::Wide(c.path);
        void* h = JSTStartInterSub(&wide[0], c.nStream, &Recorder::CallBack, &rec);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(JSTPlaySubpicWebVTT(h), 1);
        // The worker ends by itself.
        ASSERT_TRUE(rec.WaitForLine(kOverMark));
        JSTInterSubDestroy(h);
        EXPECT_EQ(rec.Lines(), std::vector<std::string>{OverLine(0)});
        EXPECT_TRUE(rec.Deliveries().empty());
        TaviLogSetSink(&Recorder::Sink, &m_rec);
    }
}

TEST_F(LiveTest, HostIdsInTheFreeEntriesAreSupported)
{
    // The video stream's codec, added by the host after the built-in ids.
    ASSERT_EQ(g_supportSubpic[7], 0);
    g_supportSubpic[7] = AV_CODEC_ID_H264;
    Start(Media("av_subs.mkv"), 0);
    ASSERT_EQ(JSTPlaySubpicWebVTT(m_hLive), 1);
    const bool bEnded = m_rec.WaitForLine(kEndMark);
    Destroy();
    g_supportSubpic[7] = 0;
    ASSERT_TRUE(bEnded);
    EXPECT_EQ(m_rec.Lines(), (std::vector<std::string>{kEndLine, OverLine(1)}));
    // Twenty frames of 200 ms, each an "event" with the packet's times.
    ASSERT_EQ(m_rec.Deliveries().size(), 1u);
    EXPECT_NE(m_rec.Texts()[0].find("\n\n20\n00:00:03.800 --> 00:00:04.000\n"), std::string::npos);
}

TEST_F(LiveTest, SecondPlayWhileRunningIsRefusedAndASeekAfterTheEndReadsNothing)
{
    Start(Media("av_subs.mkv"), 3);
    ASSERT_EQ(JSTPlaySubpicWebVTT(m_hLive), 1);
    EXPECT_EQ(JSTPlaySubpicWebVTT(m_hLive), 0);
    ASSERT_TRUE(m_rec.WaitForLine(kEndMark));
    EXPECT_EQ(JSTPlaySubpicWebVTT(m_hLive), 0);  // drained, still running
    EXPECT_EQ(JSTSeekSubpicWebVTT(m_hLive, 0), 1);
    Destroy();
    EXPECT_EQ(m_rec.Deliveries().size(), 1u);
    EXPECT_EQ(m_rec.Lines(), (std::vector<std::string>{kEndLine, OverLine(1)}));
}

TEST_F(LiveTest, WithoutCallBackTheStreamIsStillConvertedAndCached)
{
    Start(Media("ass_only.mkv"), 0, false);
    PlayToTheEnd();
    EXPECT_EQ(Live()->m_vecSubTitle.size(), 5u);
    EXPECT_EQ(Live()->m_pfnVttCallBack, nullptr);
    Destroy();
    EXPECT_TRUE(m_rec.Deliveries().empty());
    EXPECT_EQ(m_rec.Lines(), (std::vector<std::string>{kEndLine, OverLine(1)}));
}

TEST_F(LiveTest, CacheLookupReplaysTheCuesFromTheSeekTime)
{
    Start(Media("ass_only.mkv"), 0);
    PlayToTheEnd();
    ASSERT_TRUE(m_rec.WaitForDeliveries(1));
    EXPECT_EQ(JSTSeekSubpicWebVTT(m_hLive, 4500), 1);
    // 4500 lies inside the third cue (4000 to 5000).
    EXPECT_EQ(Live()->IsInCashList(), 1);
    EXPECT_EQ(Live()->m_llSeekTime.load(), -1);
    ASSERT_TRUE(m_rec.WaitForDeliveries(4));
    Destroy();

    const std::vector<Recorder::Delivery> got = m_rec.Deliveries();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1].text, "WEBVTT\n\n" + Cue(3, 4000, 5000, "<u>Under</u> and <i>italic</i>"));
    EXPECT_EQ(got[2].text, Cue(4, 4000, 5500, "Same start"));
    EXPECT_EQ(got[3].text, Cue(5, 6000, 7250, "Last cue"));
    // The replay holds no lock of the converter's during the callback.
    for (const Recorder::Delivery& d : got) EXPECT_TRUE(d.bMutexFree);

    // No cue spans the time: no replay position.
    CDemuxFF idle;
    idle.m_llSeekTime = 4500;
    EXPECT_EQ(idle.IsInCashList(), 0);
    EXPECT_EQ(idle.m_llCashIndex.load(), -1);
}

// A host may seek from its callback: during a replay too, where the seek
// must neither wait for the worker nor change what is replayed.
TEST_F(LiveTest, SeekFromTheCallbackDuringAReplay)
{
    Start(Media("ass_only.mkv"), 0);
    PlayToTheEnd();
    ASSERT_TRUE(m_rec.WaitForDeliveries(1));
    m_rec.m_onDelivery = [this] { EXPECT_EQ(JSTSeekSubpicWebVTT(m_hLive, 100), 1); };
    EXPECT_EQ(JSTSeekSubpicWebVTT(m_hLive, 4500), 1);
    EXPECT_EQ(Live()->IsInCashList(), 1);
    ASSERT_TRUE(m_rec.WaitForDeliveries(4));
    Destroy();

    const std::vector<std::string> got = m_rec.Texts();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], "WEBVTT\n\n" + Cue(3, 4000, 5000, "<u>Under</u> and <i>italic</i>"));
    EXPECT_EQ(got[3], Cue(5, 6000, 7250, "Last cue"));
}

// The cache keeps an event's times and its text, cut as a cue record's
// text is, at an address that later events leave alone; an event costs
// its text and a few dozen bytes, not a whole record.
TEST(LiveCueCache, KeepsTimesAndTextAtStableAddressesAndLittleMore)
{
    const std::string whole(1024, 'w');
    const std::string longer(1500, 'x');
    struct Case {
        std::string text;
        std::string kept;
    } cases[] = {
        {"", ""},
        {"\n\n1\n00:00:01.000 --> 00:00:02.000\nHello", "\n\n1\n00:00:01.000 --> 00:00:02.000\nHello"},
        {whole, whole},
        {longer, longer.substr(0, 1023)},
    };
    CLiveCueCache cache;
    std::vector<const char*> stored;
    for (size_t i = 0; i < std::size(cases); ++i) {
        cache.Append(static_cast<int32_t>(i + 1), 1000 * static_cast<int32_t>(i), -5, cases[i].text.c_str());
        stored.push_back(cache[i].szText);
    }
    size_t nTextBytes = 0;
    const std::string filler = "\n\n9\n00:00:09.000 --> 00:00:10.000\nA line of about sixty bytes";
    for (int i = 0; i < 100000; ++i) {
        cache.Append(i, i, 1, filler.c_str());
        nTextBytes += filler.size() + 1;
    }
    ASSERT_EQ(cache.size(), std::size(cases) + 100000);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cache[i].nIndex, static_cast<int32_t>(i + 1));
        EXPECT_EQ(cache[i].lStart, 1000 * static_cast<int32_t>(i));
        EXPECT_EQ(cache[i].lDuration, -5);
        EXPECT_EQ(cache[i].szText, stored[i]);
        EXPECT_EQ(std::string(cache[i].szText), cases[i].kept);
    }
    EXPECT_EQ(std::string(cache[cache.size() - 1].szText), filler);
    for (const Case& c : cases) nTextBytes += c.kept.size() + 1;
    EXPECT_LE(cache.MemoryBytes(), 100 * cache.size() + nTextBytes);
}

TEST(LiveExports, NullHandlesAreRefused)
{
    EXPECT_EQ(JSTPlaySubpicWebVTT(nullptr), 0);
    EXPECT_EQ(JSTSeekSubpicWebVTT(nullptr, 90000), 0);
    JSTInterSubDestroy(nullptr);
}

TEST(LiveExports, TheCodecListDecidesWhatIsTaken)
{
    // The text codecs are taken, a picture codec and no codec are not.
    for (AVCodecID nId : {AV_CODEC_ID_SSA, AV_CODEC_ID_SRT, AV_CODEC_ID_ASS, AV_CODEC_ID_SUBRIP,
                          AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_WEBVTT, AV_CODEC_ID_TEXT})
        EXPECT_TRUE(IsLiveCodec(nId)) << nId;
    for (int nId : {int{AV_CODEC_ID_DVD_SUBTITLE}, int{AV_CODEC_ID_H264}, 0})
        EXPECT_FALSE(IsLiveCodec(nId)) << nId;
    // A host's entry in the free place is honoured; nothing past a 0 is read.
    ASSERT_EQ(g_supportSubpic[7], 0);
    g_supportSubpic[7] = AV_CODEC_ID_DVD_SUBTITLE;
    EXPECT_TRUE(IsLiveCodec(AV_CODEC_ID_DVD_SUBTITLE));
    const int nSixth = g_supportSubpic[6];
    g_supportSubpic[6] = 0;
    EXPECT_FALSE(IsLiveCodec(AV_CODEC_ID_DVD_SUBTITLE));
    EXPECT_FALSE(IsLiveCodec(nSixth));
    g_supportSubpic[6] = nSixth;
    g_supportSubpic[7] = 0;
}

}  // namespace
