// Many files converted by the tool in one run, N at a time on threads: each
// output equals the one a run of its own writes. Built under ThreadSanitizer
// too, where the tool's threads and the library's conversions run checked.
#include "CorpusManifest.h"
#include "TestSupport.h"
#include "ToolRun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::RunTool;
using testsupport::ScratchDir;

// The output name a conversion gives a source: its last component with the
// extension replaced.
std::string OutputName(const std::string& src, const std::string& ext)
{
    std::string base = src.substr(src.rfind('/') + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base + ext;
}

TEST(StressBatch, CorpusWithFourJobsEqualsOneFileAtATime)
{
    const std::vector<testsupport::CorpusFile> rows = testsupport::ReadCorpusManifest();
    if (rows.empty()) GTEST_SKIP() << "the shared corpus is not there (../shared/corpus)";

    for (const char* command : {"vtt", "srt"}) {
        const std::string ext = std::string(".") + command;
        const std::string many = ScratchDir() + "/many-" + command;
        const std::string single = ScratchDir() + "/single-" + command;
        mkdir(many.c_str(), 0755);
        mkdir(single.c_str(), 0755);

        // Sources whose output names do not clash in one directory.
        std::vector<std::string> sources;
        std::vector<std::string> names;
        for (const testsupport::CorpusFile& row : rows) {
            const std::string name = OutputName(row.file, ext);
            bool bClash = false;
            for (const std::string& n : names) bClash = bClash || n == name;
            if (bClash) continue;
            names.push_back(name);
            sources.push_back(testsupport::CorpusPath(row.file));
        }

        std::vector<std::string> args = {command, "-j", "4", "-o", many};
        args.insert(args.end(), sources.begin(), sources.end());
        RunResult batch = RunTool(args);
        EXPECT_EQ(batch.err.find("ThreadSanitizer"), std::string::npos) << batch.err;

        size_t nFailed = 0;
        for (size_t i = 0; i < sources.size(); ++i) {
            const std::string one = single + "/" + names[i];
            RunResult r = RunTool({command, sources[i], one});
            const std::string failLine = "subconv: " + sources[i] + ": ";
            if (r.rc != 0) {
                // The same failure, named in the batch's output, and no file.
                ++nFailed;
                EXPECT_NE(batch.err.find(r.err), std::string::npos) << sources[i] << ": " << r.err;
                EXPECT_FALSE(FileExists(many + "/" + names[i])) << sources[i];
                continue;
            }
            EXPECT_EQ(batch.err.find(failLine), std::string::npos) << batch.err;
            ASSERT_TRUE(FileExists(many + "/" + names[i])) << sources[i];
            EXPECT_TRUE(ReadFile(many + "/" + names[i]) == ReadFile(one)) << sources[i] << " differs";
        }
        EXPECT_EQ(batch.rc, nFailed == 0 ? 0 : 1);
        const std::string summary =
            "subconv: " + std::string(command) + ": " + std::to_string(sources.size() - nFailed) + " of " +
            std::to_string(sources.size()) + " files converted, " + std::to_string(nFailed) + " failed";
        EXPECT_NE(batch.err.find(summary), std::string::npos) << batch.err;
        EXPECT_EQ(batch.out, "");
    }
}

TEST(StressBatch, EveryFailureIsOneLineAndTheRestIsConverted)
{
    const std::string two = testsupport::WriteFile("two.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    const std::string prose = testsupport::WriteFile("prose.txt", "Just a line of prose.\n");
    const std::string missing = ScratchDir() + "/missing.srt";
    RunResult r = RunTool({"vtt", "-j", "3", two, prose, missing, "-v"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(FileExists(ScratchDir() + "/two.vtt"));
    for (const std::string& line : {"subconv: " + prose + ": not a subtitle file (unknown type)\n",
                                    "subconv: " + missing + ": cannot open file: No such file or directory\n",
                                    std::string("subconv: vtt: 1 of 3 files converted, 2 failed")}) {
        EXPECT_NE(r.err.find(line), std::string::npos) << line << " in\n" << r.err;
    }
    // -v shows the library's lines of every conversion.
    EXPECT_NE(r.err.find("CDemuxCustom::OpenFile:charset=ASCII\r\n"), std::string::npos) << r.err;

    // Two sources with one output name in -o DIR: the second is refused.
    const std::string out = ScratchDir() + "/out";
    mkdir(out.c_str(), 0755);
    const std::string twin = ScratchDir() + "/twin";
    mkdir(twin.c_str(), 0755);
    const std::string twin2 = testsupport::WriteFile("twin/two.srt", "1\n00:00:01,000 --> 00:00:02,000\nHo\n");
    RunResult clash = RunTool({"vtt", "-o", out, two, twin2});
    EXPECT_EQ(clash.rc, 1);
    EXPECT_NE(clash.err.find("subconv: " + twin2 + ": its output " + out + "/two.vtt is also that of " + two),
              std::string::npos)
        << clash.err;
    EXPECT_NE(ReadFile(out + "/two.vtt").find("Hi"), std::string::npos);
}

}  // namespace
