// The command-line tool, run as a separate process: its output on standard
// output, its messages on standard error and its exit codes.
#include "FFmpegLoader.h"
#include "TestSupport.h"
#include "ToolRun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::RunTool;
using testsupport::ScratchDir;
using testsupport::WriteFile;

// Two cues out of file order, a cue sharing the start of another, one 1 ms
// later (inside the block, so a conversion drops it), a two-line cue and a
// non-ASCII text.
const char* const kMixed =
    "1\n00:00:05,000 --> 00:00:07,000\nWorld\n\n"
    "2\n00:00:01,000 --> 00:00:04,000\nHello\nthere\n\n"
    "3\n00:00:05,000 --> 00:00:06,000\nSame start\n\n"
    "4\n00:00:05,001 --> 00:00:05,500\n<i>Caf\xC3\xA9</i> \xE2\x80\x94 d\xC3\xA9j\xC3\xA0 vu\n";

const char* const kTwoCues =
    "1\n00:00:01,000 --> 00:00:04,000\nHello\n\n"
    "2\n00:00:05,000 --> 00:00:07,000\nWorld\n";

const char* const kTwoCuesVtt =
    "WEBVTT\n\n1\n00:00:01.000 --> 00:00:04.000\nHello\n\n"
    "2\n00:00:05.000 --> 00:00:07.000\nWorld";

TEST(SubconvTool, InfoNamesTypeCharsetAndCountForANonAsciiPath)
{
    const std::string path = WriteFile("caf\xC3\xA9.srt", kMixed);
    RunResult r = RunTool({"info", path});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("info: {\"errCode\":0,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"title\":\"SRT Subtitles\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ntype: SubRip\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ncharset: UTF-8\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ncues: 4\n"), std::string::npos) << r.out;
}

TEST(SubconvTool, CuesListsEveryCueInTimeOrderAndAtShowsOneGroup)
{
    const std::string path = WriteFile("mixed.srt", kMixed);
    const std::string hello = "00:00:01,000 --> 00:00:04,000  Hello | there\n";
    const std::string world = "00:00:05,000 --> 00:00:07,000  World\n";
    const std::string same = "00:00:05,000 --> 00:00:06,000  Same start\n";
    const std::string cafe =
        "00:00:05,001 --> 00:00:05,500  <i>Caf\xC3\xA9</i> \xE2\x80\x94 d\xC3\xA9j\xC3\xA0 vu\n";

    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"cues", path}, hello + world + same + cafe},
        {{"cues", path, "--at", "2000"}, world + same},
        {{"cues", "--at=5001", path}, cafe},
        {{"cues", path, "--at", "5002"}, ""},  // nothing from there on: not an error
    };
    for (const Case& c : cases) {
        RunResult r = RunTool(c.args);
        EXPECT_EQ(r.rc, 0) << c.args.back() << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_EQ(r.err, "");
    }
}

TEST(SubconvTool, VttWritesBesideTheSourceOrToStdout)
{
    const std::string src = WriteFile("two.srt", kTwoCues);
    const std::string dst = ScratchDir() + "/two.vtt";

    RunResult toFile = RunTool({"vtt", src});
    EXPECT_EQ(toFile.rc, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(ReadFile(dst), kTwoCuesVtt);

    RunResult toStdout = RunTool({"vtt", src, "-"});
    EXPECT_EQ(toStdout.rc, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, kTwoCuesVtt);

    // The default name of an SRT conversion of a .srt file is the source.
    RunResult refused = RunTool({"srt", src});
    EXPECT_EQ(refused.rc, 2);
    EXPECT_EQ(ReadFile(src), kTwoCues);
}

TEST(SubconvTool, ErrorsGiveOneLineOnStderrAndNothingOnStdout)
{
    const std::string dir = ScratchDir();
    const std::string missing = dir + "/missing.srt";
    const std::string src = WriteFile("two.srt", kTwoCues);
    const std::string prose = WriteFile("prose.txt", "Just a line of prose.\n");
    const std::string badOut = dir + "/no/such/dir/out.vtt";

    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"info", missing}, "subconv: " + missing + ": cannot open file: No such file or directory\n"},
        {{"cues", missing}, "subconv: " + missing + ": cannot open file: No such file or directory\n"},
        {{"vtt", missing, "-"}, "subconv: " + missing + ": cannot open file: No such file or directory\n"},
        {{"vtt", src, badOut}, "subconv: " + badOut + ": cannot create output file: No such file or directory\n"},
        {{"info", prose}, "subconv: " + prose + ": not a subtitle file (unknown type)\n"},
    };
    for (const Case& c : cases) {
        RunResult r = RunTool(c.args);
        EXPECT_EQ(r.rc, 1) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.out, "") << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(FileExists(badOut));
}

TEST(SubconvTool, LibraryLinesStayOffStdoutAndGoToStderrWithVerbose)
{
    const std::string src = WriteFile("two.srt", kTwoCues);
    for (const char* command : {"info", "vtt"}) {
        std::vector<std::string> args = {command, src};
        if (std::string(command) == "vtt") args.push_back("-");
        RunResult quiet = RunTool(args);
        args.push_back("-v");  // the global option also works after the command
        RunResult verbose = RunTool(args);

        EXPECT_EQ(quiet.rc, 0) << command;
        EXPECT_EQ(verbose.rc, 0) << command;
        // Every library line ends in "\r\n"; the tool's own lines never do.
        EXPECT_EQ(quiet.out.find('\r'), std::string::npos) << command << ": " << quiet.out;
        EXPECT_EQ(quiet.err, "") << command;
        EXPECT_EQ(verbose.out, quiet.out) << command;
        EXPECT_NE(verbose.err.find("\nCDemuxCustom::OpenFile:charset=ASCII\r\n"), std::string::npos)
            << command << ": " << verbose.err;
    }
}

}  // namespace

TEST(SubconvTool, StreamsAndLiveOnAMediaFile)
{
    const std::string av = testsupport::MediaPath("av_subs.mkv");
    RunResult streams = RunTool({"streams", av});
    EXPECT_EQ(streams.rc, 0) << streams.err;
    EXPECT_NE(streams.out.find("0   video      h264"), std::string::npos) << streams.out;
    EXPECT_NE(streams.out.find("2   subtitle   ass        (live)"), std::string::npos) << streams.out;
    EXPECT_NE(streams.out.find("3   subtitle   subrip     (live)"), std::string::npos) << streams.out;
    // The text tracks of MP4 and Matroska files are taken live too.
    RunResult mp4 = RunTool({"streams", testsupport::MediaPath("text_tracks.mp4")});
    EXPECT_NE(mp4.out.find("0   subtitle   mov_text   (live)"), std::string::npos) << mp4.out;
    RunResult mkv = RunTool({"streams", testsupport::MediaPath("text_tracks.mkv")});
    EXPECT_NE(mkv.out.find("0   subtitle   webvtt     (live)"), std::string::npos) << mkv.out;

    // It ends by itself once the stream is drained, with every cue.
    RunResult live = RunTool({"live", testsupport::MediaPath("srt_only.mkv")});
    EXPECT_EQ(live.rc, 0) << live.err;
    EXPECT_EQ(live.out,
              "WEBVTT\n\n\n\n1\n00:00:00.500 --> 00:00:01.500\nOne\n\n2\n00:00:02.000 --> 00:00:03.000\nTwo\nlines"
              "\n\n3\n00:00:03.500 --> 00:00:04.250\nThree\n");

    RunResult refused = RunTool({"live", av, "--stream", "0"});
    EXPECT_EQ(refused.rc, 1);
    EXPECT_TRUE(refused.out.empty());
    EXPECT_NE(refused.err.find("stream 0 is video (h264)"), std::string::npos) << refused.err;
}

// Each failure a new user meets says why, in words they can act on.
TEST(SubconvTool, MessagesSayWhatWentWrongAndWhatToTry)
{
    const std::string dir = ScratchDir();
    const std::string missing = dir + "/missing.srt";
    const std::string vtt = WriteFile("cues.vtt", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHi\n");
    const std::string sami = WriteFile("cues.smi", "<SAMI><BODY><SYNC Start=1000><P>Hi\n</BODY></SAMI>\n");
    // Valid UTF-8 up to one broken sequence 271 bytes in.
    std::string utf8 = "1\n00:00:01,000 --> 00:00:02,000\n";
    for (int i = 0; i < 5; ++i) utf8 += "d\xC3\xA9j\xC3\xA0 vu, cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e, na\xC3\xAFve caf\xC3\xA9 ";
    utf8 += "\n\n2\n00:00:03,000 --> 00:00:04,000\n";
    ASSERT_EQ(utf8.size(), 271u);
    const std::string broken = WriteFile("broken.srt", utf8 + "\xC3\x28 bad\n");
    const std::string src = WriteFile("two.srt", kTwoCues);
    const std::string other = WriteFile("other.srt", kTwoCues);
    const std::string av = testsupport::MediaPath("av_subs.mkv");
    const std::string notRead = " input is not read; subconv reads ASS/SSA, SubRip, MicroDVD, MPL2 and h:mm:ss:text";

    struct Case {
        std::vector<std::string> args;
        int rc;
        std::vector<std::string> words;  // each in standard error
    } cases[] = {
        {{"info", dir}, 1, {dir + ": cannot open file: Is a directory"}},
        {{"info", missing}, 1, {"cannot open file: No such file or directory"}},
        {{"live", missing}, 1, {"cannot open file: No such file or directory"}},
        {{"streams", dir}, 1, {"cannot open file: Is a directory"}},
        {{"info", broken}, 1, {"conversion failed", "not valid UTF-8 at byte 271", "iconv -f"}},
        {{"vtt", broken, "-"}, 1, {"not valid UTF-8 at byte 271", "iconv -f"}},
        {{"info", vtt}, 1, {vtt + ": WebVTT" + notRead}},
        {{"vtt", vtt}, 1, {vtt + ": is WebVTT already; WebVTT" + notRead}},
        {{"cues", sami}, 1, {"SAMI" + notRead}},
        {{"srt", src}, 2, {"is SubRip already", "name the output file (DST)"}},
        {{"vtt", src, other}, 2, {other + ": exists and does not end in .vtt", "-o DIR"}},
        {{"live", av, "--stream", "16387"}, 1, {"stream 16387: no such stream; the file has 5 streams (0 to 4)"}},
        {{"live", av, "--stream", "1"}, 1, {"stream 1 is audio (flac)", "(live)"}},
        {{"vtt", "-j", "0", src}, 2, {"bad number of jobs '0'"}},
        {{"cues", src, "--fps", "0"}, 2, {"bad frame rate '0'"}},
        {{"srt", "--fps=-25", src, "-"}, 2, {"bad frame rate '-25'"}},
        {{"info", "--fps", "25fps", src}, 2, {"bad frame rate '25fps'"}},
        {{"vtt", "--fps", "inf", src, "-"}, 2, {"bad frame rate 'inf'"}},
        {{"info", src, "--fps"}, 2, {"--fps needs frames per second"}},
    };
    for (const Case& c : cases) {
        const std::string name = c.args[0] + " " + c.args[1];
        RunResult r = RunTool(c.args);
        EXPECT_EQ(r.rc, c.rc) << name << ": " << r.err;
        EXPECT_EQ(r.out, "") << name;
        for (const std::string& w : c.words) EXPECT_NE(r.err.find(w), std::string::npos) << name << ": " << r.err;
    }

    // Permission bits do not stop root.
    if (geteuid() != 0) {
        const std::string locked = WriteFile("locked.srt", kTwoCues);
        chmod(locked.c_str(), 0);
        RunResult r = RunTool({"info", locked});
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find("cannot open file: Permission denied"), std::string::npos) << r.err;
    }
}

// --fps is the rate of a MicroDVD file that names none; the rate its first
// line names wins. Every command that opens a file takes it.
TEST(SubconvTool, FpsSetsTheRateOfAMicroDvdFileThatNamesNone)
{
    const std::string plain = WriteFile("plain.sub", "{25}{50}A|{y:i}B\n{100}{}C\n{200}{250}D\n");
    const std::string named = WriteFile("named.sub", "{1}{1}50\n{25}{50}A|{y:i}B\n{100}{}C\n{200}{250}D\n");
    const std::string atDefault = "00:00:01,043 --> 00:00:02,086  A | <i>B</i>\n"
                                  "00:00:04,171 --> 00:00:08,342  C\n"
                                  "00:00:08,342 --> 00:00:10,427  D\n";
    const std::string at25 = "00:00:01,000 --> 00:00:02,000  A | <i>B</i>\n"
                             "00:00:04,000 --> 00:00:08,000  C\n"
                             "00:00:08,000 --> 00:00:10,000  D\n";
    const std::string at50 = "00:00:00,500 --> 00:00:01,000  A | <i>B</i>\n"
                             "00:00:02,000 --> 00:00:04,000  C\n"
                             "00:00:04,000 --> 00:00:05,000  D\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"cues", plain}, atDefault},
        {{"cues", plain, "--fps", "25"}, at25},
        {{"cues", "--fps=25.000", plain}, at25},
        {{"cues", named}, at50},
        {{"cues", named, "--fps", "25"}, at50},
        {{"srt", "--fps", "25", plain, "-"},
         "1\n00:00:01,000 --> 00:00:02,000\nA\n<i>B</i>\n\n2\n00:00:04,000 --> 00:00:08,000\nC\n\n"
         "3\n00:00:08,000 --> 00:00:10,000\nD"},
    };
    for (const Case& c : cases) {
        RunResult r = RunTool(c.args);
        EXPECT_EQ(r.rc, 0) << c.args[1] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[1] << " " << c.args.back();
    }

    RunResult json = RunTool({"info", "--json", "--fps", "25", plain});
    EXPECT_EQ(json.rc, 0) << json.err;
    EXPECT_NE(json.out.find("\"type\":\"MicroDVD\",\"charset\":\"ASCII\",\"cues\":3,\"first_start_ms\":1000,"
                            "\"last_start_ms\":8000"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("SUB Subtitles"), std::string::npos) << json.out;

    // Many files at once, each read at the rate given.
    const std::string dir = ScratchDir() + "/fps_out";
    mkdir(dir.c_str(), 0755);
    RunResult many = RunTool({"vtt", "--fps", "25", "-o", dir, plain, named});
    EXPECT_EQ(many.rc, 0) << many.err;
    EXPECT_NE(ReadFile(dir + "/plain.vtt").find("\n00:00:08.000 --> 00:00:10.000\nD"), std::string::npos);
    EXPECT_NE(ReadFile(dir + "/named.vtt").find("\n00:00:04.000 --> 00:00:05.000\nD"), std::string::npos);
}

// What only a terminal gets: a line feed after a file without one, progress
// lines, and the usage table in one column.
TEST(SubconvTool, ATerminalGetsAFinalLineFeedAndProgress)
{
    const std::string src = WriteFile("two.srt", kTwoCues);
    // The terminal turns each line feed into a carriage return and a line feed.
    auto onScreen = [](std::string text) {
        for (size_t p = 0; (p = text.find('\n', p)) != std::string::npos; p += 2) text.insert(p, "\r");
        return text;
    };
    RunResult vtt = RunTool({"vtt", src, "-"}, true);
    EXPECT_EQ(vtt.rc, 0);
    EXPECT_EQ(vtt.out, onScreen(std::string(kTwoCuesVtt) + "\n"));

    RunResult live = RunTool({"live", testsupport::MediaPath("long_ass.mkv")}, true);
    EXPECT_EQ(live.rc, 0);
    EXPECT_NE(live.out.find("subconv: live: batch 1, cues up to 00:00:"), std::string::npos) << live.out;
    EXPECT_NE(live.out.find("subconv: live: batch 2, cues up to 00:00:59.500"), std::string::npos);
    EXPECT_EQ(live.out.find("\r\033[K", live.out.size() - 4), live.out.size() - 4)
        << "the progress line is taken away at the end";

    const std::string dir = ScratchDir() + "/terminal-out";
    mkdir(dir.c_str(), 0755);
    RunResult many = RunTool({"vtt", "-o", dir, src, WriteFile("b.srt", kTwoCues)}, true);
    EXPECT_EQ(many.rc, 0);
    EXPECT_NE(many.out.find("subconv: vtt: 2/2 files, "), std::string::npos) << many.out;

    RunResult help = RunTool({"help"});
    size_t column = std::string::npos;
    for (const char* summary : {"type, character set", "list the cues", "convert subtitle files to WebVTT",
                                "list the streams", "convert a subtitle stream", "show the help"}) {
        const size_t at = help.out.find(summary);
        ASSERT_NE(at, std::string::npos) << summary;
        const size_t lineStart = help.out.rfind('\n', at) + 1;
        if (column == std::string::npos) column = at - lineStart;
        EXPECT_EQ(at - lineStart, column) << summary << " is out of line:\n" << help.out;
    }
}

// Runs python3's json module over the text and prints every object again
// with sorted keys, one per line.
std::string ThroughPythonJson(const std::string& text)
{
    const std::string in = WriteFile("info.jsonl", text);
    const std::string cmd = "python3 -c 'import json,sys\nfor l in sys.stdin: "
                            "print(json.dumps(json.loads(l), sort_keys=True))' < " + in;
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    return pclose(p) == 0 ? out : "python3 refused: " + out;
}

TEST(SubconvTool, InfoJsonGivesOneObjectPerFileForScripts)
{
    if (system("python3 -c 'import json' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
    const std::string mixed = WriteFile("caf\xC3\xA9 \"q\".srt", kMixed);
    const std::string blank = WriteFile("no-events.ass",
                                        "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
                                        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n");
    const std::string missing = ScratchDir() + "/missing.srt";
    RunResult r = RunTool({"info", "--json", mixed, blank, missing});
    EXPECT_EQ(r.rc, 1);  // one of the files fails
    auto quoted = [](const std::string& path) {
        std::string q;
        for (char c : path) q += c == '"' ? std::string("\\\"") : std::string(1, c);
        return q;
    };
    const std::string srtReply =
        "{\\\"errCode\\\":0,\\\"subtitle\\\":[{\\\"index\\\":3,\\\"language\\\":\\\"\\\",\\\"title\\\":"
        "\\\"SRT Subtitles\\\",\\\"text\\\"=1}]}";
    const std::string assReply =
        "{\\\"errCode\\\":0,\\\"subtitle\\\":[{\\\"index\\\":3,\\\"language\\\":\\\"\\\",\\\"title\\\":"
        "\\\"ASS Subtitles\\\",\\\"text\\\"=1}]}";
    // python3 writes non-ASCII characters as \u escapes.
    std::string mixedJson = quoted(mixed);
    mixedJson.replace(mixedJson.find("caf\xC3\xA9"), 5, "caf\\u00e9");
    EXPECT_EQ(ThroughPythonJson(r.out),
              "{\"charset\": \"UTF-8\", \"cues\": 4, \"first_start_ms\": 1000, \"last_start_ms\": 5001, "
              "\"path\": \"" + mixedJson + "\", \"reply\": \"" + srtReply + "\", \"type\": \"SubRip\"}\n"
              "{\"charset\": \"ASCII\", \"cues\": 0, \"first_start_ms\": null, \"last_start_ms\": null, "
              "\"path\": \"" + blank + "\", \"reply\": \"" + assReply + "\", \"type\": \"ASS\"}\n"
              "{\"charset\": null, \"code\": -2, \"error\": \"cannot open file: No such file or directory\", "
              "\"path\": \"" + missing + "\", \"reply\": \"{\\\"errCode\\\":-2}\", \"type\": null}\n");
}

TEST(SubconvTool, LiveToAFileWritesEveryCueOnceUnderOneHeader)
{
    const std::string out = ScratchDir() + "/live.vtt";
    RunResult small = RunTool({"live", testsupport::MediaPath("srt_only.mkv"), "-o", out});
    EXPECT_EQ(small.rc, 0) << small.err;
    EXPECT_EQ(small.out, "");
    EXPECT_EQ(ReadFile(out),
              "WEBVTT\n\n1\n00:00:00.500 --> 00:00:01.500\nOne\n\n2\n00:00:02.000 --> 00:00:03.000\nTwo\nlines"
              "\n\n3\n00:00:03.500 --> 00:00:04.250\nThree\n");

    // The second batch opens inside the cue of pair 118 and repeats its header.
    const std::string media = testsupport::MediaPath("continued_ass.mkv");
    RunResult batches = RunTool({"live", media});
    ASSERT_EQ(batches.rc, 0) << batches.err;
    const std::string header = "\n235\n00:00:58.500 --> 00:00:58.900\n";
    ASSERT_NE(batches.out.find("WEBVTT\n\n\n" + header + "Pair 118, second"), std::string::npos);

    RunResult merged = RunTool({"live", media, "-o", out});
    EXPECT_EQ(merged.rc, 0) << merged.err;
    std::string expected = "WEBVTT\n";
    for (int k = 1; k <= 120; ++k) {
        char cue[200];
        const int start = (k - 1) * 500;
        snprintf(cue, sizeof(cue),
                 "\n%d\n00:00:%02d.%03d --> 00:00:%02d.%03d\nPair %03d, first of two events\n"
                 "Pair %03d, second event..................................................\n",
                 2 * k - 1, start / 1000, start % 1000, (start + 400) / 1000, (start + 400) % 1000, k, k);
        expected += cue;
    }
    EXPECT_EQ(ReadFile(out), expected);
}

// The dynamic loader's own trace (LD_DEBUG=libs) tells which libraries the
// tool's process mapped: FFmpeg only for the commands on media files.
TEST(SubconvTool, FFmpegIsMappedOnlyByTheMediaCommands)
{
    const std::string srt = WriteFile("two.srt", kTwoCues);
    const std::string avformat = FFmpegSonames().pszAvformat;
    struct Case {
        std::vector<std::string> args;
        bool bFFmpeg;
    } cases[] = {
        {{"vtt", srt, "-"}, false},
        {{"srt", srt, ScratchDir() + "/copy.srt"}, false},
        {{"info", srt}, false},
        {{"cues", srt}, false},
        {{"streams", testsupport::MediaPath("av_subs.mkv")}, true},
        {{"live", testsupport::MediaPath("srt_only.mkv")}, true},
    };
    for (const Case& c : cases) {
        RunResult r = RunTool(c.args, false, {"LD_DEBUG=libs"});
        EXPECT_EQ(r.rc, 0) << c.args[0];
        EXPECT_EQ(r.err.find(avformat) != std::string::npos, c.bFFmpeg) << c.args[0];
    }
}

// FFmpeg that cannot be loaded (here a broken libavutil found first on the
// library path) takes the media commands down with a message that says so,
// and leaves the text commands as they are.
TEST(SubconvTool, WithoutFFmpegOnlyTheMediaCommandsFail)
{
    const std::string fake = WriteFile(FFmpegSonames().pszAvutil, "not a shared object\n");
    const std::string dir = fake.substr(0, fake.rfind('/'));
    const std::vector<std::string> env = {"LD_LIBRARY_PATH=" + dir};
    const std::string reason =
        "CSingleFFMpegDemuxer::OpenDemuxer:FFmpeg libraries not found: " + fake;

    for (const char* command : {"streams", "live"}) {
        RunResult r = RunTool({"-v", command, testsupport::MediaPath("srt_only.mkv")}, false, env);
        EXPECT_EQ(r.rc, 1) << command;
        EXPECT_EQ(r.out, "") << command;
        EXPECT_NE(r.err.find(reason), std::string::npos) << command << ": " << r.err;
    }

    const std::string srt = WriteFile("two.srt", kTwoCues);
    RunResult text = RunTool({"vtt", srt, "-"}, false, env);
    EXPECT_EQ(text.rc, 0) << text.err;
    EXPECT_EQ(text.out, kTwoCuesVtt);
}
