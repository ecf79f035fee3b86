// subconv with '-' as its source: standard input, taken the way a file of
// the same bytes is.
#include "TestSupport.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testsupport::FilesUnder;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::RunTool;
using testsupport::RunToolOnInput;
using testsupport::ScratchDir;
using testsupport::WriteFile;

const char* const kTwoCues = "1\n00:00:01,000 --> 00:00:04,000\nHello\n\n"
                             "2\n00:00:05,000 --> 00:00:07,000\nWorld\n";

// The dialogue lines stand out of time order, 2.00 s before 1.00 s, and the first carries italic
// tags and a \N break, so both routes are compared on more than plain sorted text.
const char* const kAss = "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
                         "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                         "Dialogue: 0,0:00:02.00,0:00:03.50,Default,,0,0,0,,{\\i1}Later{\\i0}\\Nline\n"
                         "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,First\n";

// Russian in windows-1251: the charset must be detected from the piped bytes.
const char* const kCyrillic =
    "1\n00:00:01,000 --> 00:00:04,000\n\xCF\xF0\xE8\xE2\xE5\xF2, \xEA\xE0\xEA \xE4\xE5\xEB\xE0? "
    "\xDD\xF2\xEE \xEF\xF0\xEE\xE2\xE5\xF0\xEA\xE0 \xEA\xEE\xE4\xE8\xF0\xEE\xE2\xEA\xE8.\n\n"
    "2\n00:00:05,000 --> 00:00:07,000\n\xD1\xF3\xE1\xF2\xE8\xF2\xF0\xFB \xED\xE0 "
    "\xF0\xF3\xF1\xF1\xEA\xEE\xEC \xFF\xE7\xFB\xEA\xE5 \xE4\xEB\xFF \xF4\xE8\xEB\xFC\xEC\xE0.\n";

// No scratch copy of standard input outlives the run.
void ExpectNoScratchLeft()
{
    // The match is on any part of the listed string, so a test that calls this must not give its
    // own files a name containing "subconv-".
    for (const std::string& f : FilesUnder(ScratchDir())) {
        EXPECT_EQ(f.find("subconv-"), std::string::npos) << f;
    }
}

TEST(SubconvStdin, DashGivesWhatTheSameFileGives)
{
    struct Input {
        const char* name;
        // There is no length beside the pointer, so a sample must not contain a NUL byte.
        const char* bytes;
    } inputs[] = {{"two.srt", kTwoCues}, {"script.ass", kAss}, {"cyrillic.srt", kCyrillic}};
    for (const Input& input : inputs) {
        const std::string path = WriteFile(input.name, input.bytes);
        // "@" marks the source and must stay at index 1, the slot both runs overwrite below. The
        // closing "-" of vtt and srt sends the result to standard output, where the two runs can
        // be compared.
        const std::vector<std::vector<std::string>> commands = {
            {"info", "@"}, {"cues", "@"}, {"cues", "@", "--at", "1500"}, {"vtt", "@", "-"}, {"srt", "@", "-"},
        };
        for (const std::vector<std::string>& command : commands) {
            std::vector<std::string> fromFile = command;
            std::vector<std::string> fromStdin = command;
            fromFile[1] = path;
            fromStdin[1] = "-";
            const RunResult want = RunTool(fromFile);
            const RunResult got = RunToolOnInput(fromStdin, input.bytes);
            // Without a good run on the file there is nothing to compare with, so the test ends
            // here.
            ASSERT_EQ(want.rc, 0) << input.name << " " << command[0] << ": " << want.err;
            EXPECT_EQ(got.rc, 0) << input.name << " " << command[0] << ": " << got.err;
            EXPECT_EQ(got.out, want.out) << input.name << " " << command[0];
            EXPECT_EQ(got.err, "") << input.name << " " << command[0];
        }
    }
    // Equal output alone would also pass if both routes guessed the same wrong charset, so the
    // name is pinned here.
    const RunResult info = RunToolOnInput({"info", "-"}, kCyrillic);
    EXPECT_NE(info.out.find("\ncharset: WINDOWS-1251\n"), std::string::npos) << info.out;
    const RunResult json = RunToolOnInput({"info", "--json", "-"}, kTwoCues);
    // 37 is the length of the expected start; change the two together, or the comparison fails.
    EXPECT_EQ(json.out.compare(0, 37, "{\"path\":\"-\",\"type\":\"SubRip\",\"charset\""), 0) << json.out;
    ExpectNoScratchLeft();
}

TEST(SubconvStdin, OutputGoesToStandardOutputUnlessNamed)
{
    const std::string vtt = RunTool({"vtt", WriteFile("two.srt", kTwoCues), "-"}).out;
    // This output is the reference for both runs below, so it must be real WebVTT and not an empty
    // result that an equally empty run would match.
    ASSERT_EQ(vtt.compare(0, 6, "WEBVTT"), 0) << vtt;

    const RunResult defaulted = RunToolOnInput({"vtt", "-"}, kTwoCues);
    EXPECT_EQ(defaulted.rc, 0) << defaulted.err;
    EXPECT_EQ(defaulted.out, vtt);

    const std::string dst = ScratchDir() + "/named.vtt";
    const RunResult named = RunToolOnInput({"vtt", "-", dst}, kTwoCues);
    EXPECT_EQ(named.rc, 0) << named.err;
    // With a destination named, nothing may reach standard output; the file gets the same bytes
    // instead.
    EXPECT_EQ(named.out, "");
    EXPECT_EQ(ReadFile(dst), vtt);
    ExpectNoScratchLeft();
}

// The pipe of a shell on both sides, with more than a pipe holds at once.
TEST(SubconvStdin, ShellPipeThroughVtt)
{
    std::string big;
    for (int i = 0; i < 4000; ++i) {
        // Cues start two seconds apart and last half a second, so none overlap. The last, i =
        // 3999, has s = 7998 and runs from 02:13:18,000 to 02:13:18,500.
        const int s = i * 2;
        char cue[160];
        snprintf(cue, sizeof(cue),
                 "%d\n%02d:%02d:%02d,000 --> %02d:%02d:%02d,500\nCue number %d of a long film\n\n", i + 1,
                 s / 3600, s / 60 % 60, s % 60, s / 3600, s / 60 % 60, s % 60, i + 1);
        big += cue;
    }
    // A cue takes at least 61 bytes, so 4000 of them exceed 244000, well over the 64 KiB a Linux
    // pipe holds by default.
    ASSERT_GT(big.size(), 200000u);
    const std::string src = WriteFile("big.srt", big);
    const std::string out = ScratchDir() + "/piped.vtt";
    const RunResult direct = RunTool({"vtt", src, "-"});
    ASSERT_EQ(direct.rc, 0) << direct.err;

    const std::string tool = SC_BINARY_DIR "/tools/subconv";
    // TMPDIR is exported ahead of the pipeline so that temporary files land where
    // ExpectNoScratchLeft looks. The paths stand in single quotes, so they may hold spaces but no
    // single quote.
    const std::string command = "TMPDIR='" + ScratchDir() + "' LC_ALL=C; export TMPDIR LC_ALL; cat '" + src +
                                "' | '" + tool + "' vtt - - | cat > '" + out + "'";
    // The shell reports the status of the last command, the closing cat; a failure of subconv
    // itself shows in the comparison of the output below.
    ASSERT_EQ(system(command.c_str()), 0) << command;
    EXPECT_EQ(ReadFile(out), direct.out);
    ExpectNoScratchLeft();
}

TEST(SubconvStdin, BadInputFailsAsAFileWouldAndDashIsReadOnce)
{
    const std::string dir = ScratchDir();
    // Status 1 goes with input that cannot be used, 2 with arguments that are refused. The cases
    // for 2 pipe in valid cues, so only the arguments can be the cause.
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int rc;
        std::string err;  // the start of standard error
    } cases[] = {
        {{"info", "-"}, "", 1, "subconv: standard input: file is empty\n"},
        {{"cues", "-"}, "", 1, "subconv: standard input: file is empty\n"},
        {{"vtt", "-", "-"}, "", 1, "subconv: standard input: file is empty\n"},
        {{"srt", "-"},
         "Just a line of prose.\n",
         1,
         "subconv: standard input: not a subtitle file (unknown type)\n"},
        {{"info", "--json", "-", "-"}, kTwoCues, 2, "subconv: standard input (-) can be read only once\n"},
        {{"vtt", "-o", dir, "-"},
         kTwoCues,
         2,
         "subconv: standard input (-) is converted alone: subconv vtt - [DST]\n"},
        {{"srt", "-", WriteFile("a.ass", kAss), "-"},
         kTwoCues,
         2,
         "subconv: standard input (-) is converted alone"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunToolOnInput(c.args, c.input);
        EXPECT_EQ(r.rc, c.rc) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args[0];
        // Only the start is compared, so a case may leave out the rest of a message, as the last
        // one does after "alone".
        EXPECT_EQ(r.err.compare(0, c.err.size(), c.err), 0) << c.args[0] << ": " << r.err;
    }
    // A script's JSON still names what it was given.
    const RunResult json = RunToolOnInput({"info", "--json", "-"}, "");
    // With --json the failure is reported on standard output as well, unlike the cases above,
    // which leave it empty; the exit status is still 1.
    EXPECT_EQ(json.rc, 1);
    EXPECT_NE(json.out.find("{\"path\":\"-\",\"type\":null,"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"error\":\"file is empty\",\"code\":-3"), std::string::npos) << json.out;
    // Runs that failed must have cleaned up too.
    ExpectNoScratchLeft();
}

}  // namespace
