// SubRip and WebVTT files written from subtitle files: their exact bytes, and
// what an independent reader, FFmpeg's own demuxers, finds in every file we write.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CorpusManifest.h"
#include "JSubTitle.h"
#include "STDemux.h"
#include "TestSupport.h"
#include "TextFormatFixtures.h"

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

// The cues FFmpeg's demuxer for the type finds in a file, in ms, and their
// texts without the line ends after them; false when it cannot open the
// file at all.
bool ReadWithFFmpeg(const std::string& path, eSubTitleType type, std::vector<Timed>* cues,
                    std::vector<std::string>* texts = nullptr)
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
        if (texts != nullptr) {
            std::string text(reinterpret_cast<const char*>(pkt->data), static_cast<size_t>(pkt->size));
            texts->push_back(text.substr(0, text.find_last_not_of("\r\n") + 1));
        }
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
// the cues of each distinct start time at or after 0, one block for each
// end among them, in the order of the first cue with that end; a cue whose
// end is not after its start ends 100 ms after it. Cues that start inside
// another block's time get blocks of their own; cues before 0 are never
// written.
std::vector<Block> ExpectedBlocks(const CCueList& list)
{
    std::vector<Block> blocks;
    size_t i = 0;
    while (i < list.Size() && list.At(i)->lStart < 0) ++i;
    while (i < list.Size()) {
        const long long start = list.At(i)->lStart;
        const size_t first = blocks.size();
        for (; i < list.Size() && list.At(i)->lStart == start; ++i) {
            long long end = start + list.At(i)->lDuration;
            if (end <= start) end = start + 100;
            size_t k = first;
            while (k < blocks.size() && blocks[k].times.end != end) ++k;
            if (k == blocks.size())
                blocks.push_back({{start, end}, Converted(list.At(i))});
            else
                blocks[k].text += "\n" + Converted(list.At(i));
        }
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
std::pair<size_t, size_t> ReadBack(const std::string& written, eSubTitleType type,
                                   const std::vector<Block>& blocks, std::vector<Timed>* expectedOut = nullptr)
{
    std::vector<Timed> read;
    EXPECT_TRUE(ReadWithFFmpeg(written, type, &read)) << written;
    const std::vector<Timed> expected = AsFFmpegReadsThem(blocks, type);
    if (expectedOut != nullptr) *expectedOut = expected;
    return {read.size(), Matching(read, expected)};
}

const std::string kEvents = "[Script Info]\r\nTitle: t\r\n\r\n[Events]\r\n"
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

std::string ConversionFixture(const char* name)
{
    return testsupport::ReadFile(testsupport::FixturePath(std::string("conversion/") + name));
}

const Fixture kFixtures[] = {
    {"hello_world.srt", "1\n00:00:01,000 --> 00:00:04,000\nHello\n\n2\n00:00:05,000 --> 00:00:07,000\nWorld\n",
     "\n\n1\n00:00:01.000 --> 00:00:04.000\nHello\n\n2\n00:00:05.000 --> 00:00:07.000\nWorld"},
    // Cues with the same start and another end keep their own ends: a block
    // each, in list order; those with the same end too share one.
    {"same_start.srt",
     "1\n00:00:01,000 --> 00:00:03,000\nA\n\n2\n00:00:01,000 --> 00:00:02,000\nB\n\n"
     "3\n00:00:02,000 --> 00:00:03,500\nC\n",
     "\n\n1\n00:00:01.000 --> 00:00:03.000\nA\n\n2\n00:00:01.000 --> 00:00:02.000\nB"
     "\n\n3\n00:00:02.000 --> 00:00:03.500\nC"},
    {"bilingual.ass",
     kEvents + Dialogue("0:01:02.44", "0:01:06.28", "Line one") +
         Dialogue("0:01:02.44", "0:01:20.76",
                  "\xE5\x87\xBA\xE8\x87\xAA\xE3\x80\x8A\xE5\x9C\xA3\xE7\xBB\x8F\xE3\x80\x8B") +
         Dialogue("0:01:02.44", "0:01:06.28", "Ligne un") + Dialogue("0:01:02.44", "0:01:20.76", "Long two"),
     "\n\n1\n00:01:02.440 --> 00:01:06.280\nLine one\nLigne un"
     "\n\n2\n00:01:02.440 --> "
     "00:01:20.760\n\xE5\x87\xBA\xE8\x87\xAA\xE3\x80\x8A\xE5\x9C\xA3\xE7\xBB\x8F\xE3\x80\x8B\nLong two"},
    // B starts inside A and is a block of its own, with its own times.
    {"overlap.srt",
     "1\n00:00:01,000 --> 00:00:03,000\nA\n\n2\n00:00:01,500 --> 00:00:02,500\nB\n\n"
     "3\n00:00:03,000 --> 00:00:04,000\nC\n",
     "\n\n1\n00:00:01.000 --> 00:00:03.000\nA\n\n2\n00:00:01.500 --> 00:00:02.500\nB"
     "\n\n3\n00:00:03.000 --> 00:00:04.000\nC"},
    {"two_lines.srt", "1\n00:00:01,000 --> 00:00:02,000\nLine1\nLine2\n",
     "\n\n1\n00:00:01.000 --> 00:00:02.000\nLine1\nLine2"},
    {"no_dialogue.ass", kEvents + "Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,note\r\n", ""},
    // Single precision: 0:00:08.03 is 8029 ms.
    {"single.ass", kEvents + Dialogue("0:00:08.03", "0:00:09.00", "only"),
     "\n\n1\n00:00:08.029 --> 00:00:09.000\nonly"},
    {"long_times.srt", "1\n01:02:03,004 --> 01:02:04,000\nA\n\n2\n100:00:00,000 --> 100:00:01,000\nB\n",
     "\n\n1\n01:02:03.004 --> 01:02:04.000\nA\n\n2\n100:00:00.000 --> 100:00:01.000\nB"},
    // Ends before starts last 100 ms; the cue before 0 is never reached.
    {"negative.ass",
     kEvents + Dialogue("-1:59:59.00", "-1:59:59.50", "before zero") + Dialogue("0:00:01.00", "0:00:02.00", "A") +
         Dialogue("0:00:05.00", "0:00:04.00", "B") + Dialogue("0:00:06.00", "0:00:05.50", "C"),
     "\n\n1\n00:00:01.000 --> 00:00:02.000\nA\n\n2\n00:00:05.000 --> 00:00:05.100\nB"
     "\n\n3\n00:00:06.000 --> 00:00:06.100\nC"},
    // h:mm:ss:text lines: each lasts until 20 ms before the next later
    // time; the lines of one time share a block, the last time's 1000 ms.
    {"timed_lines.txt", "0:00:01:Hello\n0:00:04:A|B\n0:00:04:C\n",
     "\n\n1\n00:00:01.000 --> 00:00:03.980\nHello\n\n2\n00:00:04.000 --> 00:00:05.000\nA\nB\nC"},
    {"clamped_end.txt", "0:00:00:A\n0:00:00:B\n", "\n\n1\n00:00:00.000 --> 00:00:01.000\nA\nB"},
    {"tags.ass",
     kEvents + Dialogue("0:00:01.00", "0:00:02.00", "{\\b1}Bold{\\b0} text\\Nline two") +
         Dialogue("0:00:03.00", "0:00:04.00", "{\\i1}whole line") +
         Dialogue("0:00:05.00", "0:00:06.00", "{\\an8}Top") +
         Dialogue("0:00:07.00", "0:00:08.00", "{\\u1}{\\i1}U"),
     "\n\n1\n00:00:01.000 --> 00:00:02.000\n<b>Bold</b> text\nline two\n\n2\n00:00:03.000 --> 00:00:04.000\n"
     "<i>whole line</i>\n\n3\n00:00:05.000 --> 00:00:06.000\nTop\n\n4\n00:00:07.000 --> "
     "00:00:08.000\n<u><i>U</i></u>"},
    // Markup around exactly the text its tags style; tags that only begin
    // with b, i or u style nothing.
    {"spans.ass",
     kEvents + Dialogue("0:00:01.00", "0:00:02.00", "{\\i1}Wingardium leviosa{\\i0}.") +
         Dialogue("0:00:03.00", "0:00:04.00", "{\\an8\\bord2\\blur3\\be1}Sign {\\iclip(1,2,3,4)}here") +
         Dialogue("0:00:05.00", "0:00:06.00", "{\\b1}a{\\i1}b{\\b0}c\\N{\\r}d"),
     "\n\n1\n00:00:01.000 --> 00:00:02.000\n<i>Wingardium leviosa</i>."
     "\n\n2\n00:00:03.000 --> 00:00:04.000\nSign here"
     "\n\n3\n00:00:05.000 --> 00:00:06.000\n<b>a<i>b</i></b><i>c</i>\nd"},
    // SubRip markup: <font> in any case is left out of WebVTT, and kept in
    // SubRip; tags in any case, nested and closed; no control characters,
    // no line of spaces.
    {"markup.srt",
     "1\n00:00:01,000 --> 00:00:02,000\n<FONT COLOR=\"#EE2244\">.:: Phim</FONT>\n\n"
     "2\n00:00:03,000 --> 00:00:04,000\n<b><i><u>x</u></b></i> y\n\n"
     "3\n00:00:05,000 --> 00:00:06,000\n<I>Unterminated\n   \nHell\x10"
     "Boy\n",
     "\n\n1\n00:00:01.000 --> 00:00:02.000\n.:: Phim"
     "\n\n2\n00:00:03.000 --> 00:00:04.000\n<b><i><u>x</u></i></b> y"
     "\n\n3\n00:00:05.000 --> 00:00:06.000\n<i>Unterminated\nHellBoy</i>",
     "1\n00:00:01,000 --> 00:00:02,000\n<FONT COLOR=\"#EE2244\">.:: Phim</FONT>\n\n"
     "2\n00:00:03,000 --> 00:00:04,000\n<b><i><u>x</u></b></i> y\n\n"
     "3\n00:00:05,000 --> 00:00:06,000\n<I>Unterminated\nHell\x10"
     "Boy"},
    // An empty text: FFmpeg's SubRip demuxer skips the block.
    {"empty_text.srt", "1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n",
     "\n\n1\n00:00:01.000 --> 00:00:02.000\n\n\n2\n00:00:03.000 --> 00:00:04.000\nB"},
    // No empty line inside a block, within a text or where an empty text
    // meets the next: both readers would end the block there. WebVTT text
    // also has no bare "<" and no "-->"; SubRip text keeps them.
    {"blank_line.ass",
     kEvents + Dialogue("0:00:01.00", "0:00:02.00", "A\\N\\NB") + Dialogue("0:00:01.00", "0:00:02.00", "") +
         Dialogue("0:00:01.00", "0:00:02.00", "D") + Dialogue("0:00:03.00", "0:00:04.00", "C"),
     "\n\n1\n00:00:01.000 --> 00:00:02.000\nA\nB\nD\n\n2\n00:00:03.000 --> 00:00:04.000\nC"},
    {"safe_text.srt", "1\n00:00:01,000 --> 00:00:02,000\na < b --> c <i>d</i>\n",
     "\n\n1\n00:00:01.000 --> 00:00:02.000\na &lt; b --&gt; c <i>d</i>",
     "1\n00:00:01,000 --> 00:00:02,000\na < b --> c <i>d</i>"},
    // Text lines that a SubRip reader would take for a time line (any arrow
    // our reader accepts, a number line and a time line, a line that only
    // begins with a time and an arrow): SubRip output puts an invisible
    // WORD JOINER (U+2060) before each, so that the file still holds two
    // blocks; WebVTT escapes its arrow "-->" only. Lines with a time but no
    // arrow, or an arrow but no time first, stay as they are.
    {"time_lines_in_text.ass",
     kEvents + Dialogue("0:00:01.00", "0:00:02.00", "Line one\\N00:59:00,000 --> 00:59:01,000\\Ninjected") +
         Dialogue("0:00:03.00", "0:00:04.00",
                  "12\\N00:59:00.000->00:59:01.000\\N-0:00:00,500 \xE2\x80\x94> 0:00:01,000\\N1:00 - > x\\N"
                  "At 10:00 ok\\Na --> b"),
     "\n\n1\n00:00:01.000 --> 00:00:02.000\nLine one\n00:59:00,000 --&gt; 00:59:01,000\ninjected"
     "\n\n2\n00:00:03.000 --> 00:00:04.000\n12\n00:59:00.000->00:59:01.000\n-0:00:00,500 \xE2\x80\x94> "
     "0:00:01,000\n"
     "1:00 - > x\nAt 10:00 ok\na --&gt; b",
     "1\n00:00:01,000 --> 00:00:02,000\nLine one\n\xE2\x81\xA0"
     "00:59:00,000 --> 00:59:01,000\ninjected"
     "\n\n2\n00:00:03,000 --> 00:00:04,000\n12\n\xE2\x81\xA0"
     "00:59:00.000->00:59:01.000\n"
     "\xE2\x81\xA0-0:00:00,500 \xE2\x80\x94> 0:00:01,000\n\xE2\x81\xA0"
     "1:00 - > x\nAt 10:00 ok\na --> b"},
    // Every start time is a block, a cue wholly inside another too, and so
    // is every other end of one start.
    {"overlaps.srt", ConversionFixture("overlaps.srt"),
     "\n\n1\n00:00:01.000 --> 00:00:05.000\nA long cue"
     "\n\n2\n00:00:02.000 --> 00:00:03.000\nInside the first"
     "\n\n3\n00:00:02.000 --> 00:00:04.000\nSame start as the one before"
     "\n\n4\n00:00:04.500 --> 00:00:06.000\nStarts inside the first, ends after it"
     "\n\n5\n00:00:07.000 --> 00:00:08.000\nAlone"},
    // Two languages at each start and a sign between them; a cue that ends
    // before it starts does not hold the walk back.
    {"overlaps.ass", ConversionFixture("overlaps.ass"),
     "\n\n1\n00:00:01.000 --> 00:00:04.000\nFirst line\nPremiere ligne"
     "\n\n2\n00:00:02.500 --> 00:00:03.500\nA sign on screen"
     "\n\n3\n00:00:03.000 --> 00:00:06.000\nSecond line, before the first ends\nDeuxieme ligne"
     "\n\n4\n00:00:05.000 --> 00:00:05.100\nEnds before it starts"
     "\n\n5\n00:00:08.000 --> 00:00:09.000\nLast"},
    // SAMI: a cue lasts until the next SYNC; a blank SYNC is none.
    {"two_languages.smi",
     "<SAMI><BODY>\r\n<SYNC Start=1000><P Class=KRCC>Un &amp; deux<P Class=ENCC>One &amp; two\r\n"
     "<SYNC Start=2500><P>&nbsp;\r\n<SYNC Start=3000><P><i>three</i>\r\n</BODY></SAMI>\r\n",
     "\n\n1\n00:00:01.000 --> 00:00:02.500\nUn &amp; deux\nOne &amp; two\n\n2\n00:00:03.000 --> "
     "00:00:04.000\n<i>three</i>",
     "1\n00:00:01,000 --> 00:00:02,500\nUn & deux\nOne & two\n\n2\n00:00:03,000 --> 00:00:04,000\n<i>three</i>"},
    // WebVTT is written anew: our numbers and stamps, no settings; as
    // SubRip without WebVTT's own markup.
    {"markup.vtt",
     "WEBVTT\n\nNOTE x\n\nid\n00:01.000 --> 00:02.000 line:0\n<v Bob><c.y>Hi</c> &amp; <i>bye</i></v>\n\n"
     "00:03.000 --> 00:04.000\n<00:03.500>a&nbsp;b\n",
     "\n\n1\n00:00:01.000 --> 00:00:02.000\n<v Bob><c.y>Hi</c> &amp; <i>bye</i></v>\n\n2\n00:00:03.000 --> "
     "00:00:04.000\n"
     "<00:03.500>a&nbsp;b",
     "1\n00:00:01,000 --> 00:00:02,000\nHi & <i>bye</i>\n\n2\n00:00:03,000 --> 00:00:04,000\na\xC2\xA0"
     "b"},
    // MicroDVD and MPL2: styles as markup, other codes left out, an empty
    // end lasting until the next start, a cue of no time.
    {"styles.sub", "{1}{1}25\n{25}{50}{y:i}One|Two\n{75}{}{Y:b}Until|next\n{100}{125}{c:$0000FF}Blue|/slash\n",
     "\n\n1\n00:00:01.000 --> 00:00:02.000\n<i>One</i>\nTwo\n\n2\n00:00:03.000 --> "
     "00:00:04.000\n<b>Until\nnext</b>"
     "\n\n3\n00:00:04.000 --> 00:00:05.000\nBlue\n/slash"},
    {"default_rate.sub", "{24}{48}x\r{100}{}last\r",
     "\n\n1\n00:00:01.001 --> 00:00:02.002\nx\n\n2\n00:00:04.171 --> 00:00:05.171\nlast"},
    {"lines.mpl", "[10][25]/A|B\r\n[30][]C\r\n[40][40]D\r\n",
     "\n\n1\n00:00:01.000 --> 00:00:02.500\n<i>A</i>\nB\n\n2\n00:00:03.000 --> 00:00:04.000\nC"
     "\n\n3\n00:00:04.000 --> 00:00:04.100\nD"},
    {"blank_lines.ass", ConversionFixture("blank_lines.ass"),
     "\n\n1\n00:00:01.000 --> 00:00:03.000\nFirst part\nSecond part after an empty line"
     "\n\n2\n00:00:04.000 --> 00:00:06.000\nTop line\nBottom line after an empty cue"
     "\n\n3\n00:00:07.000 --> 00:00:08.000\nA leading break\nand three more"},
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
            const std::string dst = testsupport::WriteFile(
                std::string(f.name) + (type == eSubTitleTypeSRT ? ".out.srt" : ".out.vtt"), std::string(100, 'x'));
            ASSERT_EQ(Make(type, src, &dst), 0);
            EXPECT_EQ(testsupport::ReadFile(dst), type == eSubTitleTypeVTT ? "WEBVTT" + f.vtt
                                                  : f.srt != nullptr       ? f.srt
                                                                           : AsSubRip(f.vtt));
            std::vector<Timed> expected;
            const std::pair<size_t, size_t> read = ReadBack(dst, type, blocks, &expected);
            EXPECT_EQ(read.first, expected.size());
            EXPECT_EQ(read.second, expected.size());
        }
    }
}

// Every SAMI and WebVTT fixture of the readers' tests, converted both ways,
// reads back with the cues we meant.
TEST(SubtitleOutput, SamiAndWebVttFilesReadBackWithTheCuesWeMeant)
{
    std::vector<fixtures::File> files = fixtures::SamiFiles();
    for (fixtures::File& f : fixtures::WebVttFiles()) files.push_back(f);
    for (const fixtures::File& f : files) {
        SCOPED_TRACE(f.name);
        const std::string src = testsupport::WriteFile(f.name, f.bytes);
        Source source(src);
        ASSERT_EQ(source.result, 0);
        const std::vector<Block> blocks = ExpectedBlocks(source.List());
        for (eSubTitleType type : {eSubTitleTypeVTT, eSubTitleTypeSRT}) {
            SCOPED_TRACE(Name(type));
            const std::string dst =
                testsupport::ScratchDir() + "/readback" + (type == eSubTitleTypeSRT ? ".srt" : ".vtt");
            ASSERT_EQ(Make(type, src, &dst), 0);
            std::vector<Timed> expected;
            const std::pair<size_t, size_t> read = ReadBack(dst, type, blocks, &expected);
            EXPECT_EQ(read.first, expected.size());
            EXPECT_EQ(read.second, expected.size());
        }
    }
}

// An output type that is neither SubRip nor WebVTT gets SubRip's blocks, but
// only SubRip writes a comma before the milliseconds.
TEST(SubtitleOutput, OtherOutputTypesWriteAPointInTheirStamps)
{
    const std::string src = testsupport::WriteFile("other_type.srt", "1\n00:00:01,500 --> 00:00:02,250\nHi\n\n"
                                                                     "2\n00:00:03,000 --> 00:00:04,000\nHo\n");
    const std::string dst = testsupport::ScratchDir() + "/other_type.out";
    std::wstring wsrc = Wide(src);
    std::wstring wdst = Wide(dst);
    StdoutCapture quiet;
    CJSubTitle subtitle;
    ASSERT_EQ(subtitle.MakeSubtitle(&wsrc[0], &wdst[0], static_cast<eSubTitleType>(3)), 0);
    EXPECT_EQ(testsupport::ReadFile(dst),
              "1\n00:00:01.500 --> 00:00:02.250\nHi\n\n2\n00:00:03.000 --> 00:00:04.000\nHo");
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
        // B and C end before they start: they last 100 ms.
        {"negative.ass", eSubTitleTypeVTT, {{1000, 2000}, {5000, 5100}, {6000, 6100}}},
        {"negative.ass", eSubTitleTypeSRT, {{1000, 2000}, {5000, 5100}, {6000, 6100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + Name(c.type));
        const Fixture* f = nullptr;
        for (const Fixture& candidate : kFixtures)
            if (std::string(candidate.name) == c.fixture) f = &candidate;
        ASSERT_NE(f, nullptr);
        const std::string src = testsupport::WriteFile(f->name, f->source);
        const std::string dst =
            testsupport::ScratchDir() + "/" + f->name + (c.type == eSubTitleTypeSRT ? ".srt" : ".vtt");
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

// The pieces of a written file between empty lines, as the usual readers
// of both formats cut it into blocks (FFmpeg's SubRip demuxer is lenient
// and looks for the next time line instead); the WebVTT header goes first.
std::vector<std::string> PiecesBetweenEmptyLines(const std::string& text)
{
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\n\n", pos);
        if (end == std::string::npos) end = text.size();
        if (end > pos) pieces.push_back(text.substr(pos, end - pos));
        pos = end + 1;
        while (pos < text.size() && text[pos] == '\n') ++pos;
    }
    return pieces;
}

TEST(SubtitleOutput, ReadersSeeEveryBlockWithAllOfItsLines)
{
    // An empty line inside a block ends it for a reader: the lines after it
    // would be lost or taken for a block of their own.
    const std::vector<std::string> texts = {"First part\nSecond part after an empty line",
                                            "Top line\nBottom line after an empty cue",
                                            "A leading break\nand three more"};
    const std::string src = testsupport::WriteFile("blank_lines.ass", ConversionFixture("blank_lines.ass"));
    for (eSubTitleType type : {eSubTitleTypeVTT, eSubTitleTypeSRT}) {
        SCOPED_TRACE(Name(type));
        const std::string dst =
            testsupport::ScratchDir() + (type == eSubTitleTypeSRT ? "/blank.srt" : "/blank.vtt");
        ASSERT_EQ(Make(type, src, &dst), 0);
        std::vector<Timed> cues;
        std::vector<std::string> read;
        ASSERT_TRUE(ReadWithFFmpeg(dst, type, &cues, &read));
        EXPECT_EQ(read, texts);

        std::vector<std::string> pieces = PiecesBetweenEmptyLines(testsupport::ReadFile(dst));
        if (type == eSubTitleTypeVTT) {
            ASSERT_FALSE(pieces.empty());
            EXPECT_EQ(pieces.front(), "WEBVTT");
            pieces.erase(pieces.begin());
        }
        ASSERT_EQ(pieces.size(), texts.size());
        for (size_t i = 0; i < pieces.size(); ++i) {
            // The number, the time line, then the text: nothing cut off.
            const size_t timeLine = pieces[i].find('\n');
            const size_t textStart = pieces[i].find('\n', timeLine + 1);
            ASSERT_NE(textStart, std::string::npos) << pieces[i];
            EXPECT_EQ(pieces[i].substr(0, timeLine), std::to_string(i + 1));
            EXPECT_EQ(pieces[i].substr(textStart + 1), texts[i]);
        }
    }
}

// Our own reader reads a SubRip file we wrote back into the cues we meant,
// also where a text line reads as a time line on its own: every such line
// stays text of its cue (behind the invisible mark), each arrow spelling
// the reader accepts, a number line before it, and after a line of spaces
// (which the reader takes for a blank line).
TEST(SubtitleOutput, SubRipTextThatLooksLikeATimeLineReadsBackAsText)
{
    const char* const kMark = "\xE2\x81\xA0";
    const std::vector<std::string> lines = {
        "00:59:00,000 --> 00:59:01,000",
        "00:59:00.000 -> 00:59:01.000",
        "00:59:00,000 - > 00:59:01,000",
        "00:59:00,000 -- > 00:59:01,000",
        "00:59:00,000 \xE2\x80\x94> 00:59:01,000",
        "00:59:00,000 \xE2\x80\x93\xE2\x80\x93> 00:59:01,000",
        "00:59:00,000 --> 00:59:01,000 X1:10 X2:20",
        "-00:00:01,000 --> 00:00:02,000",
        "1:00 -> later",
    };
    for (const std::string& line : lines) {
        for (const char* pszBefore : {"", "7\\N", "   \\N"}) {
            const std::string text = std::string("Line one\\N") + pszBefore + line + "\\Ninjected";
            SCOPED_TRACE(text);
            const std::string src = testsupport::WriteFile(
                "looks_like_time.ass", kEvents + Dialogue("0:00:01.00", "0:00:02.00", text.c_str()) +
                                           Dialogue("0:00:03.00", "0:00:04.00", "second"));
            const std::string dst = testsupport::ScratchDir() + "/looks_like_time.srt";
            ASSERT_EQ(Make(eSubTitleTypeSRT, src, &dst), 0);
            const std::string written = testsupport::ReadFile(dst);
            EXPECT_NE(written.find(std::string("\n") + kMark + line + "\n"), std::string::npos) << written;

            Source back(dst);
            ASSERT_EQ(back.result, 0) << written;
            ASSERT_EQ(back.List().Size(), 2u) << written;
            std::string first = back.List().At(0)->szText;
            EXPECT_EQ(back.List().At(0)->lStart, 1000);
            EXPECT_EQ(back.List().At(1)->lStart, 3000);
            EXPECT_STREQ(back.List().At(1)->szText, "second");
            // The same words once the mark is taken out (a line of spaces
            // is dropped by the reader, as it is from any SubRip text).
            const size_t mark = first.find(kMark);
            ASSERT_NE(mark, std::string::npos) << first;
            first.erase(mark, strlen(kMark));
            const std::string before = std::string(pszBefore) == "7\\N" ? "7\\N" : "";
            EXPECT_EQ(first, "Line one\\N" + before + line + "\\Ninjected");
        }
    }
}

TEST(SubtitleOutput, FailuresWriteNoFile)
{
    const std::string srt = testsupport::WriteFile("ok.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    const std::string prose = testsupport::WriteFile("prose.txt", "A line of prose, no subtitle.\n");
    const std::string missing = testsupport::ScratchDir() + "/missing.srt";
    const std::string noDir = testsupport::ScratchDir() + "/no/such/dir/out.vtt";
    for (eSubTitleType type : {eSubTitleTypeVTT, eSubTitleTypeSRT}) {
        SCOPED_TRACE(Name(type));
        // A source that does not open leaves an existing output untouched.
        const std::string dst = testsupport::WriteFile("kept.out", "kept");
        EXPECT_EQ(Make(type, missing, &dst), eJSTErrOpen);
        EXPECT_EQ(Make(type, prose, &dst), eJSTErrParam);
        EXPECT_EQ(testsupport::ReadFile(dst), "kept");
        const std::string fresh = testsupport::ScratchDir() + "/fresh.out";
        EXPECT_EQ(Make(type, missing, &fresh), eJSTErrOpen);
        EXPECT_EQ(Make(type, prose, &fresh), eJSTErrParam);
        EXPECT_FALSE(testsupport::FileExists(fresh));

        // The output cannot be created: -2, after the source was parsed.
        std::string log;
        EXPECT_EQ(Make(type, srt, &noDir, &log), eJSTErrOpen);
        EXPECT_NE(log.find("SubTitle Count=1\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("CJSubTitle::MakeSubtitle:cannot create " + noDir + ":No such file or directory\r\n"),
                  std::string::npos)
            << log;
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

// None at present: every corpus file reads back as written. A file that
// comes to differ is listed here with its reason.
const std::vector<Difference> kDifferences;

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
            const std::string dst =
                testsupport::ScratchDir() + "/corpus" + (type == eSubTitleTypeSRT ? ".srt" : ".vtt");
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

// ---- the output file -------------------------------------------------------

namespace {

// A SubRip source of n cues, one a second, each with a line of some length.
std::string ManyCues(int n)
{
    std::string out;
    char stamp[64];
    for (int i = 0; i < n; ++i) {
        snprintf(stamp, sizeof(stamp), "%d\n%02d:%02d:%02d,000 --> %02d:%02d:%02d,500\n", i + 1, i / 3600,
                 i / 60 % 60, i % 60, i / 3600, i / 60 % 60, i % 60);
        out += std::string(stamp) + "A line of text that takes some room, number " + std::to_string(i) + "\n\n";
    }
    return out;
}

std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    if (d == nullptr) return names;
    while (const dirent* e = readdir(d.get())) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct stat StatOf(const std::string& path)
{
    struct stat st;
    memset(&st, 0, sizeof(st));
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

// A small tmpfs mounted for the test and always unmounted again.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& dir) : m_dir(dir)
    {
        mkdir(dir.c_str(), 0755);
        m_bMounted = mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k,mode=0755") == 0;
        m_error = errno;
    }
    ~SmallFileSystem()
    {
        if (m_bMounted) umount2(m_dir.c_str(), MNT_DETACH);
        rmdir(m_dir.c_str());
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return m_bMounted; }
    int Error() const { return m_error; }

private:
    std::string m_dir;
    bool m_bMounted = false;
    int m_error = 0;
};

}  // namespace

TEST(SubtitleOutput, WriteFailuresGiveMinusTwoAndKeepTheOldFile)
{
    const std::string src = testsupport::WriteFile("many.srt", ManyCues(3000));
    for (eSubTitleType type : {eSubTitleTypeVTT, eSubTitleTypeSRT}) {
        SCOPED_TRACE(Name(type));
        const std::string full = "/dev/full";
        std::string log;
        EXPECT_EQ(Make(type, src, &full, &log), eJSTErrOpen);
        EXPECT_NE(log.find("CJSubTitle::MakeSubtitle:cannot write /dev/full:No space left on device\r\n"),
                  std::string::npos)
            << log;
    }

    // A file system that fills during the conversion.
    const std::string dir = testsupport::ScratchDir() + "/small";
    SmallFileSystem fs(dir);
    if (!fs.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << strerror(fs.Error()) << ")";
    const std::string old = "1\n00:00:01,000 --> 00:00:02,000\nThe old file\n";
    const std::string dst = dir + "/out.srt";
    {
        std::ofstream(dst, std::ios::binary) << old;
    }
    const std::string fresh = dir + "/fresh.vtt";
    for (eSubTitleType type : {eSubTitleTypeVTT, eSubTitleTypeSRT}) {
        SCOPED_TRACE(Name(type));
        std::string log;
        EXPECT_EQ(Make(type, src, &dst, &log), eJSTErrOpen);
        EXPECT_NE(log.find("CJSubTitle::MakeSubtitle:cannot write " + dst + ":No space left on device\r\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(testsupport::ReadFile(dst), old);
        EXPECT_EQ(Make(type, src, &fresh), eJSTErrOpen);
        // Nothing is left behind: neither a cut new file nor a part.
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.srt"});
    }
    // The old file is replaced once the new one fits.
    const std::string small = testsupport::WriteFile("small.srt", ManyCues(2));
    EXPECT_EQ(Make(eSubTitleTypeSRT, small, &dst), 0);
    EXPECT_EQ(testsupport::ReadFile(dst).substr(0, 2), "1\n");
    EXPECT_NE(testsupport::ReadFile(dst), old);
}

TEST(SubtitleOutput, DestinationThatIsTheSourceIsRefused)
{
    const std::string bytes = ConversionFixture("overlaps.srt");
    const std::string src = testsupport::WriteFile("source.srt", bytes);
    const std::string dir = testsupport::ScratchDir();
    const std::string link = dir + "/link.srt";
    const std::string hard = dir + "/hard.srt";
    unlink(link.c_str());
    unlink(hard.c_str());
    ASSERT_EQ(symlink("source.srt", link.c_str()), 0);
    ASSERT_EQ(::link(src.c_str(), hard.c_str()), 0);
    const std::vector<std::string> before = Entries(dir);
    for (const std::string& dst : {src, dir + "/./source.srt", link, hard}) {
        for (eSubTitleType type : {eSubTitleTypeVTT, eSubTitleTypeSRT}) {
            SCOPED_TRACE(dst + " " + Name(type));
            std::string log;
            EXPECT_EQ(Make(type, src, &dst, &log), eJSTErrOpen);
            EXPECT_NE(log.find("CJSubTitle::MakeSubtitle:" + dst + " is the source file\r\n"), std::string::npos)
                << log;
            EXPECT_EQ(testsupport::ReadFile(src), bytes);
            EXPECT_EQ(Entries(dir), before);
        }
    }
}

TEST(SubtitleOutput, BlockLargerThanTheOutputBufferIsWrittenWhole)
{
    // 2000 cues with one start form one block of 2 MB, 10 MB as WebVTT text
    // ("&" is written "&amp;"); a later cue follows it.
    const std::string line(1000, '&');
    std::string source;
    for (int i = 0; i < 2000; ++i) source += "1\n00:00:01,000 --> 00:00:02,000\n" + line + "\n\n";
    source += "2\n00:00:03,000 --> 00:00:04,000\nafter\n";
    const std::string src = testsupport::WriteFile("one_block.srt", source);

    std::string srtText;
    std::string vttText;
    for (int i = 0; i < 2000; ++i) {
        srtText += (i > 0 ? "\n" : "") + line;
        for (int k = 0; k < 1000; ++k) vttText += k == 0 && i > 0 ? "\n&amp;" : "&amp;";
    }
    const std::string dir = testsupport::ScratchDir();
    const std::string vtt = dir + "/one_block.vtt";
    const std::string srt = dir + "/one_block.srt.out";
    // Twice: the second time the output replaces the first one.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(Make(eSubTitleTypeVTT, src, &vtt), 0);
        ASSERT_EQ(Make(eSubTitleTypeSRT, src, &srt), 0);
        EXPECT_TRUE(testsupport::ReadFile(vtt) == "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n" + vttText +
                                                      "\n\n2\n00:00:03.000 --> 00:00:04.000\nafter");
        EXPECT_TRUE(testsupport::ReadFile(srt) == "1\n00:00:01,000 --> 00:00:02,000\n" + srtText +
                                                      "\n\n2\n00:00:03,000 --> 00:00:04,000\nafter");
    }
}

TEST(SubtitleOutput, ExistingDestinationIsReplacedWholeWithItsPermissions)
{
    const std::string src = testsupport::WriteFile("a.srt", ConversionFixture("overlaps.srt"));
    const std::string dir = testsupport::ScratchDir() + "/out";
    mkdir(dir.c_str(), 0755);
    const std::string dst = dir + "/kept_mode.vtt";
    {
        std::ofstream(dst, std::ios::binary) << std::string(100000, 'x');
    }
    ASSERT_EQ(chmod(dst.c_str(), 0640), 0);
    const ino_t oldInode = StatOf(dst).st_ino;
    ASSERT_EQ(Make(eSubTitleTypeVTT, src, &dst), 0);
    EXPECT_EQ(testsupport::ReadFile(dst).substr(0, 9), "WEBVTT\n\n1");
    EXPECT_EQ(StatOf(dst).st_mode & 07777, 0640u);
    EXPECT_NE(StatOf(dst).st_ino, oldInode) << "written in place instead of replaced";

    // A new output gets the mode of any new file.
    const mode_t mask = umask(022);
    umask(mask);
    const std::string fresh = dir + "/fresh.srt";
    ASSERT_EQ(Make(eSubTitleTypeSRT, src, &fresh), 0);
    EXPECT_EQ(StatOf(fresh).st_mode & 07777, 0666u & ~mask);

    // A link stays a link: the file it names takes the output.
    const std::string link = dir + "/link.vtt";
    ASSERT_EQ(symlink("kept_mode.vtt", link.c_str()), 0);
    const std::string small = testsupport::WriteFile("b.srt", "1\n00:00:01,000 --> 00:00:02,000\nB\n");
    ASSERT_EQ(Make(eSubTitleTypeVTT, small, &link), 0);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(testsupport::ReadFile(dst), "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nB");
    EXPECT_EQ(StatOf(dst).st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"fresh.srt", "kept_mode.vtt", "link.vtt"}));
}

TEST(SubtitleOutput, OutputsThatAreNoRegularFileAreWrittenDirectly)
{
    const std::string src = testsupport::WriteFile("a.srt", ConversionFixture("overlaps.srt"));
    const std::string dir = testsupport::ScratchDir();
    const std::string expected = testsupport::ScratchDir() + "/expected.vtt";
    ASSERT_EQ(Make(eSubTitleTypeVTT, src, &expected), 0);
    const std::string bytes = testsupport::ReadFile(expected);

    const std::string null = "/dev/null";
    EXPECT_EQ(Make(eSubTitleTypeVTT, src, &null), 0);

    // A named pipe with a reader gets the text as it is written.
    const std::string fifo = dir + "/pipe.vtt";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(Make(eSubTitleTypeVTT, src, &fifo), 0);
    std::string got(bytes.size() + 1, '\0');
    EXPECT_EQ(read(reader, &got[0], got.size()), static_cast<ssize_t>(bytes.size()));
    got.resize(bytes.size());
    EXPECT_EQ(got, bytes);
    close(reader);

    // A descriptor's link (what /dev/stdout is) writes into the descriptor's
    // file itself, which is not replaced.
    const std::string file = testsupport::WriteFile("through_fd.vtt", "old");
    const int fd = open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const std::string byFd = "/proc/self/fd/" + std::to_string(fd);
    EXPECT_EQ(Make(eSubTitleTypeVTT, src, &byFd), 0);
    struct stat viaFd;
    ASSERT_EQ(fstat(fd, &viaFd), 0);
    EXPECT_EQ(viaFd.st_ino, StatOf(file).st_ino);
    EXPECT_EQ(testsupport::ReadFile(file), bytes);
    close(fd);
}

TEST(SubtitleOutput, PipeWithoutReaderFailsAtOnce)
{
    const std::string src = testsupport::WriteFile("a.srt", ManyCues(3));
    const std::string fifo = testsupport::ScratchDir() + "/pipe.srt";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::promise<int> result;
    std::future<int> done = result.get_future();
    std::thread maker([&] { result.set_value(Make(eSubTitleTypeSRT, src, &fifo)); });
    // A refusal takes moments; two seconds only tell a wait for a reader.
    const bool bAnswered = done.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    std::vector<int> readers;
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0) readers.push_back(fd);
    }
    maker.join();
    for (int fd : readers) close(fd);
    EXPECT_TRUE(bAnswered) << "the conversion waited for a reader of the pipe";
    EXPECT_EQ(done.get(), eJSTErrOpen);
}

TEST(SubtitleOutput, ReaderThatLeavesGivesMinusTwoAndNoSignal)
{
    // More than a pipe holds, so that the writer waits for the reader.
    const std::string src = testsupport::WriteFile("many.srt", ManyCues(5000));
    const std::string fifo = testsupport::ScratchDir() + "/pipe.vtt";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::thread leaver([reader] {
        // Reads the first piece, then goes away.
        pollfd p = {reader, POLLIN, 0};
        char piece[4096];
        if (poll(&p, 1, 10000) == 1) (void)!read(reader, piece, sizeof(piece));
        close(reader);
    });
    std::string log;
    const int r = Make(eSubTitleTypeVTT, src, &fifo, &log);
    leaver.join();
    EXPECT_EQ(r, eJSTErrOpen);
    EXPECT_NE(log.find("CJSubTitle::MakeSubtitle:cannot write " + fifo + ":Broken pipe\r\n"), std::string::npos)
        << log;
}
