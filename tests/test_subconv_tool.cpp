// The command-line tool, run as a separate process: its output on standard
// output, its messages on standard error and its exit codes.
#include "FFmpegLoader.h"
#include "TestSupport.h"
#include "ToolRun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// Both cues have their own start time, so a conversion neither merges nor drops anything, and the
// exact output can be compared with kTwoCuesVtt. Changing a time or a text here means changing
// that constant too.
const char* const kTwoCues = "1\n00:00:01,000 --> 00:00:04,000\nHello\n\n"
                             "2\n00:00:05,000 --> 00:00:07,000\nWorld\n";

// What kTwoCues becomes as WebVTT: a dot replaces the comma before the milliseconds, the cue
// numbers stay, and there is no line feed after the last cue. Tests compare whole outputs with it,
// so that absent line feed is part of the expectation.
const char* const kTwoCuesVtt = "WEBVTT\n\n1\n00:00:01.000 --> 00:00:04.000\nHello\n\n"
                                "2\n00:00:05.000 --> 00:00:07.000\nWorld";

// The count of 4 includes the cue at 5,001 ms that a conversion of kMixed would drop: info counts
// what was read, not what would be written. The patterns for type, charset and cues begin and end
// with a line feed, so each has to be a complete line and not a part of a longer one.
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

// SAMI and WebVTT files are read like the others: info and --json name
// their types, cues lists them, and a WebVTT file is written anew.
TEST(SubconvTool, SamiAndWebVttFilesAreReadAndConverted)
{
    // The SYNC at 4000 holds nothing but a non-breaking space, so it ends the first cue and is not
    // a cue itself, which leaves two. The last SYNC has no successor to end it, and its cue is
    // expected to last one second, 5000 to 6000.
    const std::string sami =
        WriteFile("two.smi", "<SAMI><BODY><SYNC Start=1000><P>Hello<br>there\n"
                             "<SYNC Start=4000><P>&nbsp;<SYNC Start=5000><P>World</BODY></SAMI>\n");
    // The NOTE block, the identifier "a", the times without hours and the align setting are all
    // legal WebVTT that must be read past: none of them shows up in the output, where the first
    // cue is numbered 1 instead of "a".
    const std::string vtt = WriteFile("two.vtt", "WEBVTT\n\nNOTE x\n\na\n00:01.000 --> 00:04.000 align:start\n"
                                                 "Hello\nthere\n\n00:05.000 --> 00:06.000\nWorld\n");
    // The two files hold the same two cues in different formats, so one expected listing and one
    // expected conversion serve both. A cue of two lines is listed on one line with " | " between
    // them.
    const std::string cues =
        "00:00:01,000 --> 00:00:04,000  Hello | there\n00:00:05,000 --> 00:00:06,000  World\n";
    struct Case {
        std::string path;
        const char* type;
        const char* title;
    } cases[] = {{sami, "SAMI", "SMI Subtitles"}, {vtt, "WebVTT", "VTT Subtitles"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        RunResult info = RunTool({"info", c.path});
        EXPECT_EQ(info.rc, 0) << info.err;
        EXPECT_NE(info.out.find(std::string("\"title\":\"") + c.title + "\""), std::string::npos) << info.out;
        // One string over three lines also fixes their order, with charset right after type and
        // cues right after charset.
        EXPECT_NE(info.out.find(std::string("\ntype: ") + c.type + "\ncharset: ASCII\ncues: 2\n"),
                  std::string::npos)
            << info.out;
        RunResult json = RunTool({"info", "--json", c.path});
        EXPECT_NE(json.out.find(std::string("\"type\":\"") + c.type +
                                "\",\"charset\":\"ASCII\",\"cues\":2,"
                                "\"first_start_ms\":1000,\"last_start_ms\":5000"),
                  std::string::npos)
            << json.out;
        RunResult listed = RunTool({"cues", c.path});
        EXPECT_EQ(listed.out, cues);
        RunResult converted = RunTool({"vtt", c.path, "-"});
        EXPECT_EQ(converted.rc, 0) << converted.err;
        EXPECT_EQ(converted.out, "WEBVTT\n\n1\n00:00:01.000 --> 00:00:04.000\nHello\nthere\n\n"
                                 "2\n00:00:05.000 --> 00:00:06.000\nWorld");
    }
    RunResult help = RunTool({"help", "info"});
    EXPECT_NE(help.out.find("ASS, SubRip, SAMI, WebVTT, MicroDVD, MPL2 or h:mm:ss:text"), std::string::npos)
        << help.out;
}

// The option --at shows the group of cues with the first start at or after the given time. For
// 2000 the cue running from 1000 to 4000 is passed over, although it is on screen then, and the
// group at 5000 is shown, without the cue at 5001. The time itself counts, so 5001 finds that cue,
// while 5002 finds nothing and still exits with 0. Cues with equal starts keep their file order,
// so World comes before Same start.
TEST(SubconvTool, CuesListsEveryCueInTimeOrderAndAtShowsOneGroup)
{
    const std::string path = WriteFile("mixed.srt", kMixed);
    const std::string hello = "00:00:01,000 --> 00:00:04,000  Hello | there\n";
    const std::string world = "00:00:05,000 --> 00:00:07,000  World\n";
    const std::string same = "00:00:05,000 --> 00:00:06,000  Same start\n";
    const std::string cafe =
        "00:00:05,001 --> 00:00:05,500  <i>Caf\xC3\xA9</i> \xE2\x80\x94 d\xC3\xA9j\xC3\xA0 vu\n";

    // The option is tried before and after the path, and both as a separate word and joined with
    // "=", since all these forms have to be parsed alike.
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
    // Without an output name the tool is expected to take the path of the source and put .vtt in
    // place of its extension, so two.srt gives two.vtt in the same directory.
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
    // Exit code 2 alone would not show that the source survived, so its content is compared as
    // well: opening it for writing before the refusal would have emptied it.
    EXPECT_EQ(ReadFile(src), kTwoCues);
}

TEST(SubconvTool, ErrorsGiveOneLineOnStderrAndNothingOnStdout)
{
    const std::string dir = ScratchDir();
    const std::string missing = dir + "/missing.srt";
    const std::string src = WriteFile("two.srt", kTwoCues);
    const std::string prose = WriteFile("prose.txt", "Just a line of prose.\n");
    // The parent directories do not exist and the tool must not make them, so creating the file
    // fails with the system's text for a path that is not there. The message has to name the
    // output and not the source.
    const std::string badOut = dir + "/no/such/dir/out.vtt";

    // The whole of standard error is compared, so an extra library line or a second message fails
    // the case. The messages have one form: the program's name, the path at fault, then the
    // reason, with the system's text last where a system call failed.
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
        // With "-" the converted text goes to standard output, where a stray library line would be
        // mixed into it. Without it vtt would write a file, and the comparisons of standard output
        // below would hold two empty strings against each other.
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
        // The line feed in front of the name means that another library line must come before this
        // one, and the "\r\n" behind it that the line is complete.
        EXPECT_NE(verbose.err.find("\nCDemuxCustom::OpenFile:charset=ASCII\r\n"), std::string::npos)
            << command << ": " << verbose.err;
    }
}

}  // namespace

// The patterns contain the padding between the columns, so a change of a column width in the
// streams table breaks them. The mark "(live)" is looked for on subtitle tracks of five kinds of
// entry and containers: ass, subrip, mov_text and webvtt, in Matroska and MP4 files.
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

    // Stream 0 is the h264 video listed above, so this asks for a conversion of something that is
    // no subtitle. The refusal has to come before any output, or a reader of the pipe would take a
    // lone header for a result.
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
    // Valid UTF-8 up to one broken sequence 271 bytes in.
    std::string utf8 = "1\n00:00:01,000 --> 00:00:02,000\n";
    // The literal is split between \xA9 and the "e" after it because a hex escape takes in as many
    // hex digits as follow, and "e" is one. Joined together, the escape would read as \xA9e, which
    // does not fit into a char.
    for (int i = 0; i < 5; ++i)
        utf8 += "d\xC3\xA9j\xC3\xA0 vu, cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                "e, na\xC3\xAFve caf\xC3\xA9 ";
    utf8 += "\n\n2\n00:00:03,000 --> 00:00:04,000\n";
    // The offset is part of the messages expected below, so the text is measured first: 32 bytes
    // for the first number and time line, 5 times 41 for the words, and 34 for the line feeds,
    // number and time line of the second cue make 271. The offset counts from 0, so byte 271 is
    // the first one appended after this text.
    ASSERT_EQ(utf8.size(), 271u);
    // \xC3 opens a sequence of two bytes, but \x28 is a plain "(" and no continuation byte, so the
    // text stops being UTF-8 at \xC3. The many well-formed sequences before it make UTF-8 the
    // evident character set, which is why the message can name it.
    const std::string broken = WriteFile("broken.srt", utf8 + "\xC3\x28 bad\n");
    const std::string src = WriteFile("two.srt", kTwoCues);
    // A SubRip file named as the output of a vtt conversion looks like a second source given by
    // mistake. It must be refused and not overwritten, with a hint at -o DIR, the form that takes
    // several sources.
    const std::string other = WriteFile("other.srt", kTwoCues);
    const std::string av = testsupport::MediaPath("av_subs.mkv");

    struct Case {
        std::vector<std::string> args;
        // In this table 2 stands for a command line refused as given: a bad or absent option
        // value, or an output name that is lacking or doubtful. 1 stands for a file or stream that
        // cannot be used, and for a source that is named as its own output.
        int rc;
        std::vector<std::string> words;  // each in standard error
    } cases[] = {
        {{"info", dir}, 1, {dir + ": cannot open file: Is a directory"}},
        {{"info", missing}, 1, {"cannot open file: No such file or directory"}},
        {{"live", missing}, 1, {"cannot open file: No such file or directory"}},
        {{"streams", dir}, 1, {"cannot open file: Is a directory"}},
        {{"info", broken}, 1, {"conversion failed", "not valid UTF-8 at byte 271", "iconv -f"}},
        {{"vtt", broken, "-"}, 1, {"not valid UTF-8 at byte 271", "iconv -f"}},
        // A WebVTT file is read and can be written anew, but not onto itself.
        {{"vtt", vtt}, 2, {vtt + ": is WebVTT already", "name the output file (DST)"}},
        {{"vtt", vtt, vtt}, 1, {vtt + ": is the source file"}},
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
        // The label reads the second argument, so every case needs at least two.
        const std::string name = c.args[0] + " " + c.args[1];
        RunResult r = RunTool(c.args);
        EXPECT_EQ(r.rc, c.rc) << name << ": " << r.err;
        EXPECT_EQ(r.out, "") << name;
        for (const std::string& w : c.words) EXPECT_NE(r.err.find(w), std::string::npos) << name << ": " << r.err;
    }

    // Permission bits do not stop root.
    if (geteuid() != 0) {
        const std::string locked = WriteFile("locked.srt", kTwoCues);
        // With mode 0 the file exists but its owner may not open it either, which separates
        // "Permission denied" from the case of a file that is not there.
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
    // Times are frame numbers in braces. At 25 frames per second {25}{50} is 1.000 to 2.000
    // seconds. "|" breaks the line, and {y:i} makes the line it stands on italic, so just B gets
    // the tags. The empty end in {100}{} is filled with the start of the next cue, frame 200.
    const std::string plain = WriteFile("plain.sub", "{25}{50}A|{y:i}B\n{100}{}C\n{200}{250}D\n");
    // The first line, {1}{1}50, names the rate and does not become a cue. The remaining lines
    // equal those of plain.sub, so at 50 frames per second each time is half of its value at 25.
    const std::string named = WriteFile("named.sub", "{1}{1}50\n{25}{50}A|{y:i}B\n{100}{}C\n{200}{250}D\n");
    // These times fit a default of about 23.976 frames per second: 25 / 23.976 is 1.043 seconds.
    // The first end is 2,086, although frame 50 alone would round to 2,085. It equals the rounded
    // start plus the rounded length, 1,043 + 1,043, so rounding both ends separately would fail
    // here.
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

    // The rate has to reach info as well: the last start is frame 200, and 200 / 25 gives the 8000
    // ms expected here.
    RunResult json = RunTool({"info", "--json", "--fps", "25", plain});
    EXPECT_EQ(json.rc, 0) << json.err;
    EXPECT_NE(json.out.find("\"type\":\"MicroDVD\",\"charset\":\"ASCII\",\"cues\":3,\"first_start_ms\":1000,"
                            "\"last_start_ms\":8000"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("SUB Subtitles"), std::string::npos) << json.out;

    // Many files at once, each read at the rate given.
    const std::string dir = ScratchDir() + "/fps_out";
    // The result is not checked, so a directory that is there already does no harm.
    mkdir(dir.c_str(), 0755);
    RunResult many = RunTool({"vtt", "--fps", "25", "-o", dir, plain, named});
    EXPECT_EQ(many.rc, 0) << many.err;
    EXPECT_NE(ReadFile(dir + "/plain.vtt").find("\n00:00:08.000 --> 00:00:10.000\nD"), std::string::npos);
    // In the same run as plain.sub and with the same --fps 25, this file keeps its own 50: frames
    // 200 to 250 are seconds 4 to 5. A rate applied to the batch as a whole would give 8 to 10.
    EXPECT_NE(ReadFile(dir + "/named.vtt").find("\n00:00:04.000 --> 00:00:05.000\nD"), std::string::npos);
}

// What only a terminal gets: a line feed after a file without one, progress
// lines, and the usage table in one column.
TEST(SubconvTool, ATerminalGetsAFinalLineFeedAndProgress)
{
    const std::string src = WriteFile("two.srt", kTwoCues);
    // The terminal turns each line feed into a carriage return and a line feed.
    auto onScreen = [](std::string text) {
        // After the insertion the line feed sits at p + 1, so the search goes on at p + 2. With
        // "a\nb" it is found at 1, the text becomes "a\r\nb", and the search resumes at the "b". A
        // smaller step would find the same line feed again without end.
        for (size_t p = 0; (p = text.find('\n', p)) != std::string::npos; p += 2) text.insert(p, "\r");
        return text;
    };
    // The second argument runs the tool on a terminal. What it writes as progress is then found in
    // out together with its results, which is why the checks below look for messages there.
    RunResult vtt = RunTool({"vtt", src, "-"}, true);
    EXPECT_EQ(vtt.rc, 0);
    EXPECT_EQ(vtt.out, onScreen(std::string(kTwoCuesVtt) + "\n"));

    RunResult live = RunTool({"live", testsupport::MediaPath("long_ass.mkv")}, true);
    EXPECT_EQ(live.rc, 0);
    EXPECT_NE(live.out.find("subconv: live: batch 1, cues up to 00:00:"), std::string::npos) << live.out;
    EXPECT_NE(live.out.find("subconv: live: batch 2, cues up to 00:00:59.500"), std::string::npos);
    // The last four bytes must be a carriage return and the escape sequence that erases the rest
    // of the line. Searching from size - 4 leaves one place where the pattern can match, so this
    // is a test of how the output ends.
    EXPECT_EQ(live.out.find("\r\033[K", live.out.size() - 4), live.out.size() - 4)
        << "the progress line is taken away at the end";

    const std::string dir = ScratchDir() + "/terminal-out";
    mkdir(dir.c_str(), 0755);
    RunResult many = RunTool({"vtt", "-o", dir, src, WriteFile("b.srt", kTwoCues)}, true);
    EXPECT_EQ(many.rc, 0);
    EXPECT_NE(many.out.find("subconv: vtt: 2/2 files, "), std::string::npos) << many.out;

    RunResult help = RunTool({"help"});
    // npos stands for "not known yet": the first summary found sets the column, and the later ones
    // are held against it. The test thus asks for alignment without fixing the width of the table.
    size_t column = std::string::npos;
    for (const char* summary : {"type, character set", "list the cues", "convert subtitle files to WebVTT",
                                "list the streams", "convert a subtitle stream", "show the help"}) {
        const size_t at = help.out.find(summary);
        ASSERT_NE(at, std::string::npos) << summary;
        // If no line feed comes before the summary, rfind gives npos, and adding 1 wraps it to 0,
        // the start of the text, so the first line needs no special case.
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
    // The line feed inside the quoted script is needed because Python does not allow a for
    // statement after a semicolon. The path goes into the shell command without quotes, so the
    // scratch directory must have a path without spaces or other characters that the shell
    // interprets.
    const std::string cmd = "python3 -c 'import json,sys\nfor l in sys.stdin: "
                            "print(json.dumps(json.loads(l), sort_keys=True))' < " +
                            in;
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    // json.loads raises an exception on a line that is not JSON, and python3 then exits with a
    // code other than 0. The prefix makes the result differ from any expected text and shows how
    // far the output got. All output has been read before pclose waits for the process.
    return pclose(p) == 0 ? out : "python3 refused: " + out;
}

TEST(SubconvTool, InfoJsonGivesOneObjectPerFileForScripts)
{
    // The shell's code is not 0 when python3 is not found, and also when it cannot import json, so
    // both cases skip the test.
    if (system("python3 -c 'import json' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
    // The quotes and the non-ASCII letter in the name check that the tool escapes paths in its
    // JSON. Unescaped quotes would end the string early, and python3 would refuse the line.
    const std::string mixed = WriteFile("caf\xC3\xA9 \"q\".srt", kMixed);
    // A script with a Format line but no Dialogue line is a valid file with no cues. It must load
    // and give a count of 0 with null for both start times, since 0 would mean a cue at the very
    // beginning.
    const std::string blank = WriteFile(
        "no-events.ass", "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
                         "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n");
    const std::string missing = ScratchDir() + "/missing.srt";
    RunResult r = RunTool({"info", "--json", mixed, blank, missing});
    EXPECT_EQ(r.rc, 1);  // one of the files fails
    // Double quotes are the one thing escaped here, which is enough for the file name above as
    // long as the scratch path has no backslash or control character.
    auto quoted = [](const std::string& path) {
        std::string q;
        for (char c : path) q += c == '"' ? std::string("\\\"") : std::string(1, c);
        return q;
    };
    // The reply has "text"=1 where JSON would need a colon, so it cannot be nested as an object
    // and is carried as a string. That is why its quotes are expected with a backslash before them
    // in the printed line.
    const std::string srtReply =
        "{\\\"errCode\\\":0,\\\"subtitle\\\":[{\\\"index\\\":3,\\\"language\\\":\\\"\\\",\\\"title\\\":"
        "\\\"SRT Subtitles\\\",\\\"text\\\"=1}]}";
    const std::string assReply =
        "{\\\"errCode\\\":0,\\\"subtitle\\\":[{\\\"index\\\":3,\\\"language\\\":\\\"\\\",\\\"title\\\":"
        "\\\"ASS Subtitles\\\",\\\"text\\\"=1}]}";
    // python3 writes non-ASCII characters as \u escapes.
    std::string mixedJson = quoted(mixed);
    mixedJson.replace(mixedJson.find("caf\xC3\xA9"), 5, "caf\\u00e9");
    // Sorted keys make the comparison independent of the order in which the tool writes them. The
    // failed file still gets an object in its place, with an error and a code and without counts
    // or times, so a script can match objects to paths line by line.
    EXPECT_EQ(ThroughPythonJson(r.out),
              "{\"charset\": \"UTF-8\", \"cues\": 4, \"first_start_ms\": 1000, \"last_start_ms\": 5001, "
              "\"path\": \"" +
                  mixedJson + "\", \"reply\": \"" + srtReply +
                  "\", \"type\": \"SubRip\"}\n"
                  "{\"charset\": \"ASCII\", \"cues\": 0, \"first_start_ms\": null, \"last_start_ms\": null, "
                  "\"path\": \"" +
                  blank + "\", \"reply\": \"" + assReply +
                  "\", \"type\": \"ASS\"}\n"
                  "{\"charset\": null, \"code\": -2, \"error\": \"cannot open file: No such file or directory\", "
                  "\"path\": \"" +
                  missing + "\", \"reply\": \"{\\\"errCode\\\":-2}\", \"type\": null}\n");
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
    // The numbers follow from the loop below: pair 118 has the cue number 2 * 118 - 1 = 235 and
    // starts at 117 * 500 = 58,500 ms. The check makes sure that the media file does split this
    // pair over two batches. Without such a split the merged file would prove nothing.
    const std::string header = "\n235\n00:00:58.500 --> 00:00:58.900\n";
    ASSERT_NE(batches.out.find("WEBVTT\n\n\n" + header + "Pair 118, second"), std::string::npos);

    RunResult merged = RunTool({"live", media, "-o", out});
    EXPECT_EQ(merged.rc, 0) << merged.err;
    std::string expected = "WEBVTT\n";
    // Each pair is two events with the same times, so it uses up two numbers and is written as one
    // cue under the first of them: pair 1 is cue 1, pair 2 is cue 3, pair 120 is cue 239. Its
    // start is (k - 1) * 500, so the last cue runs from 59,500 to 59,900 ms and the minutes can
    // stay a fixed 00.
    for (int k = 1; k <= 120; ++k) {
        char cue[200];
        const int start = (k - 1) * 500;
        snprintf(cue, sizeof(cue),
                 "\n%d\n00:00:%02d.%03d --> 00:00:%02d.%03d\nPair %03d, first of two events\n"
                 "Pair %03d, second event..................................................\n",
                 2 * k - 1, start / 1000, start % 1000, (start + 400) / 1000, (start + 400) % 1000, k, k);
        expected += cue;
    }
    // Comparing the whole file catches a repeated header, a pair written twice at the seam of the
    // batches and a lost second half alike.
    EXPECT_EQ(ReadFile(out), expected);
}

// The dynamic loader's own trace (LD_DEBUG=libs) tells which libraries the
// tool's process mapped: FFmpeg only for the commands on media files.
TEST(SubconvTool, FFmpegIsMappedOnlyByTheMediaCommands)
{
    const std::string srt = WriteFile("two.srt", kTwoCues);
    // The name comes from the loader's own table, so the test looks for the very library file that
    // the program would ask for.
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
        // The loader writes its trace to standard error, so that stream is searched for the
        // library's name here and not expected to be empty.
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
    // The file has the name of the library but plain text in it, so the loader finds it, tries it
    // and rejects it. That differs from a library that is nowhere to be found, and the loader's
    // message then starts with the path of this file.
    const std::string fake = WriteFile(FFmpegSonames().pszAvutil, "not a shared object\n");
    const std::string dir = fake.substr(0, fake.rfind('/'));
    // LD_LIBRARY_PATH is searched before the system's default directories, so the fake is met
    // ahead of an installed libavutil.
    const std::vector<std::string> env = {"LD_LIBRARY_PATH=" + dir};
    const std::string media = testsupport::MediaPath("srt_only.mkv");
    const std::string reason = "CSingleFFMpegDemuxer::OpenDemuxer:FFmpeg could not be loaded: " + fake;

    for (const char* command : {"streams", "live"}) {
        RunResult r = RunTool({"-v", command, media}, false, env);
        EXPECT_EQ(r.rc, 1) << command;
        EXPECT_EQ(r.out, "") << command;
        EXPECT_NE(r.err.find(reason), std::string::npos) << command << ": " << r.err;
        // Without -v the tool's own line gives the cause and the loader's
        // reason, not a fault of the media file.
        RunResult quiet = RunTool({command, media}, false, env);
        EXPECT_EQ(quiet.rc, 1) << command;
        EXPECT_EQ(quiet.out, "") << command;
        // rfind with position 0 can match at the start and nowhere else, so this is a test for a
        // prefix. What the loader says after the path may differ from system to system and is left
        // open.
        EXPECT_EQ(quiet.err.rfind("subconv: " + media + ": FFmpeg could not be loaded: " + fake, 0), 0u)
            << command << ": " << quiet.err;
        EXPECT_EQ(quiet.err.find("not a media file"), std::string::npos) << command << ": " << quiet.err;
        // One line feed means one line: the cause must not be followed by a second message about
        // the media file.
        EXPECT_EQ(std::count(quiet.err.begin(), quiet.err.end(), '\n'), 1) << command << ": " << quiet.err;
    }

    const std::string srt = WriteFile("two.srt", kTwoCues);
    RunResult text = RunTool({"vtt", srt, "-"}, false, env);
    EXPECT_EQ(text.rc, 0) << text.err;
    EXPECT_EQ(text.out, kTwoCuesVtt);
}

namespace {

// The tool run in a child process whose file-size limit (ulimit -f) is
// nBytes, with SIGXFSZ at its default action (which ends the process);
// rc is -1 when a signal ended it, and nSignal says which.
struct LimitedRun {
    // Besides the tool's own codes this can be 126, when the limit could not be set, or 127, when
    // the tool could not be started. Both come from the child before the tool runs.
    int rc = -1;
    int nSignal = 0;
    std::string err;
};

LimitedRun RunToolUnderFileSizeLimit(const std::vector<std::string>& args, rlim_t nBytes)
{
    const std::string tool = SC_BINARY_DIR "/tools/subconv";
    const std::string errPath = ScratchDir() + "/limited.stderr";
    // The strings in env, and those in words below, have to stay unchanged until execve, because
    // envp and argv hold plain pointers into them. Both lists are built before the fork, so the
    // child has little to do but make system calls.
    std::vector<std::string> env = testsupport::ToolEnvironment();
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(&v[0]);
    // execve takes no count and reads both lists up to a null pointer.
    envp.push_back(nullptr);
    std::vector<std::string> words = args;
    std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    LimitedRun run;
    const pid_t pid = fork();
    if (pid == 0) {
        // Standard output is thrown away. Standard error goes to a file, which the parent can read
        // after the child has ended without having to empty a pipe meanwhile.
        const int devnull = open("/dev/null", O_WRONLY);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(devnull, 1);
        dup2(err, 2);
        // An ignored signal stays ignored and a blocked one stays blocked across execve. Resetting
        // both makes sure that the tool itself has to cope with SIGXFSZ and is not shielded by how
        // the test program happened to be started.
        signal(SIGXFSZ, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The soft and the hard limit are set alike, so an ordinary process cannot raise its limit
        // again. The limit also holds for the file behind standard error, so nBytes must leave
        // room for the messages.
        const struct rlimit limit = {nBytes, nBytes};
        // _exit ends the child without running the exit handlers or flushing the stdio buffers
        // copied from the test program, which would otherwise print buffered text twice.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    // Waiting comes before reading the file of messages, so that the file is complete by then.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.rc = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.nSignal = WTERMSIG(status);
    run.err = ReadFile(errPath);
    return run;
}

// Kilobytes of SubRip that convert to more than 4 KiB.
std::string ManyCues()
{
    std::string text;
    char block[96];
    for (int i = 0; i < 200; ++i) {
        // i % 60 keeps the seconds valid, so the starts repeat after 60 cues: numbers 1, 61, 121
        // and 181 all start at 0. The texts still differ, so the converted output stays large.
        snprintf(block, sizeof(block), "%d\n00:00:%02d,000 --> 00:00:%02d,500\nCue number %d\n\n", i + 1, i % 60,
                 i % 60, i);
        text += block;
    }
    return text;
}

}  // namespace

// A write that fails gives the system's reason, as the library logs it:
// a full device, a file-size limit (for one file and in a batch, where
// every other file is still converted), not "cannot create".
TEST(SubconvTool, FailedWritesGiveTheReason)
{
    const std::string src = WriteFile("many.srt", ManyCues());
    // /dev/full can be opened for writing, but writes to it fail with ENOSPC. The failure thus
    // comes after the output was opened, which is what sets this message apart from "cannot create
    // output file".
    RunResult full = RunTool({"vtt", src, "/dev/full"});
    EXPECT_EQ(full.rc, 1);
    EXPECT_EQ(full.err, "subconv: /dev/full: cannot write output file: " + std::string(strerror(ENOSPC)) + "\n");

    const std::string dir = ScratchDir() + "/limited";
    mkdir(dir.c_str(), 0755);
    const std::string dst = dir + "/many.vtt";
    // A file left by an earlier run has to go, so that the check further down, that no partial
    // output remains, speaks about this run.
    unlink(dst.c_str());
    const LimitedRun one = RunToolUnderFileSizeLimit({"vtt", src, dst}, 4096);
    if (one.rc == 126) GTEST_SKIP() << "cannot set a file-size limit here";
    // By default SIGXFSZ ends a process that writes past its limit. No signal here means that the
    // tool saw the failed write as EFBIG and could report it and clean up.
    EXPECT_EQ(one.nSignal, 0) << "ended by signal " << one.nSignal;
    EXPECT_EQ(one.rc, 1) << one.err;
    EXPECT_EQ(one.err, "subconv: " + dst + ": cannot write output file: " + std::string(strerror(EFBIG)) + "\n");
    EXPECT_FALSE(FileExists(dst));

    const std::string small = WriteFile("small.srt", kTwoCues);
    // The output directory differs from that of the sources, so srt can write files of the same
    // names without touching its sources. The large file goes over the limit and the small one
    // stays far below it, which shows that one failure does not stop the batch.
    const LimitedRun batch = RunToolUnderFileSizeLimit({"srt", "-j", "2", "-o", dir, src, small}, 4096);
    EXPECT_EQ(batch.nSignal, 0) << "ended by signal " << batch.nSignal;
    EXPECT_EQ(batch.rc, 1) << batch.err;
    // With two jobs and a summary line, standard error holds more than this message, so it is
    // searched and not compared as a whole.
    EXPECT_NE(batch.err.find("subconv: " + dir + "/many.srt: cannot write output file: " + strerror(EFBIG) + "\n"),
              std::string::npos)
        << batch.err;
    EXPECT_NE(batch.err.find("1 of 2 files converted, 1 failed"), std::string::npos) << batch.err;
    EXPECT_TRUE(FileExists(dir + "/small.srt"));
    EXPECT_FALSE(FileExists(dir + "/many.srt"));
}

// Two sources of a batch whose outputs are one file on disk, by a link to
// the directory, another spelling of the path or a link as the output, are
// a clash: the second is refused, not written over the first.
TEST(SubconvTool, BatchOutputsThatAreOneFileOnDiskClash)
{
    const std::string dir = ScratchDir() + "/clash";
    const std::string a = dir + "/a";
    const std::string b = dir + "/b";
    mkdir(dir.c_str(), 0755);
    mkdir(a.c_str(), 0755);
    // symlink fails if the name is taken, so the link of an earlier run is removed first. Its
    // target "a" is relative to the directory that holds the link.
    unlink(b.c_str());
    ASSERT_EQ(symlink("a", b.c_str()), 0);
    const std::string srt = a + "/x.srt";
    const std::string ass = a + "/x.ass";
    const std::string other = a + "/y.ass";
    {
        FILE* f = fopen(srt.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs(kTwoCues, f);
        fclose(f);
    }
    // The cue in the ASS files has its own text and times, so if the second source were written
    // over the first, x.vtt would no longer equal kTwoCuesVtt.
    const std::string events =
        "[Script Info]\r\n\r\n[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
        "Effect, Text\r\nDialogue: 0,0:00:09.00,0:00:10.00,Default,,0,0,0,,From ASS\r\n";
    for (const std::string& path : {ass, other}) {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs(events.c_str(), f);
        fclose(f);
    }
    const std::string yvtt = a + "/y.vtt";
    unlink(yvtt.c_str());
    // A link may point to a file that is not there yet. y.ass gets y.vtt as its output, which
    // leads to x.vtt, the output of x.srt.
    ASSERT_EQ(symlink("x.vtt", yvtt.c_str()), 0);
    struct Case {
        std::string second;  // converted after srt, to the same file
        std::string output;  // its output, as the batch names it
    } cases[] = {
        {b + "/x.ass", b + "/x.vtt"},
        {dir + "/./a//x.ass", dir + "/./a//x.vtt"},
        {dir + "/b/../a/x.ass", dir + "/b/../a/x.vtt"},
        {other, yvtt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        // Removing the output before each run means that what is read afterwards was written by
        // this run. It also leaves y.vtt pointing to nothing when the last case starts, so the
        // clash must be recognised without relying on an existing target.
        unlink((a + "/x.vtt").c_str());
        // The source named first keeps the output even with two jobs: the one refused must be the
        // second, whichever would have finished sooner.
        RunResult r = RunTool({"vtt", "-j", "2", srt, c.second});
        EXPECT_EQ(r.rc, 1) << r.err;
        EXPECT_NE(
            r.err.find("subconv: " + c.second + ": its output " + c.output + " is also that of " + srt + "\n"),
            std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("1 of 2 files converted, 1 failed"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(a + "/x.vtt"), kTwoCuesVtt);
    }
    // Without the link, x.vtt and y.vtt are two files: no clash.
    unlink(yvtt.c_str());
    // x.vtt still exists from the last case, so this run also shows that an existing .vtt output
    // is replaced without complaint and that the name shared by two sources is what counted
    // before.
    RunResult fine = RunTool({"vtt", "-j", "2", srt, other});
    EXPECT_EQ(fine.rc, 0) << fine.err;
    EXPECT_NE(fine.err.find("2 of 2 files converted, 0 failed"), std::string::npos) << fine.err;
}

TEST(SubconvTool, CheckNamesEveryProblemWithItsLines)
{
    // One of each: lines that give no cue, an end before its start, a cue
    // out of order, an overlap, a cue without text.
    const std::string path =
        WriteFile("problems.ass", "[Events]\n"
                                  "Dialogue: 0,0:00:01.00,0:00:03.00,S,,0,0,0,,One\n"
                                  "Dialogue: 0,0:00:02.00,0:00:04.00,S,,0,0,0,,Overlaps one\n"
                                  "Dialogue: 0,Invalid,0:00:05.00,S,,0,0,0,,No start\n"
                                  "Comment: 0,0:00:06.00,0:00:07.00,S,,0,0,0,,a note, no problem\n"
                                  "Dialogue: 0,0:00:09.00,0:00:08.00,S,,0,0,0,,Ends first\n"
                                  "Dialogue: 0,0:00:00.50,0:00:00.90,S,,0,0,0,,\n");
    const std::string name = path;
    RunResult r = RunTool({"check", path});
    EXPECT_EQ(r.rc, 1);  // lines were skipped
    EXPECT_EQ(r.err, "");
    const std::string expected =
        name +
        ": type ASS (the text opens with a section of an ASS/SSA script ([Script Info], [V4+ Styles], "
        "[V4 Styles] or [Events]))\n" +
        name + ": charset ASCII: the whole text is valid in it\n" + name +
        ":3: overlap: cue 2 starts at 00:00:02,000, while cue 1 lasts until 00:00:03,000\n" + name +
        ":4: skipped: no cue could be read from these lines\n" + name +
        ":6: end-not-after-start: cue 3 ends at or before its start: shown for 100 ms\n" + name +
        ":7: empty: cue 4 has no text\n" + name +
        ":7: out-of-order: cue 4 starts at 00:00:00,500, before cue 3 (00:00:09,000)\n" + name +
        ": 4 cues, 1 runs of lines skipped, 5 findings\n";
    EXPECT_EQ(r.out, expected);

    // A clean file exits 0; --json gives the same findings for scripts.
    const std::string clean = WriteFile("clean.srt", "1\n00:00:01,000 --> 00:00:02,000\nFine\n");
    // A file without findings still gives the full object, with an empty list, so a script need
    // not handle an absent key.
    RunResult ok = RunTool({"check", "--json", clean});
    EXPECT_EQ(ok.rc, 0);
    EXPECT_EQ(ok.out, "{\"path\":\"" + clean +
                          "\",\"type\":\"SubRip\",\"type_reason\":\"a SubRip time line (hh:mm:ss,mmm --> "
                          "hh:mm:ss,mmm) on the first or second line\",\"charset\":\"ASCII\",\"valid\":true,"
                          "\"cues\":1,\"skipped\":0,\"findings\":[]}\n");
    // For check a file that cannot be loaded is a result of the check, so the reason is looked for
    // on standard output, unlike with info or cues.
    RunResult missing = RunTool({"check", ScratchDir() + "/none.srt"});
    EXPECT_EQ(missing.rc, 1);
    EXPECT_NE(missing.out.find(": not loaded: cannot open file: No such file or directory\n"), std::string::npos);
}

TEST(SubconvTool, OpenOptionsSayWhatTheFileIsAndMoveItInTime)
{
    // windows-1251 bytes that a detector could take for another set.
    const std::string legacy =
        WriteFile("legacy.srt", "1\n00:00:01,000 --> 00:00:03,000\n\xCF\xF0\xE8\xE2\xE5\xF2\n");
    // The times are chosen for the shifts below. With -2 seconds the first cue would start at
    // -1,000 ms and is dropped whole, although its end would still be after 0. With -60.5 seconds
    // nothing is left, which is no error. With the rate 2:1 and a shift of 1 second the start
    // becomes 1,000 * 2 + 1,000 = 3,000: the rate comes first, since the other order would give
    // 4,000.
    const std::string two = WriteFile("two.srt", "1\n00:00:01,000 --> 00:00:03,000\nOne\n\n"
                                                 "2\n00:00:10,000 --> 00:00:12,500\nTwo\n");
    // 596:31:23,647 is 2,147,483,647 ms, the largest signed 32-bit number. It is accepted as a
    // shift, but adding it to a start of 1,000 ms leaves the range, so the failure belongs to the
    // file and gives 1. Values that cannot be taken at all, such as 75 seconds after a minute or a
    // rate with a zero, give 2. In the UTF-8 case byte 32 is the first text byte, right after the
    // 32 bytes of number and time line.
    struct Case {
        std::vector<std::string> args;
        int rc;
        std::string out;  // the whole of standard output
        std::string err;  // the start of standard error
    } cases[] = {
        {{"cues", legacy, "--charset", "WINDOWS-1251"},
         0,
         "00:00:01,000 --> 00:00:03,000  \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n",
         ""},
        // The same bytes read as another set: another text, as asked.
        {{"cues", legacy, "-c", "KOI8-R"},
         0,
         "00:00:01,000 --> 00:00:03,000  \xD0\xBE\xD0\x9F\xD0\xA5\xD0\x91\xD0\x95\xD0\xA0\n",
         ""},
        {{"cues", two, "--shift", "1.5"},
         0,
         "00:00:02,500 --> 00:00:04,500  One\n00:00:11,500 --> 00:00:14,000  Two\n",
         ""},
        {{"cues", two, "--shift", "-00:00:02,000"}, 0, "00:00:08,000 --> 00:00:10,500  Two\n", ""},
        {{"cues", two, "--shift=-1:00.5"}, 0, "", ""},
        {{"cues", two, "--rate", "2:1", "--shift", "+0:00:01"},
         0,
         "00:00:03,000 --> 00:00:07,000  One\n00:00:21,000 --> 00:00:26,000  Two\n",
         ""},
        {{"cues", legacy, "--charset", "UTF-8"},
         1,
         "",
         "subconv: " + legacy +
             ": character set conversion failed: not valid UTF-8 at byte 32 (the character set named with "
             "--charset)\n"},
        {{"cues", two, "--shift", "596:31:23,647"},
         1,
         "",
         "subconv: " + two + ": a cue time would leave the range"},
        {{"cues", two, "--charset", "NO-SUCH-SET"}, 2, "", "subconv: unknown character set 'NO-SUCH-SET'"},
        {{"cues", two, "--shift", "1:75"}, 2, "", "subconv: bad shift '1:75'"},
        {{"cues", two, "--shift", "9999999999"}, 2, "", "subconv: bad shift '9999999999'"},
        {{"vtt", two, "-", "--rate", "25"}, 2, "", "subconv: bad rate '25'"},
        {{"srt", two, "-", "--rate", "25:0"}, 2, "", "subconv: bad rate '25:0'"},
        {{"info", two, "--fps", "-3"}, 2, "", "subconv: bad frame rate '-3'"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunTool(c.args);
        std::string words;
        for (const std::string& w : c.args) words += w + " ";
        EXPECT_EQ(r.rc, c.rc) << words << r.err;
        EXPECT_EQ(r.out, c.out) << words;
        // Comparing just the first c.err.size() characters makes this a test for a prefix, so
        // longer messages may end as they like. For an empty err it holds whatever was written,
        // and those cases rest on the exit code and the output.
        EXPECT_EQ(r.err.compare(0, c.err.size(), c.err), 0) << words << r.err;
    }
    // The options reach conversions, also of standard input.
    const RunResult piped = testsupport::RunToolOnInput({"vtt", "-", "-", "--shift", "-1"}, ReadFile(two));
    EXPECT_EQ(piped.rc, 0) << piped.err;
    EXPECT_EQ(piped.out,
              "WEBVTT\n\n1\n00:00:00.000 --> 00:00:02.000\nOne\n\n2\n00:00:09.000 --> 00:00:11.500\nTwo");
}
