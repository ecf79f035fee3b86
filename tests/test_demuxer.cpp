// The FFmpeg demuxer: stream selection, packet times in milliseconds, key
// flags, skipped streams, end of file, seeking, broken inputs and the
// release of everything it owns.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "DemuxFFMpeg.h"
#include "FFmpegLoader.h"
#include "TestSupport.h"

namespace {

std::string Media(const std::string& name) { return testsupport::MediaPath(name); }

// OpenDemuxer takes a writable wide buffer, so the path is converted into a local string that
// lives only for this call. The demuxer must therefore keep a copy of its own, which the m_szPath
// test below compares after the return.
int Open(CSingleFFMpegDemuxer& demux, const std::string& path)
{
    std::wstring wide = testsupport::Wide(path);
    return demux.OpenDemuxer(wide.data());
}

// A full copy of one packet, needed because the demuxer refills the same m_packet on the next
// ForWord. The unit of the times depends on who filled it: milliseconds from ReadAll, the stream's
// own time base from RawPackets, which also leaves data empty.
struct Pkt {
    int nStream;
    int64_t llPts;
    int64_t llDts;
    int64_t llDuration;
    int nFlags;
    std::string data;
};

// Everything ForWord hands out until it answers 0.
std::vector<Pkt> ReadAll(CSingleFFMpegDemuxer& demux)
{
    std::vector<Pkt> out;
    // The limit of 1000 turns a demuxer that never ends into a failed count instead of a hanging
    // test. The loop stops at the first answer other than 1, so callers check the number of
    // packets to notice an early end.
    for (int i = 0; i < 1000 && demux.ForWord() == 1; ++i) {
        const AVPacket* p = demux.m_packet.get();
        out.push_back({p->stream_index, p->pts, p->dts, p->duration, p->flags,
                       std::string(reinterpret_cast<const char*>(p->data), static_cast<size_t>(p->size))});
    }
    return out;
}

// The packets of one stream as FFmpeg itself reads them, times unchanged.
std::vector<Pkt> RawPackets(const std::string& path, int nStream)
{
    std::vector<Pkt> out;
    AVFormatContext* ctx = avformat_alloc_context();
    // These are the same flags the demuxer sets on its own context, so both readers fill in
    // missing times alike and their packets can be compared one by one.
    ctx->flags = AVFMT_FLAG_GENPTS;
    // On failure avformat_open_input frees a context the caller allocated, so the early return has
    // nothing to release. The caller sees an empty vector.
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) != 0) return out;
    avformat_find_stream_info(ctx, nullptr);
    AVPacketPtr pkt(av_packet_alloc());
    while (av_read_frame(ctx, pkt.get()) >= 0) {
        if (pkt->stream_index == nStream)
            out.push_back({pkt->stream_index, pkt->pts, pkt->dts, pkt->duration, pkt->flags, {}});
        // This runs for packets of other streams too: av_read_frame hands over a reference each
        // time, and a skipped packet would leak its buffer without it.
        av_packet_unref(pkt.get());
    }
    avformat_close_input(&ctx);
    return out;
}

std::vector<int64_t> Pts(const std::vector<Pkt>& pkts)
{
    std::vector<int64_t> out;
    for (const Pkt& p : pkts) out.push_back(p.llPts);
    return out;
}

// A demuxer with CreateDemuxer done, as its owner uses it.
class DemuxerTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running on a demuxer that was never set up.
    // There is no TearDown: a test that does not call DestoryDemuxer leaves the release to the
    // destructor of m_demux.
    void SetUp() override { ASSERT_EQ(m_demux.CreateDemuxer(), 1); }
    CSingleFFMpegDemuxer m_demux;
};

TEST_F(DemuxerTest, SelectorKeepsOnlyItsLow14Bits)
{
    ASSERT_EQ(Open(m_demux, Media("av_subs.mkv")), 0);
    // The comparison is for equality, not for one bit: the demuxer replaces FFmpeg's default flags
    // instead of adding to them.
    EXPECT_EQ(m_demux.m_pFormatCtx->flags, AVFMT_FLAG_GENPTS);

    // The index is the selector AND 0x3FFF: 0x4002 gives 2, 0x8003 gives 3 and 0x4000 gives 0. The
    // file has streams 0 to 4, so 5 finds nothing, and neither do 0x3FFF and -1, which both become
    // 16383.
    struct {
        int nSelector;
        int nIndex;
    } cases[] = {
        {2, 2}, {0x4002, 2}, {0x8003, 3}, {0, 0}, {0x4000, 0}, {5, -1}, {0x3FFF, -1}, {-1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nSelector);
        // No row expects index 1, so a lookup that stored its result in m_nStreamIndex would show
        // up below.
        m_demux.m_nStreamIndex = 1;
        EXPECT_EQ(m_demux.FindStreamIndex(c.nSelector), c.nIndex);
        // The selector is remembered whole, with its upper bits, even when no stream matches it.
        EXPECT_EQ(m_demux.m_nStreamId, c.nSelector);
        EXPECT_EQ(m_demux.m_nStreamIndex, 1);  // a lookup selects nothing
    }

    // Opening stores both forms: the full selector in m_nStreamId, and the masked index 2 in
    // m_nStreamIndex and as the key of the record.
    EXPECT_EQ(m_demux.OpenStream(0x4002), 0);
    EXPECT_EQ(m_demux.m_nStreamId, 0x4002);
    EXPECT_EQ(m_demux.m_nStreamIndex, 2);
    ASSERT_EQ(m_demux.m_mapDecode.size(), 1u);
    EXPECT_EQ(m_demux.m_mapDecode.begin()->first, 2);
    EXPECT_EQ(m_demux.GetStreamCodeID(), AV_CODEC_ID_ASS);
}

TEST_F(DemuxerTest, RecordPerOpenedStream)
{
    ASSERT_EQ(Open(m_demux, Media("av_subs.mkv")), 0);
    // The start times are in milliseconds. For the two subtitle streams they equal the time of the
    // first event, 500 and 700, which the packet test further down reads from the same file.
    struct {
        int nStream;
        int nType;
        AVCodecID id;
        int64_t llStart;
    } cases[] = {
        {0, 1, AV_CODEC_ID_H264, 0},
        {1, 2, AV_CODEC_ID_FLAC, 0},
        {2, 3, AV_CODEC_ID_ASS, 500},
        {3, 3, AV_CODEC_ID_SUBRIP, 700},
    };
    // All four streams are opened on one demuxer, so records pile up while GetStreamCodeID follows
    // the stream opened last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nStream);
        ASSERT_EQ(m_demux.OpenStream(c.nStream), 0);
        EXPECT_EQ(m_demux.GetStreamCodeID(), c.id);
        const ST_AVDECODE& rec = m_demux.m_mapDecode.at(c.nStream);
        EXPECT_EQ(rec.nStreamIndex, c.nStream);
        EXPECT_EQ(rec.nMediaType, c.nType);
        ASSERT_NE(rec.pCodecCtx, nullptr);
        EXPECT_EQ(rec.pCodecCtx->codec_id, c.id);
        ASSERT_NE(rec.pCodec, nullptr);
        EXPECT_EQ(rec.pCodec->id, c.id);
        EXPECT_EQ(rec.llStartTime, c.llStart);
        EXPECT_EQ(rec.llCurTime, c.llStart);
        EXPECT_EQ(rec.nReserved, -1);
    }

    // Opening a stream again keeps its record as it was.
    const AVCodecContext* pFirst = m_demux.m_mapDecode.at(2).pCodecCtx;
    // The same context pointer shows that the second call built no new decoder context. Replacing
    // it would leave anyone who holds the first pointer with a dangling one, or leak the first
    // context.
    EXPECT_EQ(m_demux.OpenStream(2), 0);
    EXPECT_EQ(m_demux.m_mapDecode.size(), 4u);
    EXPECT_EQ(m_demux.m_mapDecode.at(2).pCodecCtx, pFirst);
}

TEST_F(DemuxerTest, RefusedStreamsLeaveNothingOpened)
{
    ASSERT_EQ(Open(m_demux, Media("av_subs.mkv")), 0);
    // Stream 4 is an attachment, 7 does not exist.
    for (int nStream : {4, 7}) {
        SCOPED_TRACE(nStream);
        // A refusal must leave no trace: no record, no codec id and no stream for ForWord to read,
        // although the input itself is open.
        EXPECT_EQ(m_demux.OpenStream(nStream), -1);
        EXPECT_TRUE(m_demux.m_mapDecode.empty());
        EXPECT_EQ(m_demux.GetStreamCodeID(), 0);
        EXPECT_EQ(m_demux.ForWord(), 0);
        EXPECT_EQ(m_demux.m_bPacketReady, 0);
    }
    EXPECT_EQ(m_demux.m_nStreamIndex, -1);
    // The lookup does find the attachment, since it only asks whether the index exists. It is
    // OpenStream that turns the stream down.
    EXPECT_EQ(m_demux.FindStreamIndex(4), 4);
}

TEST_F(DemuxerTest, ForWordBeforeOpenStreamReadsNothing)
{
    AVPacketPtr copy(av_packet_alloc());
    // ForWord has to cope with two incomplete states: no input here, and an open input without a
    // chosen stream after the next line.
    EXPECT_EQ(m_demux.ForWord(), 0);  // no input at all
    ASSERT_EQ(Open(m_demux, Media("av_subs.mkv")), 0);
    EXPECT_EQ(m_demux.ForWord(), 0);
    EXPECT_EQ(m_demux.m_bPacketReady, 0);
    EXPECT_EQ(m_demux.GetCompressFrame(copy.get()), 0);
    // With no packet ready, a null target is answered with 0 as well.
    EXPECT_EQ(m_demux.GetCompressFrame(nullptr), 0);

    // Nothing was consumed: the first subtitle event is still there.
    ASSERT_EQ(m_demux.OpenStream(2), 0);
    ASSERT_EQ(m_demux.ForWord(), 1);
    EXPECT_EQ(m_demux.m_packet->pts, 500);
}

// Subtitle packets: times already in ms stay as they are, flags become 1,
// payload is the event and the other streams never show up.
TEST_F(DemuxerTest, SubtitleStreamsOfAMixedFile)
{
    struct {
        int nStream;
        std::vector<int64_t> pts;
        std::vector<int64_t> durations;
        std::vector<std::string> texts;
    } cases[] = {
        {2,
         {500, 1500, 2500, 3100},
         {700, 700, 700, 700},
         {"0,0,Default,,0,0,0,,First line", "1,0,Default,,0,0,0,,Second {\\i1}line{\\i0}",
          "2,0,Default,,0,0,0,,Third\\Nline", "3,0,Default,,0,0,0,,Fourth line"}},
        {3, {700, 1900, 3000}, {700, 700, 600}, {"Eins", "Zwei", "Drei"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nStream);
        // Each row needs a fresh demuxer: reading one stream to its end also consumes the packets
        // of the others, so a second stream could not be read from the same position.
        CSingleFFMpegDemuxer demux;
        demux.CreateDemuxer();
        ASSERT_EQ(Open(demux, Media("av_subs.mkv")), 0);
        ASSERT_EQ(demux.OpenStream(c.nStream), 0);
        std::vector<Pkt> pkts = ReadAll(demux);
        // This has to be an ASSERT, because the loop below indexes the expected vectors by packet
        // number.
        ASSERT_EQ(pkts.size(), c.pts.size());
        for (size_t i = 0; i < pkts.size(); ++i) {
            EXPECT_EQ(pkts[i].nStream, c.nStream);
            EXPECT_EQ(pkts[i].llPts, c.pts[i]);
            EXPECT_EQ(pkts[i].llDts, c.pts[i]);
            EXPECT_EQ(pkts[i].llDuration, c.durations[i]);
            EXPECT_EQ(pkts[i].nFlags, AV_PKT_FLAG_KEY);
            // An ASS payload is the event line without its times, beginning with the event's
            // running number from 0. A SubRip payload is the bare text.
            EXPECT_EQ(pkts[i].data, c.texts[i]);
        }
        // The read that found the end of the file cleared the ready flag, so the last packet can't
        // be handed out again.
        EXPECT_EQ(demux.m_bPacketReady, 0);
        demux.DestoryDemuxer();
    }
}

// Key flags by media type, and no packet of the stream lost or added while
// the others are skipped.
TEST(DemuxerFlags, KeyFlagOnlyForSubtitlesAndH264)
{
    // bPFrames: the stream holds packets read without the key flag.
    struct {
        // bAllKey is what the demuxer should produce and bPFrames what the file contains. Rows
        // with bAllKey false expect the flags exactly as FFmpeg read them.
        const char* file;
        int nStream;
        bool bAllKey;
        bool bPFrames;
    } cases[] = {
        {"av_subs.mkv", 0, true, true},    // H.264
        {"av_subs.mkv", 1, false, false},  // FLAC
        {"av.ts", 0, false, true},         // MPEG-4 video
        {"av.ts", 1, false, false},        // MP2
        {"srt_only.mkv", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " stream " + std::to_string(c.nStream));
        // FFmpeg's own reading is the reference for both the number of packets and their flags. An
        // empty result would make every comparison below pass without testing anything, hence the
        // ASSERT that follows.
        std::vector<Pkt> raw = RawPackets(Media(c.file), c.nStream);
        ASSERT_FALSE(raw.empty());
        CSingleFFMpegDemuxer demux;
        demux.CreateDemuxer();
        ASSERT_EQ(Open(demux, Media(c.file)), 0);
        ASSERT_EQ(demux.OpenStream(c.nStream), 0);
        std::vector<Pkt> pkts = ReadAll(demux);
        ASSERT_EQ(pkts.size(), raw.size());
        bool bRawNonKey = false;
        for (size_t i = 0; i < pkts.size(); ++i) {
            EXPECT_EQ(pkts[i].nStream, c.nStream);
            // In the bAllKey rows the flags must equal the key flag alone, so any other flag bit
            // the packet carried is gone.
            EXPECT_EQ(pkts[i].nFlags, c.bAllKey ? AV_PKT_FLAG_KEY : raw[i].nFlags) << i;
            bRawNonKey |= (raw[i].nFlags & AV_PKT_FLAG_KEY) == 0;
        }
        // This checks the media, not the demuxer. For the H.264 row it proves that some packets
        // really came in without the key flag, so finding it on all of them means the demuxer set
        // it.
        EXPECT_EQ(bRawNonKey, c.bPFrames);
        demux.DestoryDemuxer();
    }
}

TEST_F(DemuxerTest, TimesOfA90kHzStreamBecomeMilliseconds)
{
    // The unconverted values make the scale visible: 63000 / 90 is 700 ms, the second time
    // expected below, and 18000 / 90 is the duration of 200 ms.
    std::vector<Pkt> raw = RawPackets(Media("av.ts"), 0);
    ASSERT_EQ(raw.size(), 5u);
    EXPECT_EQ(raw[1].llPts, 63000);
    EXPECT_EQ(raw[1].llDuration, 18000);

    ASSERT_EQ(Open(m_demux, Media("av.ts")), 0);
    ASSERT_EQ(m_demux.OpenStream(0), 0);
    EXPECT_EQ(m_demux.m_mapDecode.at(0).llStartTime, 500);
    std::vector<Pkt> pkts = ReadAll(m_demux);
    EXPECT_EQ(Pts(pkts), (std::vector<int64_t>{500, 700, 900, 1100, 1300}));
    for (const Pkt& p : pkts) {
        // The frames are stored in display order, so decoding and display times agree before and
        // after the conversion.
        EXPECT_EQ(p.llDts, p.llPts);
        EXPECT_EQ(p.llDuration, 200);
    }

    // Audio starts at 42294 (469.93 ms): the start time is cut toward zero,
    // packet times are rounded.
    ASSERT_EQ(m_demux.OpenStream(1), 0);
    EXPECT_EQ(m_demux.m_mapDecode.at(1).llStartTime, 469);
    // The first ReadAll has drained the input, so it is closed and opened again to reach the first
    // audio packet. No new CreateDemuxer is needed between DestoryDemuxer and the next open.
    m_demux.DestoryDemuxer();
    ASSERT_EQ(Open(m_demux, Media("av.ts")), 0);
    ASSERT_EQ(m_demux.OpenStream(1), 0);
    pkts = ReadAll(m_demux);
    ASSERT_EQ(pkts.size(), 14u);
    // 42294 / 90 is 469.93, which rounds to 470, one more than the start time kept for the same
    // stream.
    EXPECT_EQ(pkts[0].llPts, 470);
    EXPECT_EQ(pkts[1].llPts, 542);
    EXPECT_EQ(pkts[0].llDuration, 72);
}

TEST_F(DemuxerTest, MissingTimesStayMissing)
{
    // A raw H.264 stream with B frames carries no times at all.
    ASSERT_EQ(Open(m_demux, Media("bframes.h264")), 0);
    ASSERT_EQ(m_demux.OpenStream(0), 0);
    EXPECT_EQ(m_demux.m_mapDecode.at(0).nMediaType, 1);
    std::vector<Pkt> pkts = ReadAll(m_demux);
    ASSERT_EQ(pkts.size(), 10u);
    for (const Pkt& p : pkts) {
        // AV_NOPTS_VALUE is the smallest 64-bit number. It has to bypass the conversion, or it
        // would turn into an ordinary looking but meaningless time.
        EXPECT_EQ(p.llPts, AV_NOPTS_VALUE);
        EXPECT_EQ(p.llDts, AV_NOPTS_VALUE);
        EXPECT_EQ(p.llDuration, 200);  // 240000 at 1/1200000
        // The key flag is set on every packet of an H.264 stream, B frames included.
        EXPECT_EQ(p.nFlags, AV_PKT_FLAG_KEY);
    }
}

TEST(DemuxerTime, StartTimeInDoublePrecisionCutTowardZero)
{
    // The time base is applied as a double before the cut. 1200 ticks of 1/48000 s are exactly 25
    // ms on paper, but the floating-point product falls just short, so 24 is the expected answer.
    // Integer arithmetic would give 25 and fail this row.
    struct {
        AVRational tb;
        int64_t llStart;
        int64_t llMs;
    } cases[] = {
        {{1, 1000}, 5000, 5000},
        {{1, 90000}, 45000, 500},
        {{1, 48000}, 1200, 24},  // the product is just below 25
        {{1, 90000}, -45000, -500},
        {{1, 1000}, AV_NOPTS_VALUE, INT64_MIN},
        {{1, 1}, AV_NOPTS_VALUE, INT64_MIN},  // far outside 64 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.llStart);
        EXPECT_EQ(StreamStartTimeMs(c.tb, c.llStart), c.llMs);
    }
}

TEST(DemuxerTime, PacketTimesRescaledWithoutOverflow)
{
    // PacketTimeToMs takes the time first and the time base second, the reverse of
    // StreamStartTimeMs. 45 ticks of 1/90 s are half a second, so 500.
    struct {
        int64_t llTime;
        AVRational tb;
        int64_t llMs;
    } cases[] = {
        {90000, {1, 90000}, 1000},
        {1234, {1, 1000}, 1234},
        {45, {1, 90}, 500},
        {AV_NOPTS_VALUE, {1, 90000}, AV_NOPTS_VALUE},
        // times * 1000 no longer fits in 64 bits
        {9000000000000000000LL, {1, 90000}, 100000000000000000LL},
        {-9000000000000000000LL, {1, 90000}, -100000000000000000LL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.llTime);
        EXPECT_EQ(PacketTimeToMs(c.llTime, c.tb), c.llMs);
    }
}

TEST(DemuxerRead, ExactlyOneRetryOnTryAgain)
{
    // The retry hangs on this value, which is -11 on Linux, where EAGAIN is 11.
    ASSERT_EQ(AVERROR(EAGAIN), -11);
    // Each row scripts what successive reads answer. In the first, a success waits in third place
    // and must not be reached: the second EAGAIN is returned after two calls. The last two rows
    // show that neither end of file nor success causes another read.
    struct {
        std::vector<int> answers;
        int nResult;
        int nCalls;
    } cases[] = {
        {{AVERROR(EAGAIN), AVERROR(EAGAIN), 0}, AVERROR(EAGAIN), 2},
        {{AVERROR(EAGAIN), 0}, 0, 2},
        {{AVERROR(EAGAIN), AVERROR_EOF}, AVERROR_EOF, 2},
        {{AVERROR_EOF, 0}, AVERROR_EOF, 1},
        {{0, AVERROR(EAGAIN)}, 0, 1},
    };
    for (const auto& c : cases) {
        size_t nCalls = 0;
        // The callable hands out the next scripted answer and counts the calls at the same time,
        // so one too many shows in nCalls.
        int nResult = ReadFrameRetryOnce([&] { return c.answers[nCalls++]; });
        EXPECT_EQ(nResult, c.nResult);
        EXPECT_EQ(static_cast<int>(nCalls), c.nCalls);
    }
}

TEST_F(DemuxerTest, CopiesOutliveTheNextReadAndEndOfFileGivesNone)
{
    ASSERT_EQ(Open(m_demux, Media("ass_only.mkv")), 0);
    ASSERT_EQ(m_demux.OpenStream(0), 0);
    EXPECT_EQ(m_demux.m_mapDecode.at(0).llStartTime, INT64_MIN);  // no start known

    // The packets are checked only after the loop, when m_packet has been refilled several times.
    // A copy that still pointed into the demuxer's packet would by then hold other data.
    std::vector<AVPacketPtr> copies;
    while (m_demux.ForWord() == 1) {
        copies.emplace_back(av_packet_alloc());
        // The target comes straight from av_packet_alloc and is empty, whereas the repeated call
        // below finds it already holding a reference that has to be dropped first.
        ASSERT_EQ(m_demux.GetCompressFrame(copies.back().get()), 1);
        // Copying twice into the same packet must not leak the first copy.
        ASSERT_EQ(m_demux.GetCompressFrame(copies.back().get()), 1);
    }
    ASSERT_EQ(copies.size(), 5u);
    const char* texts[] = {"0,0,Default,,0,0,0,,Hello {\\b1}world{\\b0}",
                           "1,0,Default,,0,0,0,,Line one\\Nline two",
                           "2,0,Default,,0,0,0,,{\\u1}Under{\\u0} and {\\i1}italic{\\i0}",
                           "3,0,Default,,0,0,0,,Same start", "4,0,Default,,0,0,0,,Last cue"};
    // Two events start at 4000 and both must come through, in file order. Equal times are not
    // treated as duplicates.
    const int64_t starts[] = {1000, 2500, 4000, 4000, 6000};
    const int64_t durations[] = {1000, 1500, 1000, 1500, 1250};
    for (size_t i = 0; i < copies.size(); ++i) {
        const AVPacket* p = copies[i].get();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->data), static_cast<size_t>(p->size)), texts[i]);
        EXPECT_EQ(p->pts, starts[i]);
        EXPECT_EQ(p->duration, durations[i]);
        EXPECT_EQ(p->flags, AV_PKT_FLAG_KEY);
        av_packet_unref(copies[i].get());
    }

    // At the end nothing more comes, also when asked again.
    EXPECT_EQ(m_demux.m_bPacketReady, 0);
    // A fresh packet has null data and buf, so finding them null after the call shows that an
    // answer of 0 leaves the target alone.
    AVPacketPtr last(av_packet_alloc());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m_demux.ForWord(), 0);
        EXPECT_EQ(m_demux.GetCompressFrame(last.get()), 0);
        EXPECT_EQ(last->data, nullptr);
        EXPECT_EQ(last->buf, nullptr);
    }
}

TEST_F(DemuxerTest, SeekTakesMicrosecondsAndReadsOnFromThere)
{
    EXPECT_EQ(m_demux.Seek(0), -1);  // no input
    ASSERT_EQ(Open(m_demux, Media("av_subs.mkv")), 0);
    ASSERT_EQ(m_demux.OpenStream(2), 0);
    // Reading to the end first makes the seek below prove that it also leads back out of the
    // end-of-file state.
    ASSERT_EQ(ReadAll(m_demux).size(), 4u);

    // Success is any value from 0 upward and failure is negative, so the result is not compared
    // with one fixed number.
    EXPECT_GE(m_demux.Seek(0), 0);
    std::vector<Pkt> pkts = ReadAll(m_demux);
    EXPECT_EQ(Pts(pkts), (std::vector<int64_t>{500, 1500, 2500, 3100}));

    // 2.2 s (not 2.2 ms): reading goes on near there. Matroska may step
    // back to an event that can still show, never to the first one.
    EXPECT_GE(m_demux.Seek(2200000), 0);
    pkts = ReadAll(m_demux);
    ASSERT_FALSE(pkts.empty());
    EXPECT_GT(pkts.front().llPts, 500);
    EXPECT_LE(pkts.front().llPts, 2500);
    EXPECT_EQ(pkts.back().llPts, 3100);
}

// Inputs that are not (whole) media files: every call stays safe and the
// demuxer can be released, twice.
TEST(DemuxerBrokenInput, EveryCallStaysSafe)
{
    const std::string whole = testsupport::ReadFile(Media("av_subs.mkv"));
    // With this size the first cut, at 40 bytes, loses nearly everything, and the second keeps at
    // least 2000 bytes, enough for the stream list that the last row relies on.
    ASSERT_GT(whole.size(), 4000u);
    struct {
        std::string name;
        std::string path;
        bool bOpens;
    } cases[] = {
        {"missing", testsupport::ScratchDir() + "/no_such_file.mkv", false},
        {"empty", testsupport::WriteFile("empty.mkv", ""), false},
        {"text", testsupport::WriteFile("notes.dat", std::string(300, 'x') + "\nnot media\n"), false},
        {"cut header", testsupport::WriteFile("cut40.mkv", whole.substr(0, 40)), false},
        {"cut middle", testsupport::WriteFile("cut_half.mkv", whole.substr(0, whole.size() / 2)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSingleFFMpegDemuxer demux;
        demux.CreateDemuxer();
        const int nOpen = Open(demux, c.path);
        EXPECT_EQ(nOpen, c.bOpens ? 0 : -1);
        // The half file still lists its streams, so stream 2 opens. For the other rows there is no
        // input and OpenStream has to refuse.
        EXPECT_EQ(demux.OpenStream(2), nOpen == 0 ? 0 : -1);
        std::vector<Pkt> pkts = ReadAll(demux);
        // The whole file holds four events in this stream. The cut one must end early, without an
        // endless loop or a made-up packet.
        EXPECT_LT(pkts.size(), 4u);
        AVPacketPtr copy(av_packet_alloc());
        EXPECT_EQ(demux.GetCompressFrame(copy.get()), 0);
        // The result is not checked, since only one of the rows has an input to seek in. What
        // counts is that the call returns and the release below still works.
        demux.Seek(0);
        EXPECT_EQ(demux.DestoryDemuxer(), 1);
        // The second release finds everything gone already and still reports success. After that
        // the demuxer must answer like one that was never opened.
        EXPECT_EQ(demux.DestoryDemuxer(), 1);
        EXPECT_EQ(demux.m_pFormatCtx, nullptr);
        EXPECT_TRUE(demux.m_mapDecode.empty());
        EXPECT_EQ(demux.ForWord(), 0);
        EXPECT_EQ(demux.GetStreamCodeID(), 0);
        EXPECT_EQ(demux.Seek(0), -1);
    }
}

TEST_F(DemuxerTest, PathIsKeptBoundedAndANullPathChangesNothing)
{
    const std::string path = Media("srt_only.mkv");
    ASSERT_EQ(Open(m_demux, path), 0);
    EXPECT_EQ(std::wstring(m_demux.m_szPath), testsupport::Wide(path));

    // The null check comes before the old input is closed, so the earlier file stays open and its
    // path stays stored.
    EXPECT_EQ(m_demux.OpenDemuxer(nullptr), -1);
    EXPECT_NE(m_demux.m_pFormatCtx, nullptr);
    EXPECT_EQ(std::wstring(m_demux.m_szPath), testsupport::Wide(path));

    std::wstring longPath = L"/" + std::wstring(3000, L'd');
    // Unlike a null path, a path that can't be opened costs the old input: it has been closed by
    // the time the open fails.
    EXPECT_EQ(m_demux.OpenDemuxer(longPath.data()), -1);
    // Of 3001 characters 1023 are kept, leaving room for the terminator that the comparison as a
    // string depends on.
    EXPECT_EQ(std::wstring(m_demux.m_szPath), longPath.substr(0, 1023));
    EXPECT_EQ(m_demux.m_pFormatCtx, nullptr);
}

// Reopening, recreating and dropping a demuxer in every state: the leak
// checker of the sanitizer build sees whatever is left behind.
TEST(DemuxerLifecycle, NothingLeaksWhateverTheOrder)
{
    {
        // The inner block makes the destructor the only thing that releases the input, two decoder
        // contexts and a packet still waiting to be fetched.
        CSingleFFMpegDemuxer demux;  // no CreateDemuxer, no DestoryDemuxer
        ASSERT_EQ(Open(demux, Media("av_subs.mkv")), 0);
        ASSERT_EQ(demux.OpenStream(0), 0);
        ASSERT_EQ(demux.OpenStream(2), 0);
        ASSERT_EQ(demux.ForWord(), 1);
    }
    CSingleFFMpegDemuxer demux;
    demux.CreateDemuxer();
    ASSERT_EQ(Open(demux, Media("av_subs.mkv")), 0);
    ASSERT_EQ(demux.OpenStream(3), 0);
    ASSERT_EQ(demux.ForWord(), 1);

    // Another open replaces the input and its records.
    ASSERT_EQ(Open(demux, Media("ass_only.mkv")), 0);
    EXPECT_TRUE(demux.m_mapDecode.empty());
    // Stream 3 was selected in the previous file. The new open drops that choice, so nothing is
    // read until OpenStream is called again.
    EXPECT_EQ(demux.ForWord(), 0);
    ASSERT_EQ(demux.OpenStream(0), 0);
    ASSERT_EQ(demux.ForWord(), 1);
    EXPECT_EQ(demux.m_packet->pts, 1000);

    // CreateDemuxer starts over from nothing.
    EXPECT_EQ(demux.CreateDemuxer(), 1);
    EXPECT_EQ(demux.m_pFormatCtx, nullptr);
    EXPECT_TRUE(demux.m_mapDecode.empty());
    EXPECT_EQ(demux.m_nStreamIndex, -1);
    EXPECT_EQ(demux.m_szPath[0], L'\0');

    ASSERT_EQ(Open(demux, Media("av.ts")), 0);
    ASSERT_EQ(demux.OpenStream(1), 0);
    ASSERT_EQ(demux.ForWord(), 1);
    EXPECT_EQ(demux.DestoryDemuxer(), 1);
    // Only the payload is released. The packet structure itself survives DestoryDemuxer, so
    // m_packet can still be dereferenced here.
    EXPECT_EQ(demux.m_packet->buf, nullptr);
    EXPECT_EQ(demux.m_bPacketReady, 1);  // kept, but nothing is handed out
    AVPacketPtr copy(av_packet_alloc());
    // The ready flag is still 1 at this point, so the flag alone can't be what decides whether a
    // packet is copied.
    EXPECT_EQ(demux.GetCompressFrame(copy.get()), 0);
    EXPECT_EQ(demux.ForWord(), 0);
}

// The loader names the library that is missing, and with the libraries the
// build was made against it resolves every entry point.
TEST(FFmpegLoading, MissingLibrariesAreNamedAndPresentOnesResolveEverything)
{
    const FFmpegLibraryNames real = FFmpegSonames();
    // The rows after the first replace one library name each with one that can't be found and keep
    // the other two real, so the message must point to exactly that library.
    struct Case {
        FFmpegLibraryNames names;
        const char* pszMissing;  // null: the load succeeds
    } cases[] = {
        {real, nullptr},
        {{"libavutil.so.0-none", real.pszAvcodec, real.pszAvformat}, "libavutil.so.0-none"},
        {{real.pszAvutil, "libavcodec.so.0-none", real.pszAvformat}, "libavcodec.so.0-none"},
        {{real.pszAvutil, real.pszAvcodec, "libavformat.so.0-none"}, "libavformat.so.0-none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.pszAvformat);
        // Table and message buffer start out zeroed for every row, so nothing from an earlier
        // successful load can satisfy the checks.
        FFmpegApi api = {};
        char szError[256] = {};
        const bool bLoaded = LoadFFmpegLibraries(c.names, &api, szError, sizeof(szError));
        if (c.pszMissing == nullptr) {
            ASSERT_TRUE(bLoaded) << szError;
            EXPECT_STREQ(szError, "");
// SC_FFMPEG_ENTRY_POINTS applies this macro to each entry in its list, so an entry point added
// there is checked without touching the test. The lib argument is not needed here, and #name puts
// the function's name into a failure message.
#define SC_EXPECT_RESOLVED(lib, name) EXPECT_NE(api.name, nullptr) << #name;
            SC_FFMPEG_ENTRY_POINTS(SC_EXPECT_RESOLVED)
#undef SC_EXPECT_RESOLVED
            // The same functions the process links, not copies of them.
            EXPECT_EQ(api.av_read_frame, &av_read_frame);
            EXPECT_EQ(api.av_rescale(90000 * 1000LL, 1, 90000), 1000);
        } else {
            EXPECT_FALSE(bLoaded);
            EXPECT_NE(strstr(szError, c.pszMissing), nullptr) << szError;
        }
    }
    // The library's own copy: loaded once, the same for every caller.
    char szError[512] = "unset";
    FFmpegLoadError(szError, sizeof(szError));
    ASSERT_NE(GetFFmpeg(), nullptr) << szError;
    EXPECT_EQ(GetFFmpeg(), GetFFmpeg());
    EXPECT_STREQ(szError, "");
}

}  // namespace
