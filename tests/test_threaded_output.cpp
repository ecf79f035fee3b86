// A long conversion formats its blocks in ranges on several threads: the
// file written is byte for byte the one a single thread writes, and a
// write that fails still ends the conversion with -2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConversionBlocks.h"
#include "JSubTitle.h"
#include "Processors.h"
#include "STDemux.h"
#include "TestSupport.h"

using namespace sc;

namespace {

// Every range length set here is undone when the test ends.
struct CuesPerRangeRestored {
    size_t saved = CuesPerRange();
    ~CuesPerRangeRestored() { SetCuesPerRange(saved); }
};

struct Made {
    int result;
    std::string bytes;
    std::string log;
};

Made Make(bool bWebVtt, const std::string& src, const std::string& dst)
{
    std::wstring wideSrc = testsupport::Wide(src);
    std::wstring wideDst = testsupport::Wide(dst);
    testsupport::StdoutCapture capture;
    const int result = bWebVtt ? JSTMakeVTT(&wideSrc[0], &wideDst[0]) : JSTMakeSRT(&wideSrc[0], &wideDst[0]);
    Made made{result, "", capture.Take()};
    if (testsupport::FileExists(dst) && dst.rfind("/dev/", 0) != 0) made.bytes = testsupport::ReadFile(dst);
    return made;
}

// Groups of cues with one start (one block each), of every size from one
// to five, out of order, so that ranges are cut next to and inside groups.
std::string GroupedCues()
{
    std::string text;
    int n = 0;
    for (int g = 0; g < 400; ++g) {
        const int start = (g * 7919) % 400 * 1000;
        for (int k = 0; k <= g % 5; ++k)
            text += std::to_string(++n) + "\n" + testsupport::Stamp(start, ',') + " --> " +
                    testsupport::Stamp(start + 500 + 100 * k, ',') + "\n{\\i1}line " + std::to_string(k) +
                    " of group " + std::to_string(g) + "{\\i0} & <b>more</b>\n\n";
    }
    return text;
}

}  // namespace

TEST(ThreadedOutput, RangesGiveTheFileOfOneThread)
{
    if (UsableProcessors() < 2) GTEST_SKIP() << "one processor: conversions are never formatted in ranges";
    CuesPerRangeRestored restored;
    std::vector<std::string> sources = {testsupport::WriteFile("grouped.srt", GroupedCues())};
    for (const std::string& path : testsupport::FilesUnder(testsupport::FixturePath("conversion")))
        sources.push_back(path);
    if (testsupport::CorpusPresent())
        for (const std::string& path : testsupport::FilesUnder(testsupport::CorpusPath("")))
            if (path.size() > 4 && path.substr(path.size() - 4) != ".tsv") sources.push_back(path);
    const std::string dst = testsupport::ScratchDir() + "/out";
    for (const std::string& src : sources) {
        SCOPED_TRACE(src);
        for (bool bWebVtt : {true, false}) {
            SetCuesPerRange(size_t{1} << 30);
            const Made whole = Make(bWebVtt, src, dst);
            for (size_t cues : {1, 3, 64}) {
                SetCuesPerRange(cues);
                const Made ranges = Make(bWebVtt, src, dst);
                EXPECT_EQ(ranges.result, whole.result) << cues << " cues per range";
                EXPECT_EQ(ranges.bytes, whole.bytes) << cues << " cues per range";
            }
        }
    }
}

TEST(ThreadedOutput, WriteFailureEndsTheConversion)
{
    CuesPerRangeRestored restored;
    SetCuesPerRange(5);
    const std::string src = testsupport::WriteFile("grouped.srt", GroupedCues());
    for (bool bWebVtt : {true, false}) {
        const Made made = Make(bWebVtt, src, "/dev/full");
        EXPECT_EQ(made.result, eJSTErrOpen);
        EXPECT_NE(made.log.find("CJSubTitle::MakeSubtitle:cannot write /dev/full:No space left on device\r\n"),
                  std::string::npos)
            << made.log;
    }
}
