// What subconv tells about itself: its version and the library's, and the
// manual page and the bash completion, which must know every command and
// option the tool's own usage text names.
#include "STDemux.h"
#include "TestSupport.h"
#include "ToolRun.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::RunTool;
using testsupport::WriteFile;

const std::string kLibrary = SC_BINARY_DIR "/libTavi_SubtitleConverter.so.1";

TEST(SubconvConventions, VersionNamesTheToolAndTheLibraryItLoaded)
{
    const std::string version = JSTGetVersion();
    // The version a host is told is that of the library's file name.
    char real[PATH_MAX];
    ASSERT_NE(realpath(kLibrary.c_str(), real), nullptr) << kLibrary;
    EXPECT_EQ(std::string(real), std::string(SC_BINARY_DIR "/libTavi_SubtitleConverter.so.") + version);

    const std::string library = "libTavi_SubtitleConverter " + version + " (" + kLibrary + ")";
    const RunResult r = RunTool({"--version"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "subconv " + version + "\n" + library + "\n");
    EXPECT_EQ(r.err, "");

    const RunResult verbose =
        RunTool({"-v", "info", WriteFile("one.srt", "1\n00:00:01,000 --> 00:00:02,000\nA\n")});
    EXPECT_EQ(verbose.rc, 0) << verbose.err;
    EXPECT_EQ(verbose.err.compare(0, library.size() + 10, "subconv: " + library + "\n"), 0) << verbose.err;
}

// The commands and options of the usage text: each command's options from
// the brackets of its synopsis, the global ones from the option list.
struct Usage {
    std::vector<std::string> commands;
    std::vector<std::vector<std::string>> options;  // per command
    std::vector<std::string> globals;
};

Usage ReadUsage()
{
    Usage usage;
    std::istringstream lines(RunTool({"help"}).out);
    std::string line;
    enum { kHead, kCommands, kOptions } part = kHead;
    while (std::getline(lines, line)) {
        if (line == "Commands:") {
            part = kCommands;
        } else if (line.compare(0, 8, "Options ") == 0) {
            part = kOptions;
        } else if (part == kCommands && line.compare(0, 2, "  ") == 0 && line[2] != ' ') {
            std::istringstream words(line);
            std::string name;
            words >> name;
            usage.commands.push_back(name);
            usage.options.emplace_back();
            for (std::string w; words >> w;) {
                if (w.size() > 2 && w[0] == '[' && w[1] == '-') {
                    const std::string option = w.substr(1, w.find_first_of(" ]", 1) - 1);
                    std::vector<std::string>& own = usage.options.back();
                    if (std::find(own.begin(), own.end(), option) == own.end()) own.push_back(option);
                }
            }
        } else if (part == kOptions && line.compare(0, 3, "  -") == 0) {
            std::istringstream words(line);
            for (std::string w; words >> w && w[0] == '-';) {
                if (w.back() == ',') w.pop_back();
                if (w != "--") usage.globals.push_back(w);
            }
        }
    }
    return usage;
}

// What bash-completion offers for the words of a command line; the last
// word is the one being completed.
std::set<std::string> Complete(const std::string& words)
{
    const std::string script = WriteFile("complete.sh", "cd '" SC_SOURCE_DIR "' || exit 1\n"
                                                        ". tools/subconv-completion.bash || exit 1\n"
                                                        "read -r -a COMP_WORDS <<< \"$1\"\n"
                                                        "case $1 in *' ') COMP_WORDS+=('') ;; esac\n"
                                                        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                                        "_subconv\n"
                                                        "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    const std::string command = "bash '" + script + "' '" + words + "'";
    std::set<std::string> offered;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return offered;
    char buf[512];
    while (fgets(buf, sizeof(buf), p) != nullptr) {
        std::string w = buf;
        if (!w.empty() && w.back() == '\n') w.pop_back();
        if (!w.empty()) offered.insert(w);
    }
    EXPECT_EQ(pclose(p), 0) << command;
    return offered;
}

TEST(SubconvConventions, CompletionOffersEveryCommandAndOptionOfTheUsage)
{
    if (system("bash -c true 2>/dev/null") != 0) GTEST_SKIP() << "bash is not installed";
    const Usage usage = ReadUsage();
    ASSERT_GE(usage.commands.size(), 7u);
    ASSERT_GE(usage.globals.size(), 5u);
    const std::set<std::string> globals(usage.globals.begin(), usage.globals.end());

    EXPECT_EQ(Complete("subconv "), std::set<std::string>(usage.commands.begin(), usage.commands.end()));
    EXPECT_EQ(Complete("subconv -"), globals);
    for (size_t i = 0; i < usage.commands.size(); ++i) {
        const std::string& command = usage.commands[i];
        if (command == "help") continue;
        std::set<std::string> want = globals;
        want.insert(usage.options[i].begin(), usage.options[i].end());
        EXPECT_EQ(Complete("subconv " + command + " -"), want) << command;
        EXPECT_EQ(Complete("subconv -v " + command + " x -"), want) << command;
    }
    // After an option that takes a value: nothing for a number, directories
    // for a directory, and files as operands.
    EXPECT_EQ(Complete("subconv cues x --at "), std::set<std::string>());
    EXPECT_EQ(Complete("subconv vtt -j "), std::set<std::string>());
    const std::set<std::string> dirs = Complete("subconv vtt -o exam");
    EXPECT_EQ(dirs, std::set<std::string>({"examples"}));
    EXPECT_EQ(Complete("subconv info examples/example.s"), std::set<std::string>({"examples/example.srt"}));
    EXPECT_EQ(Complete("subconv help v"), std::set<std::string>({"vtt"}));
}

// A roff word as the manual page writes it: every '-' as "\-".
std::string Roff(const std::string& word)
{
    std::string out;
    for (char c : word) {
        if (c == '-') out += '\\';
        out += c;
    }
    return out;
}

TEST(SubconvConventions, ManualPageDescribesEveryCommandAndOptionOfTheUsage)
{
    const std::string page = ReadFile(SC_SOURCE_DIR "/tools/subconv.1");
    ASSERT_NE(page.find(".TH SUBCONV 1 "), std::string::npos);
    const Usage usage = ReadUsage();
    for (size_t i = 0; i < usage.commands.size(); ++i) {
        const std::string& command = usage.commands[i];
        // Each command heads an entry of COMMANDS.
        EXPECT_NE(page.find(".TP\n.BR " + command + " "), std::string::npos) << command;
        for (const std::string& option : usage.options[i]) {
            EXPECT_NE(page.find(Roff(option)), std::string::npos) << command << " " << option;
        }
    }
    for (const std::string& option : usage.globals) {
        EXPECT_NE(page.find(Roff(option)), std::string::npos) << option;
    }
    // The page formats without a warning where groff is installed.
    if (system("groff -v >/dev/null 2>&1") == 0) {
        const std::string errors = testsupport::ScratchDir() + "/groff.err";
        const std::string command =
            "LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z '" SC_SOURCE_DIR "/tools/subconv.1' 2>'" + errors + "'";
        EXPECT_EQ(system(command.c_str()), 0);
        EXPECT_EQ(ReadFile(errors), "");
    }
}

}  // namespace
