// SubRip and WebVTT files written from subtitle files: their exact bytes, and
// what an independent reader, FFmpeg's own demuxers, finds in every file we write.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CorpusManifest.h"
#include "JSubTitle.h"
#include "STDemux.h"
#include "TestSupport.h"

using testsupport::StdoutCapture;
using testsupport::Wide;

namespace {

struct Timed {
    long long start;
    long long end;
    bool operator<(const Timed& o) const { return start != o.start ? start < o.start : end < o.end; }
};

struct Block {
    Timed times;
    std::string text;  // converted text of its cues, joined by line feeds
};

struct FormatCloser {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct PacketFreer {
    void operator()(AVPacket* pkt) const { av_packet_free(&pkt); }
};

// The cues FFmpeg's demuxer for the type finds in a file, in ms; false when
// it cannot open the file at all.
bool ReadWithFFmpeg(const std::string& path, eSubTitleType type, std::vector<Timed>* cues)
{
    av_log_set_level(AV_LOG_QUIET);
    const AVInputFormat* format = av_find_input_format(type == eSubTitleTypeSRT ? "srt" : "webvtt");
    AVFormatContext* raw = nullptr;
    if (format == nullptr || avformat_open_input(&raw, path.c_str(), format, nullptr) < 0) return false;
    std::unique_ptr<AVFormatContext, FormatCloser> ctx(raw);
    std::unique_ptr<AVPacket, PacketFreer> pkt(av_packet_alloc());
    const AVRational ms = {1, 1000};
    while (av_read_frame(ctx.get(), pkt.get()) >= 0) {
        const AVRational base = ctx->streams[pkt->stream_index]->time_base;
        const long long start = av_rescale_q(pkt->pts, base, ms);
        cues->push_back({start, start + av_rescale_q(pkt->duration, base, ms)});
        av_packet_unref(pkt.get());
    }
    return true;
}

std::string Converted(const stSubTitle* cue)
{
    std::vector<char> work(kMaxCueText + 1);
    CJSubTitle::ASS2VTT(const_cast<char*>(cue->szText), 0, work.data(), static_cast<int>(kMaxCueText));
    return work.data();
}

// The blocks a conversion means to write, taken from the sorted cue list:
// the first cue starting at or after the search time (0 at first) and the
// cues sharing its start; the block ends at the first cue's end, and the
// search goes on at the end of its last cue, or 1 ms after the block's start
// when that end does not lie after it. Overlapped cues and cues before 0 are
// thus never written. An end before 0 has no stamp and is written as 0.
std::vector<Block> ExpectedBlocks(const CCueList& list)
{
    std::vector<Block> blocks;
    long long search = 0;
    for (;;) {
        size_t i = 0;
        while (i < list.Size() && list.At(i)->lStart < search) ++i;
        if (i == list.Size()) break;
        const long long start = list.At(i)->lStart;
        Block block{{start, std::max(start + list.At(i)->lDuration, 0LL)}, Converted(list.At(i))};
        while (i + 1 < list.Size() && list.At(i + 1)->lStart == start) block.text += "\n" + Converted(list.At(++i));
        blocks.push_back(block);
        search = std::max(start + list.At(i)->lDuration, start + 1);
    }
    return blocks;
}

// What FFmpeg's demuxers make of the blocks, as found by reading our files
// (ReaderQuirks below shows each point on a file of ours):
// - the SubRip demuxer skips a block whose text has no non-empty line;
// - both give a cue that ends before it starts the time up to the next
//   cue's start instead; the last cue keeps its own end.
// A WebVTT block is written without empty lines, so FFmpeg's WebVTT demuxer,
// which ends a cue at an empty line and stops reading at a chunk without
// timing, reads every block whole.
std::vector<Timed> AsFFmpegReadsThem(const std::vector<Block>& blocks, eSubTitleType type)
{
    std::vector<Timed> cues;
    for (const Block& block : blocks) {
        if (type == eSubTitleTypeSRT && block.text.find_first_not_of('\n') == std::string::npos) continue;
        cues.push_back(block.times);
    }
    for (size_t i = 0; i + 1 < cues.size(); ++i)
        if (cues[i].end < cues[i].start) cues[i].end = cues[i + 1].start;
    return cues;
}

// How many of FFmpeg's cues have the times of an expected cue (each used once).
size_t Matching(const std::vector<Timed>& read, const std::vector<Timed>& expected)
{
    std::multiset<Timed> left(expected.begin(), expected.end());
    size_t matching = 0;
    for (const Timed& cue : read) {
        auto it = left.find(cue);
        if (it == left.end()) continue;
        left.erase(it);
        ++matching;
    }
    return matching;
}

const char* Name(eSubTitleType type) { return type == eSubTitleTypeSRT ? "SubRip" : "WebVTT"; }

int Make(eSubTitleType type, const std::string& src, const std::string* dst, std::string* log = nullptr)
{
    std::wstring wsrc = Wide(src);
    std::wstring wdst = dst != nullptr ? Wide(*dst) : std::wstring();
    StdoutCapture capture;
    const int result = type == eSubTitleTypeSRT ? JSTMakeSRT(&wsrc[0], dst != nullptr ? &wdst[0] : nullptr)
                                                : JSTMakeVTT(&wsrc[0], dst != nullptr ? &wdst[0] : nullptr);
    if (log != nullptr) *log = capture.Take();
    return result;
}

// The cue list the conversion walks, opened the same way.
struct Source {
    explicit Source(const std::string& path)
    {
        std::wstring wide = Wide(path);
        StdoutCapture quiet;
        result = subtitle.OpenSubTitleFile(&wide[0], -1);
    }
    const CCueList& List() const { return subtitle.m_DemuxCustom.m_listSubTitle; }
    CJSubTitle subtitle;
    int result;
};

// Reads a written file back with FFmpeg and checks it against the blocks the
// walk means; returns how many cues FFmpeg read and how many of them match.
std::pair<size_t, size_t> ReadBack(const std::string& written, eSubTitleType type, const std::vector<Block>& blocks,
                                   std::vector<Timed>* expectedOut = nullptr)
{
    std::vector<Timed> read;
    EXPECT_TRUE(ReadWithFFmpeg(written, type, &read)) << written;
    const std::vector<Timed> expected = AsFFmpegReadsThem(blocks, type);
    if (expectedOut != nullptr) *expectedOut = expected;
    return {read.size(), Matching(read, expected)};
}

const std::string kEvents =
    "[Script Info]\r\nTitle: t\r\n\r\n[Events]\r\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";

std::string Dialogue(const char* start, const char* end, const char* text)
{
    return std::string("Dialogue: 0,") + start + "," + end + ",Default,,0,0,0,," + text + "\r\n";
}

struct Fixture {
    const char* name;
    std::string source;
    std::string vtt;            // the WebVTT file after its "WEBVTT" header
    const char* srt = nullptr;  // the SubRip file, when it is not AsSubRip(vtt)
};

// The SubRip form of a WebVTT body: no leading blank line, ',' before the milliseconds.
std::string AsSubRip(const std::string& body)
{
    std::string srt = body.substr(0, 2) == "\n\n" ? body.substr(2) : body;
    for (size_t p = 0; (p = srt.find(" --> ", p)) != std::string::npos; p += 5) {
        srt[srt.rfind('.', p)] = ',';
        srt[srt.find('.', p)] = ',';
    }
    return srt;
}

const Fixture kFixtures[] = {
    {"hello_world.srt", "1\n00:00:01,000 --> 00:00:04,000\nHello\n\n2\n00:00:05,000 --> 00:00:07,000\nWorld\n",
     "\n\n1\n00:00:01.000 --> 00:00:04.000\nHello\n\n2\n00:00:05.000 --> 00:00:07.000\nWorld"},
    // One block with the first cue's times; the walk goes on at the second cue's end.
    {"same_start.srt",
     "1\n00:00:01,000 --> 00:00:03,000\nA\n\n2\n00:00:01,000 --> 00:00:02,000\nB\n\n"
     "3\n00:00:02,000 --> 00:00:03,500\nC\n",
     "\n\n1\n00:00:01.000 --> 00:00:03.000\nA\nB\n\n2\n00:00:02.000 --> 00:00:03.500\nC"},
    // B starts inside A and is not written.
    {"overlap.srt",
     "1\n00:00:01,000 --> 00:00:03,000\nA\n\n2\n00:00:01,500 --> 00:00:02,500\nB\n\n"
     "3\n00:00:03,000 --> 00:00:04,000\nC\n",
     "\n\n1\n00:00:01.000 --> 00:00:03.000\nA\n\n2\n00:00:03.000 --> 00:00:04.000\nC"},
    {"two_lines.srt", "1\n00:00:01,000 --> 00:00:02,000\nLine1\nLine2\n",
     "\n\n1\n00:00:01.000 --> 00:00:02.000\nLine1\nLine2"},
    {"no_dialogue.ass", kEvents + "Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,note\r\n", ""},
    // Single precision: 0:00:08.03 is 8029 ms.
    {"single.ass", kEvents + Dialogue("0:00:08.03", "0:00:09.00", "only"),
     "\n\n1\n00:00:08.029 --> 00:00:09.000\nonly"},
    {"long_times.srt",
     "1\n01:02:03,004 --> 01:02:04,000\nA\n\n2\n100:00:00,000 --> 100:00:01,000\nB\n",
     "\n\n1\n01:02:03.004 --> 01:02:04.000\nA\n\n2\n100:00:00.000 --> 100:00:01.000\nB"},
    // Ends before starts: each block is written once and the walk ends; the
    // cue before 0 is never reached.
    {"negative.ass",
     kEvents + Dialogue("-1:59:59.00", "-1:59:59.50", "before zero") + Dialogue("0:00:01.00", "0:00:02.00", "A") +
         Dialogue("0:00:05.00", "0:00:04.00", "B") + Dialogue("0:00:06.00", "0:00:05.50", "C"),
     "\n\n1\n00:00:01.000 --> 00:00:02.000\nA\n\n2\n00:00:05.000 --> 00:00:04.000\nB"
     "\n\n3\n00:00:06.000 --> 00:00:05.500\nC"},
    // h:mm:ss:text lines: the block ends at its first cue's end (-20 ms
    // before the next line's time), the walk goes on after its last cue.
    {"timed_lines.txt", "0:00:01:Hello\n0:00:04:A|B\n0:00:04:C\n",
     "\n\n1\n00:00:01.000 --> 00:00:03.980\nHello\n\n2\n00:00:04.000 --> 00:00:03.980\nA\nB\nC"},
    // An end before 0 (two lines of one time: -20 ms) is written as 0.
    {"clamped_end.txt", "0:00:00:A\n0:00:00:B\n", "\n\n1\n00:00:00.000 --> 00:00:00.000\nA\nB"},
    {"tags.ass",
     kEvents + Dialogue("0:00:01.00", "0:00:02.00", "{\\b1}Bold{\\b0} text\\Nline two") +
         Dialogue("0:00:03.00", "0:00:04.00", "{\\i1}whole line") + Dialogue("0:00:05.00", "0:00:06.00", "{\\an8}Top") +
         Dialogue("0:00:07.00", "0:00:08.00", "{\\u1}{\\i1}U"),
     "\n\n1\n00:00:01.000 --> 00:00:02.000\nBold<b> text\nline two</b>\n\n2\n00:00:03.000 --> 00:00:04.000\n"
     "<i>whole line</i>\n\n3\n00:00:05.000 --> 00:00:06.000\nTop\n\n4\n00:00:07.000 --> 00:00:08.000\n<i><u>U</u></i>"},
    // An empty text: FFmpeg's SubRip demuxer skips the block.
    {"empty_text.srt", "1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n",
     "\n\n1\n00:00:01.000 --> 00:00:02.000\n\n\n2\n00:00:03.000 --> 00:00:04.000\nB"},
    // WebVTT text is written so that a WebVTT parser keeps all of it: no
    // empty line (within a text or where an empty text meets the next),
    // no bare "<", no "-->". SubRip text stays as converted.
    {"blank_line.ass",
     kEvents + Dialogue("0:00:01.00", "0:00:02.00", "A\\N\\NB") + Dialogue("0:00:01.00", "0:00:02.00", "") +
         Dialogue("0:00:01.00", "0:00:02.00", "D") + Dialogue("0:00:03.00", "0:00:04.00", "C"),
     "\n\n1\n00:00:01.000 --> 00:00:02.000\nA\nB\nD\n\n2\n00:00:03.000 --> 00:00:04.000\nC",
     "1\n00:00:01,000 --> 00:00:02,000\nA\n\nB\n\nD\n\n2\n00:00:03,000 --> 00:00:04,000\nC"},
    {"safe_text.srt", "1\n00:00:01,000 --> 00:00:02,000\na < b --> c <i>d</i>\n",
     "\n\n1\n00:00:01.000 --> 00:00:02.000\na &lt; b --&gt; c <i>d</i>",
     "1\n00:00:01,000 --> 00:00:02,000\na < b --> c <i>d</i>"},
};

}  // namespace

TEST(SubtitleOutput, WritesExactBytesThatFFmpegReadsBack)
{
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        const std::string src = testsupport::WriteFile(f.name, f.source);
        Source source(src);
        ASSERT_EQ(source.result, 0);
        const std::vector<Block> blocks = ExpectedBlocks(source.List());
        for (eSubTitleType type : {eSubTitleTypeVTT, eSubTitleTypeSRT}) {
            SCOPED_TRACE(Name(type));
            // An existing output file is emptied first.
            const std::string dst =
                testsupport::WriteFile(std::string(f.name) + (type == eSubTitleTypeSRT ? ".out.srt" : ".out.vtt"),
                                       std::string(100, 'x'));
            ASSERT_EQ(Make(type, src, &dst), 0);
            EXPECT_EQ(testsupport::ReadFile(dst),
                      type == eSubTitleTypeVTT ? "WEBVTT" + f.vtt : f.srt != nullptr ? f.srt : AsSubRip(f.vtt));
            std::vector<Timed> expected;
            const std::pair<size_t, size_t> read = ReadBack(dst, type, blocks, &expected);
            EXPECT_EQ(read.first, expected.size());
            EXPECT_EQ(read.second, expected.size());
        }
    }
}

TEST(SubtitleOutput, ReaderQuirksThatTheReadBackAllowsFor)
{
    // Shown on our own files, so that the allowances above rest on FFmpeg's
    // behaviour and not on guesses.
    struct Case {
        const char* fixture;
        eSubTitleType type;
        std::vector<Timed> read;
    } cases[] = {
        {"empty_text.srt", eSubTitleTypeSRT, {{3000, 4000}}},
        {"empty_text.srt", eSubTitleTypeVTT, {{1000, 2000}, {3000, 4000}}},
        // B ends before it starts: read as lasting up to C; C, the last, keeps its end.
        {"negative.ass", eSubTitleTypeVTT, {{1000, 2000}, {5000, 6000}, {6000, 5500}}},
        {"negative.ass", eSubTitleTypeSRT, {{1000, 2000}, {5000, 6000}, {6000, 5500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + Name(c.type));
        const Fixture* f = nullptr;
        for (const Fixture& candidate : kFixtures)
            if (std::string(candidate.name) == c.fixture) f = &candidate;
        ASSERT_NE(f, nullptr);
        const std::string src = testsupport::WriteFile(f->name, f->source);
        const std::string dst = testsupport::ScratchDir() + "/" + f->name + (c.type == eSubTitleTypeSRT ? ".srt" : ".vtt");
        ASSERT_EQ(Make(c.type, src, &dst), 0);
        std::vector<Timed> read;
        ASSERT_TRUE(ReadWithFFmpeg(dst, c.type, &read));
        ASSERT_EQ(read.size(), c.read.size());
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].start, c.read[i].start) << i;
            EXPECT_EQ(read[i].end, c.read[i].end) << i;
        }
    }
}

TEST(SubtitleOutput, FailuresWriteNoFile)
{
    const std::string srt = testsupport::WriteFile("ok.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    const std::string sami = testsupport::WriteFile("a.smi", "<SAMI>\r\n<BODY></BODY>\r\n</SAMI>\r\n");
    const std::string missing = testsupport::ScratchDir() + "/missing.srt";
    const std::string noDir = testsupport::ScratchDir() + "/no/such/dir/out.vtt";
    for (eSubTitleType type : {eSubTitleTypeVTT, eSubTitleTypeSRT}) {
        SCOPED_TRACE(Name(type));
        // A source that does not open leaves an existing output untouched.
        const std::string dst = testsupport::WriteFile("kept.out", "kept");
        EXPECT_EQ(Make(type, missing, &dst), eJSTErrOpen);
        EXPECT_EQ(Make(type, sami, &dst), eJSTErrUnSupport);
        EXPECT_EQ(testsupport::ReadFile(dst), "kept");
        const std::string fresh = testsupport::ScratchDir() + "/fresh.out";
        EXPECT_EQ(Make(type, missing, &fresh), eJSTErrOpen);
        EXPECT_EQ(Make(type, sami, &fresh), eJSTErrUnSupport);
        EXPECT_FALSE(testsupport::FileExists(fresh));

        // The output cannot be created: -2, after the source was parsed.
        std::string log;
        EXPECT_EQ(Make(type, srt, &noDir, &log), eJSTErrOpen);
        EXPECT_NE(log.find("SubTitle Count=1\r\n"), std::string::npos) << log;
        EXPECT_FALSE(testsupport::FileExists(noDir));
        EXPECT_EQ(Make(type, srt, nullptr, &log), eJSTErrOpen);
        EXPECT_NE(log.find("SubTitle Count=1\r\n"), std::string::npos) << log;
    }
}

namespace {

// Corpus files whose written text FFmpeg reads otherwise than the general
// allowances above say: it finds SubRip time lines inside the cue texts,
// which come from files that our grammars read differently from FFmpeg.
struct Difference {
    const char* file;
    eSubTitleType type;
    size_t read;      // cues FFmpeg reads
    size_t matching;  // of them, with the times of a written block
    const char* reason;
};

const Difference kDifferences[] = {
    {"AlexPoint-SubtitlesParser/20140116-103727_invalidSub", eSubTitleTypeSRT, 1874, 1873,
     "the block at 0 holds the block that a block without cue number took in as text (\"86\", "
     "\"00:07:07,459 --> 00:07:09,794\", ...): FFmpeg takes that time line as one more cue"},
    {"asticode-go-astisub/example-in-non-utf8.srt", eSubTitleTypeSRT, 4, 4,
     "read as h:mm:ss:text lines, so the texts are pieces of the SubRip time lines (\"00:02:04,08 --> "
     "00:02:07,12 X1:40 ...\"), which FFmpeg takes as the times of 4 cues instead of our 7 blocks"},
    {"asticode-go-astisub/example-in.srt", eSubTitleTypeSRT, 4, 4,
     "the same cues as example-in-non-utf8.srt in UTF-8"},
    {"byroot-pysrt/overlapping-dialogues.srt", eSubTitleTypeSRT, 3, 2,
     "read as h:mm:ss:text lines, so the texts hold the source's time lines: block 2's text begins with "
     "\"00:00:00,500 --> 00:00:02,500\", which FFmpeg takes as the times of the cue instead"},
};

}  // namespace

TEST(SubtitleOutput, CorpusFilesReadBackWithTheCuesWeMeant)
{
    SKIP_WITHOUT_CORPUS();
    const std::vector<testsupport::CorpusFile> corpus = testsupport::ReadCorpusManifest();
    ASSERT_FALSE(corpus.empty());
    std::set<std::pair<std::string, int>> used;
    for (const testsupport::CorpusFile& row : corpus) {
        SCOPED_TRACE(row.file);
        const std::string src = testsupport::CorpusPath(row.file);
        Source source(src);
        const std::vector<Block> blocks = ExpectedBlocks(source.List());
        for (eSubTitleType type : {eSubTitleTypeVTT, eSubTitleTypeSRT}) {
            SCOPED_TRACE(Name(type));
            const std::string dst = testsupport::ScratchDir() + "/corpus" + (type == eSubTitleTypeSRT ? ".srt" : ".vtt");
            remove(dst.c_str());
            ASSERT_EQ(Make(type, src, &dst), source.result);
            if (source.result != 0) {
                EXPECT_FALSE(testsupport::FileExists(dst));
                continue;
            }
            std::vector<Timed> expected;
            const std::pair<size_t, size_t> read = ReadBack(dst, type, blocks, &expected);
            const Difference* known = nullptr;
            for (const Difference& d : kDifferences)
                if (row.file == d.file && type == d.type) known = &d;
            if (known != nullptr) {
                used.insert({known->file, known->type});
                EXPECT_EQ(read.first, known->read) << known->reason;
                EXPECT_EQ(read.second, known->matching) << known->reason;
            } else {
                EXPECT_EQ(read.first, expected.size()) << "blocks written: " << blocks.size();
                EXPECT_EQ(read.second, expected.size());
            }
        }
    }
    for (const Difference& d : kDifferences)
        EXPECT_EQ(used.count({d.file, d.type}), 1u) << d.file << " is listed but was not read";
}
