// The exported subtitle-file functions: slots, queries, descriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "JSubTitle.h"
#include "STDemux.h"
#include "TestSupport.h"

using testsupport::StdoutCapture;
using testsupport::Wide;
using testsupport::WriteFile;

namespace {

// The cues run from 1000 to 2000 ms and from 3000 to 4000 ms. The times used in the query test
// fall before, between and after them.
const char kSrt[] = "1\n00:00:01,000 --> 00:00:02,000\nfirst\n\n2\n00:00:03,000 --> 00:00:04,000\nsecond\n";
const char kAss[] = "[Script Info]\r\nTitle: t\r\n\r\n[Events]\r\n"
                    "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,hi\r\n";
const char kReplyASS[] =
    "{\"errCode\":0,\"subtitle\":[{\"index\":3,\"language\":\"\",\"title\":\"ASS Subtitles\",\"text\"=1}]}";

// The slots are global, so TearDown empties them after each test. Without that, the next test
// would not get slot 0 from its first open.
class HostInterface : public ::testing::Test {
protected:
    void SetUp() override { JSTInitLib(); }
    void TearDown() override
    {
        StdoutCapture quiet;
        JSTCleanLib();
    }
    // Returns the slot number or a negative error code. The exported function wants a writable
    // buffer, hence the local wide copy, and its log output is swallowed here.
    int Open(const std::string& path)
    {
        std::wstring wide = Wide(path);
        StdoutCapture quiet;
        return JSTOpenSubTitleFile(&wide[0], 0);
    }
    // Returns the reply and stores what was printed in log. An empty path is passed on as a null
    // pointer, and nLen must not exceed the 256 bytes of the buffer.
    std::string Info(const std::string& path, int nLen, int* result)
    {
        std::wstring wide = Wide(path);
        char info[256];
        // The filler makes untouched bytes visible. With nLen of 0 nothing is written, not even a
        // terminator, so only the first four bytes are then taken as the result.
        memset(info, 'Z', sizeof(info));
        StdoutCapture capture;
        *result = JSTGetSubTitleInfo(path.empty() ? nullptr : &wide[0], info, nLen);
        log = capture.Take();
        return nLen > 0 ? std::string(info) : std::string(info, 4);
    }
    std::string log;
};

}  // namespace

TEST_F(HostInterface, SlotsAreTakenLowestFirst)
{
    const std::string srt = WriteFile("a.srt", kSrt);
    EXPECT_EQ(Open(srt), 0);
    EXPECT_EQ(Open(srt), 1);
    // Closing slot 0 while slot 1 is in use shows that the search starts from the bottom again
    // instead of continuing after the last slot given out.
    EXPECT_EQ(JSTClose(0), 0);
    EXPECT_EQ(Open(srt), 0);
    for (int i = 2; i < 16; ++i) EXPECT_EQ(Open(srt), i);
    // All 16 slots are taken at this point, so a valid file is refused for lack of room.
    EXPECT_EQ(Open(srt), eJSTErrNoFreeSlot);
    EXPECT_EQ(JSTCleanLib(), 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(g_arSTObj[i], nullptr);
    EXPECT_EQ(JSTCleanLib(), 0);
}

TEST_F(HostInterface, FailedOpensFreeTheirSlot)
{
    const std::string missing = testsupport::ScratchDir() + "/missing.srt";
    // There are as many failures as slots. If each one kept its slot, the good file opened at the
    // end would be refused instead of getting slot 0.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Open(missing), eJSTErrOpen);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(g_arSTObj[i], nullptr);
    EXPECT_EQ(Open(WriteFile("a.srt", kSrt)), 0);
}

TEST_F(HostInterface, OpenResults)
{
    // The rows fail at different stages: the first two match no known format, the third has no
    // bytes at all, and the last is recognised as ASS but contains no event.
    struct Case {
        const char* name;
        std::string bytes;
        int result;
    } cases[] = {
        {"prose.txt", "A line of ordinary prose, nothing more.\n", eJSTErrParam},
        {"notvtt.vtt", "WEBVTTX\n\n00:01.000 --> 00:02.000\nHi\n", eJSTErrParam},
        {"empty.srt", "", eJSTErrEmptyFile},
        {"noevents.ass", "[Script Info]\r\nTitle: x\r\n", eJSTErrFormat},
    };
    for (const Case& c : cases) EXPECT_EQ(Open(WriteFile(c.name, c.bytes)), c.result) << c.name;

    StdoutCapture capture;
    EXPECT_EQ(JSTOpenSubTitleFile(nullptr, 0), eJSTErrParam);
    wchar_t empty[] = L"";
    EXPECT_EQ(JSTOpenSubTitleFile(empty, 0), eJSTErrParam);
    // The two bad arguments are caught in different places: null by CJSubTitle, the empty path
    // only later by CDemuxCustom. The capture holds both lines in call order.
    EXPECT_EQ(capture.Take(),
              "CJSubTitle::OpenSubTitleFile:lpszFile IS NULL\r\nCDemuxCustom::OpenFile:lpszFile IS NULL\r\n");
}

TEST_F(HostInterface, QueriesThroughSlots)
{
    const int slot = Open(WriteFile("a.srt", kSrt));
    ASSERT_EQ(slot, 0);
    stSubTitle* cue = nullptr;
    long delta = 0;
    ASSERT_EQ(JSTGetNearbySubTitle(slot, 0, &cue, &delta), 0);
    // At time 0 the nearest cue is still to come, and delta is the wait until it starts: 1000 - 0.
    EXPECT_EQ(delta, 1000);
    EXPECT_STREQ(cue->szText, "first");
    // Nothing else belongs to the cue just returned, so there is no remainder to fetch.
    EXPECT_EQ(JSTGetRemainSubTitle(slot, &cue), eJSTErrNoSubTitle);
    ASSERT_EQ(JSTGetNearbySubTitle(slot, 2500, &cue, &delta), 0);
    EXPECT_STREQ(cue->szText, "second");
    // The last cue ends at 4000, so at 5000 there is nothing left to show.
    EXPECT_EQ(JSTGetNearbySubTitle(slot, 5000, &cue, &delta), eJSTErrNoSubTitle);

    // A slot number outside 0 to 15 is a parameter error, while a valid number with nothing opened
    // in it, such as 5, gives eJSTErrNoObject.
    EXPECT_EQ(JSTGetNearbySubTitle(16, 0, &cue, &delta), eJSTErrParam);
    EXPECT_EQ(JSTGetNearbySubTitle(-1, 0, &cue, &delta), eJSTErrParam);
    EXPECT_EQ(JSTGetRemainSubTitle(-1, &cue), eJSTErrParam);
    EXPECT_EQ(JSTGetNearbySubTitle(5, 0, &cue, &delta), eJSTErrNoObject);
    EXPECT_EQ(JSTGetRemainSubTitle(5, &cue), eJSTErrNoObject);
    EXPECT_EQ(JSTGetNearbySubTitle(slot, 0, nullptr, &delta), eJSTErrParam);

    EXPECT_EQ(JSTClose(16), eJSTErrParam);
    EXPECT_EQ(JSTClose(-1), eJSTErrParam);
    EXPECT_EQ(JSTClose(slot), 0);
    // The first close emptied the slot, so a repeated one is reported instead of freeing the
    // object twice.
    EXPECT_EQ(JSTClose(slot), eJSTErrNoObject);

    // An object without a file answers -2.
    CJSubTitle subtitle;
    EXPECT_EQ(subtitle.GetNearbySubTitle(0, &cue, &delta), eJSTErrOpen);
    EXPECT_EQ(subtitle.GetRemainSubTitle(&cue), eJSTErrOpen);
    EXPECT_EQ(subtitle.GetSubTitleByTime(0, &cue), eJSTErrOpen);
}

TEST_F(HostInterface, DescribesFiles)
{
    int result = 1;
    EXPECT_EQ(Info(WriteFile("a.ass", kAss), 256, &result), kReplyASS);
    EXPECT_EQ(result, 0);
    const std::string logLine = std::string("CJSubTitle::GetSubTitleInfo:\r\n") + kReplyASS + "\r\n";
    // Other lines may be printed before the reply, so only the end of the log is compared. This
    // check keeps the subtraction below from wrapping around when the log is shorter.
    ASSERT_GE(log.size(), logLine.size());
    EXPECT_EQ(log.substr(log.size() - logLine.size()), logLine);
    // Cut to nLen - 1 characters and terminated; nothing at all below 1.
    EXPECT_EQ(Info(WriteFile("a.ass", kAss), 10, &result), "{\"errCode");
    EXPECT_EQ(Info(WriteFile("a.ass", kAss), 0, &result), "ZZZZ");
    // The reply is 85 characters long, so 86 is the smallest length that holds it whole with its
    // terminator.
    EXPECT_EQ(Info(WriteFile("a.ass", kAss), 86, &result), kReplyASS);

    struct Case {
        const char* name;
        std::string bytes;
        const char* title;
        int result;
    } cases[] = {
        {"a.srt", kSrt, "SRT Subtitles", 0},
        {"a.smi", "<SAMI>\r\n", "SMI Subtitles", 0},
        {"a.vtt", "WEBVTT\n", "VTT Subtitles", 0},
        {"a.txt", "0:00:01:hello\n", "TXT Subtitles", 0},
    };
    for (const Case& c : cases) {
        const std::string reply = Info(WriteFile(c.name, c.bytes), 256, &result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(reply, std::string("{\"errCode\":0,\"subtitle\":[{\"index\":3,\"language\":\"\",\"title\":\"") +
                             c.title + "\",\"text\"=1}]}");
    }
    // Failures are described in the reply as well as in the return value. Prose gives
    // eJSTErrFormat here, although opening such a file answers eJSTErrParam.
    struct Failure {
        std::string path;
        const char* reply;
        int result;
    } failures[] = {
        {WriteFile("prose.txt", "Some ordinary prose.\n"), "{\"errCode\":-7}", eJSTErrFormat},
        {WriteFile("empty.srt", ""), "{\"errCode\":-3}", eJSTErrEmptyFile},
        {testsupport::ScratchDir() + "/missing.srt", "{\"errCode\":-2}", eJSTErrOpen},
        {"", "{\"errCode\":-1}", eJSTErrParam},
    };
    for (const Failure& f : failures) {
        EXPECT_EQ(Info(f.path, 256, &result), f.reply) << f.path;
        EXPECT_EQ(result, f.result) << f.path;
    }
    wchar_t path[] = L"x";
    // Without a buffer there is nowhere to put an error reply, so the return value alone carries
    // the failure.
    EXPECT_EQ(JSTGetSubTitleInfo(path, nullptr, 10), eJSTErrParam);
}
