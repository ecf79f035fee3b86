// The options record a host opens and converts a text file with: the
// source character set, a shift, a re-timing; read up to the size the host
// was built with, per call.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "JSubTitle.h"
#include "STDemux.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

// Gives a record with each field zero except nSize, so a test sets just the field it is about.
// Zero leaves a feature off: the table in ShiftAndRateMoveEveryCue has 0 for both rates where
// times are only shifted.
stJSTOpenOptions Options()
{
    stJSTOpenOptions options;
    // Must come before nSize is set, which it would otherwise wipe.
    memset(&options, 0, sizeof(options));
    options.nSize = sizeof(options);
    return options;
}

struct SCue {
    long lStart;
    long lDuration;
    std::string text;
};

// Every cue of a file opened with options, or the open's code in lStart of
// a single entry with lDuration -1.
std::vector<SCue> Load(const std::string& path, const stJSTOpenOptions* pOptions)
{
    CJSubTitle subtitle;
    std::wstring wide = Wide(path);
    const int r = subtitle.OpenSubTitleFile(&wide[0], -1, pOptions);
    // A failed open still gives one entry, so callers may read [0] for the code. The duration of
    // -1 tells it from a cue.
    if (r != 0) return {{r, -1, ""}};
    std::vector<SCue> cues;
    const CCueList& list = subtitle.m_DemuxCustom.m_listSubTitle;
    // The text is copied into a std::string because the list belongs to subtitle, which is gone
    // when this returns.
    for (size_t i = 0; i < list.Size(); ++i) cues.push_back({list.StartAt(i), list.DurationAt(i), list.TextAt(i)});
    return cues;
}

// In milliseconds: One starts at 1000 and lasts 2000, Two starts at 10000 and lasts 2500. The
// expected times below are worked out from these.
const char kTwoCues[] = "1\n00:00:01,000 --> 00:00:03,000\nOne\n\n2\n00:00:10,000 --> 00:00:12,500\nTwo\n";

}  // namespace

TEST(OpenOptions, NamedCharsetIsTheOneTheTextIsReadWith)
{
    // The same bytes read as two character sets, by two threads at once.
    const std::string path = WriteFile("legacy.srt", "1\n00:00:01,000 --> 00:00:02,000\n\xE9\xF2\xEE\n");
    stJSTOpenOptions cyrillic = Options();
    strcpy(cyrillic.szCharset, "WINDOWS-1251");
    stJSTOpenOptions latin = Options();
    strcpy(latin.szCharset, "ISO-8859-1");
    StdoutCapture quiet;
    // Each thread gets its own record and its own flag, and the flags are read only after both
    // joins, so no lock is needed. One wrong round leaves the flag false for good.
    auto check = [&](const stJSTOpenOptions* pOptions, const std::string& expected, bool* pOk) {
        *pOk = true;
        for (int i = 0; i < 40; ++i) {
            const std::vector<SCue> cues = Load(path, pOptions);
            *pOk = *pOk && cues.size() == 1 && cues[0].text == expected;
        }
    };
    bool okCyrillic = false, okLatin = false;
    // The thread keeps the literal as a pointer and builds the std::string itself. The records are
    // passed by address and must live until the join.
    std::thread a(check, &cyrillic, "\xD0\xB9\xD1\x82\xD0\xBE", &okCyrillic);
    std::thread b(check, &latin, "\xC3\xA9\xC3\xB2\xC3\xAE", &okLatin);
    a.join();
    b.join();
    EXPECT_TRUE(okCyrillic);
    EXPECT_TRUE(okLatin);
}

TEST(OpenOptions, BadCharsetsAndRecordsAreRefused)
{
    const std::string path = WriteFile("legacy.srt", "1\n00:00:01,000 --> 00:00:02,000\n\xE9\xF2\xEE\n");
    StdoutCapture capture;
    stJSTOpenOptions unknown = Options();
    strcpy(unknown.szCharset, "NO-SUCH-SET");
    EXPECT_EQ(Load(path, &unknown)[0].lStart, eJSTErrParam);
    // Take has to follow the failing Load, whose output it collects.
    EXPECT_NE(capture.Take().find("CJSubTitle::OpenSubTitleFile:unknown charset:NO-SUCH-SET\r\n"),
              std::string::npos);

    // A set that does not fit the bytes fails as a detected one does, and
    // no wider set is tried in its place.
    stJSTOpenOptions utf8 = Options();
    strcpy(utf8.szCharset, "UTF-8");
    // E9 opens a three-byte UTF-8 sequence, but F2 is no continuation byte. The name is known, so
    // the code is the conversion's and not eJSTErrParam.
    EXPECT_EQ(Load(path, &utf8)[0].lStart, eJSTErrIconv);

    stJSTOpenOptions tiny = Options();
    tiny.nSize = 2;
    EXPECT_EQ(Load(path, &tiny)[0].lStart, eJSTErrParam);
    // Without a record the same file opens, so the refusals above come from the options and not
    // from the file.
    EXPECT_EQ(Load(path, nullptr).size(), 1u);
}

TEST(OpenOptions, ShiftAndRateMoveEveryCue)
{
    const std::string path = WriteFile("two.srt", kTwoCues);
    StdoutCapture quiet;
    struct Case {
        const char* name;
        int64_t llShift;
        // Times are multiplied by from / to and rounded: 1000 * 25 / 23.976 = 1042.7 gives 1043.
        // The shift is added afterwards: 1000 * 2 / 1 + 100 = 2100, where shifting first would
        // give 2200.
        double from, to;
        // A row that must fail holds the single entry Load makes of an error. 2147483000 + 1000 is
        // above 2147483647, so the open is refused and the time does not wrap.
        std::vector<SCue> cues;
    } cases[] = {
        {"shift later", 1500, 0, 0, {{2500, 2000, "One"}, {11500, 2500, "Two"}}},
        {"shift earlier, a start before 0 kept", -2000, 0, 0, {{-1000, 2000, "One"}, {8000, 2500, "Two"}}},
        {"25 fps to 23.976", 0, 25, 23.976, {{1043, 2085, "One"}, {10427, 2607, "Two"}}},
        {"rate, then shift", 100, 2, 1, {{2100, 4000, "One"}, {20100, 5000, "Two"}}},
        {"past the range", 2147483000, 0, 0, {{eJSTErrParam, -1, ""}}},
    };
    for (const Case& c : cases) {
        stJSTOpenOptions options = Options();
        options.llShiftMs = c.llShift;
        options.dRateFrom = c.from;
        options.dRateTo = c.to;
        const std::vector<SCue> cues = Load(path, &options);
        ASSERT_EQ(cues.size(), c.cues.size()) << c.name;
        for (size_t i = 0; i < cues.size(); ++i) {
            EXPECT_EQ(cues[i].lStart, c.cues[i].lStart) << c.name;
            EXPECT_EQ(cues[i].lDuration, c.cues[i].lDuration) << c.name;
            EXPECT_EQ(cues[i].text, c.cues[i].text) << c.name;
        }
    }
    // A host built when the record ended after the charset sets no shift.
    stJSTOpenOptions older = Options();
    // The field really holds 5000; the start stays 1000 because nSize ends before it.
    older.llShiftMs = 5000;
    older.nSize = offsetof(stJSTOpenOptions, dFrameRate);
    EXPECT_EQ(Load(path, &older)[0].lStart, 1000);
}

TEST(OpenOptions, ConversionsWriteTheMovedTimes)
{
    const std::string src = WriteFile("two.srt", kTwoCues);
    const std::string dst = ScratchDir() + "/moved.vtt";
    std::wstring wsrc = Wide(src), wdst = Wide(dst);
    stJSTOpenOptions options = Options();
    // One moves to -500 and Two to 8500, ending at 11000.
    options.llShiftMs = -1500;
    int made = 0, refused = 0, slot = -1, found = -1;
    stSubTitle* cue = nullptr;
    {
        StdoutCapture quiet;
        made = JSTMakeSubtitleEx(&wsrc[0], &wdst[0], eSubTitleTypeVTT, &options);
        // Type 7 is refused. It names the same destination, which is read only later, so the check
        // of its content also shows that the refused call left it alone.
        refused = JSTMakeSubtitleEx(&wsrc[0], &wdst[0], 7, &options);
        slot = JSTOpenSubTitleFileEx(&wsrc[0], -1, &options);
        long delta = 0;
        // Asked for time 0, the lookup must give Two at 8500, not One, whose start is now
        // negative.
        if (slot >= 0) found = JSTGetNearbySubTitle(slot, 0, &cue, &delta);
    }
    ASSERT_EQ(made, 0);
    // The first cue now starts before 0 and is left out, as such cues are.
    EXPECT_EQ(ReadFile(dst), "WEBVTT\n\n1\n00:00:08.500 --> 00:00:11.000\nTwo");
    EXPECT_EQ(refused, eJSTErrParam);
    ASSERT_GE(slot, 0);
    ASSERT_EQ(found, 0);
    EXPECT_EQ(cue->lStart, 8500);
    // Closed only after the last use of cue, which points to what the lookup gave for this slot.
    JSTClose(slot);
}

TEST(OpenOptions, ParseNotesTellEveryCueAndEverySkippedLine)
{
    const std::string path =
        WriteFile("notes.ass", "[Script Info]\nTitle: x\n\n[Events]\n"
                               "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                               "Dialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,One\n"
                               "Comment: 0,0:00:03.00,0:00:04.00,S,,0,0,0,,a note\n"
                               "this line is no event\n"
                               "\n"
                               "Dialogue: 0,0:00:05.00,0:00:06.00,S,,0,0,0,,Two\n");
    std::vector<stJSTParseNote> notes;
    stJSTOpenOptions options = Options();
    // A lambda without captures converts to a plain function pointer, so the vector travels
    // through pParseNoteUser. Each note is copied during the call.
    options.pfnParseNote = [](const stJSTParseNote* pNote, void* pUser) {
        static_cast<std::vector<stJSTParseNote>*>(pUser)->push_back(*pNote);
    };
    options.pParseNoteUser = &notes;
    std::vector<SCue> cues;
    {
        StdoutCapture quiet;
        cues = Load(path, &options);
    }
    ASSERT_EQ(cues.size(), 2u);
    struct Expected {
        int32_t nKind, nIndex;
        int64_t nLine, nLastLine;
    } expected[] = {
        {eJSTParseNoteIgnored, -1, 5, 5}, {eJSTParseNoteCue, 0, 6, 6},   {eJSTParseNoteIgnored, -1, 7, 7},
        {eJSTParseNoteSkipped, -1, 8, 8}, {eJSTParseNoteCue, 1, 10, 10},
    };
    ASSERT_EQ(notes.size(), std::size(expected));
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].nKind, expected[i].nKind) << i;
        EXPECT_EQ(notes[i].nIndex, expected[i].nIndex) << i;
        EXPECT_EQ(notes[i].nLine, expected[i].nLine) << i;
        EXPECT_EQ(notes[i].nLastLine, expected[i].nLastLine) << i;
    }
}
