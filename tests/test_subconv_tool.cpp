// The command-line tool, run as a separate process: its output on standard
// output, its messages on standard error and its exit codes.
#include "FFmpegLoader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

struct RunResult {
    int rc = -1;
    std::string out;
    std::string err;
};

// Runs the tool in the C locale, so that paths are decoded without help
// from the locale; extraEnv comes before (and so wins over) the caller's
// environment.
RunResult RunTool(const std::vector<std::string>& args,
                  const std::vector<std::string>& extraEnv = {})
{
    const std::string dir = ScratchDir();
    const std::string outPath = dir + "/run.stdout";
    const std::string errPath = dir + "/run.stderr";
    const std::string tool = SC_BINARY_DIR "/tools/subconv";

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> env = extraEnv;
    env.push_back("LC_ALL=C");
    env.push_back("TMPDIR=" + dir);
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        if (v.compare(0, 7, "LC_ALL=") != 0 && v.compare(0, 7, "TMPDIR=") != 0) env.push_back(v);
    }
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(&v[0]);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    RunResult r;
    int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot run " << tool;
        return r;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
}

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
        {{"info", missing}, "subconv: " + missing + ": cannot open file\n"},
        {{"cues", missing}, "subconv: " + missing + ": cannot open file\n"},
        {{"vtt", missing, "-"}, "subconv: " + missing + ": cannot open file\n"},
        {{"vtt", src, badOut}, "subconv: " + badOut + ": cannot create output file\n"},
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

    // It ends by itself once the stream is drained, with every cue.
    RunResult live = RunTool({"live", testsupport::MediaPath("srt_only.mkv")});
    EXPECT_EQ(live.rc, 0) << live.err;
    EXPECT_EQ(live.out,
              "WEBVTT\n\n\n\n1\n00:00:00.500 --> 00:00:01.500\nOne\n\n2\n00:00:02.000 --> 00:00:03.000\nTwo\nlines"
              "\n\n3\n00:00:03.500 --> 00:00:04.250\nThree\n");

    RunResult refused = RunTool({"live", av, "--stream", "0"});
    EXPECT_EQ(refused.rc, 1);
    EXPECT_TRUE(refused.out.empty());
    EXPECT_NE(refused.err.find("not taken by the live converter"), std::string::npos) << refused.err;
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
        RunResult r = RunTool(c.args, {"LD_DEBUG=libs"});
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
        RunResult r = RunTool({"-v", command, testsupport::MediaPath("srt_only.mkv")}, env);
        EXPECT_EQ(r.rc, 1) << command;
        EXPECT_EQ(r.out, "") << command;
        EXPECT_NE(r.err.find(reason), std::string::npos) << command << ": " << r.err;
    }

    const std::string srt = WriteFile("two.srt", kTwoCues);
    RunResult text = RunTool({"vtt", srt, "-"}, env);
    EXPECT_EQ(text.rc, 0) << text.err;
    EXPECT_EQ(text.out, kTwoCuesVtt);
}
