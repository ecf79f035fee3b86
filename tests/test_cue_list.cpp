// Loading subtitle files into the cue list, and the time queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DemuxCustom.h"
#include "TestSupport.h"

using testsupport::StdoutCapture;
using testsupport::Wide;
using testsupport::WriteFile;

namespace {

// What one open gave: OpenFile's result code and the text it printed to stdout, so a test can
// check the two together.
struct Loaded {
    int result;
    std::string log;
};

// Writes the bytes to a scratch file and opens that file with the caller's demuxer. The cues stay
// in demux after the return, so the caller queries the same object it passed in.
Loaded Load(CDemuxCustom& demux, const std::string& name, const std::string& bytes)
{
    std::wstring path = Wide(WriteFile(name, bytes));
    char target[] = "UTF-8";
    demux.SetTagCharset(target);
    // The capture starts after the setup, so the log holds only what OpenFile itself prints.
    StdoutCapture capture;
    const int result = demux.OpenFile(&path[0], -1);
    return {result, capture.Take()};
}

// Collects the cues in list order, which after an open is time order. The records belong to the
// demuxer's list, so the pointers must not outlive it.
std::vector<stSubTitle*> AllCues(CDemuxCustom& demux)
{
    std::vector<stSubTitle*> cues;
    for (size_t i = 0; i < demux.m_listSubTitle.Size(); ++i) cues.push_back(demux.m_listSubTitle.At(i));
    return cues;
}

// Builds SubRip text from pairs of a complete time line and a cue text. Numbers count from 1 in
// the order given, so a cue's number in the text is one above its nIndex: the first pair is
// written as 1 and is stored with nIndex 0.
std::string Srt(const std::vector<std::pair<std::string, std::string>>& cues)
{
    std::string out;
    int n = 1;
    for (const auto& c : cues) out += std::to_string(n++) + "\n" + c.first + "\n" + c.second + "\n\n";
    return out;
}

}  // namespace

// The queries share one cursor, so the order of the calls below matters: each expected result
// depends on where the call before it left the cursor. The sorted starts are 1000 (Y), 1000 (Z),
// 3000 (X) and 5000 (W).
TEST(CueList, SortsStablyAndWalksLikeAPlayer)
{
    CDemuxCustom demux;
    Loaded loaded = Load(demux, "order.srt",
                         Srt({{"00:00:03,000 --> 00:00:04,000", "X"},
                              {"00:00:01,000 --> 00:00:02,000", "Y"},
                              {"00:00:01,000 --> 00:00:02,500", "Z"},
                              {"00:00:05,000 --> 00:00:06,000", "W"}}));
    ASSERT_EQ(loaded.result, 0);
    EXPECT_NE(loaded.log.find("GetSubtitleByDirect:m_eFileType==AV_CODEC_ID_SRT(2),SubTitle Count=4\r\n"),
              std::string::npos);
    std::vector<stSubTitle*> cues = AllCues(demux);
    ASSERT_EQ(cues.size(), 4u);
    std::string order;
    for (stSubTitle* c : cues) order += std::string(c->szText) + std::to_string(c->nIndex);
    // nIndex keeps the place in the file, counted from 0, while the list is sorted by start. Y and
    // Z both start at 1000 and must stay in file order, which an unstable sort could reverse.
    EXPECT_EQ(order, "Y1Z2X0W3");
    stSubTitle *Y = cues[0], *Z = cues[1], *X = cues[2], *W = cues[3];

    stSubTitle* cue = nullptr;
    long delta = -1;
    EXPECT_EQ(demux.GetRemainSubTitle(&cue), eJSTErrNoSubTitle);  // last start is still 0
    // No cue starts at 0, so the first later one is taken, and delta is its start less the time
    // asked for: 1000 - 0. The cursor then stands on Z, which has the same start and so is the
    // rest of the group.
    ASSERT_EQ(demux.GetNearbySubTitle(0, &cue, &delta), 0);
    EXPECT_EQ(cue, Y);
    EXPECT_EQ(delta, 1000);
    ASSERT_EQ(demux.GetRemainSubTitle(&cue), 0);
    EXPECT_EQ(cue, Z);
    EXPECT_EQ(demux.GetRemainSubTitle(&cue), eJSTErrNoSubTitle);
    EXPECT_EQ(demux.m_itCursor, 2u);
    // The cursor is on X at 3000, already later than 2500, so the search begins again at the first
    // cue. It passes Y and Z and ends at X, 500 ms ahead.
    ASSERT_EQ(demux.GetNearbySubTitle(2500, &cue, &delta), 0);
    EXPECT_EQ(cue, X);
    EXPECT_EQ(delta, 500);
    // All starts lie before 6000. A miss leaves the cursor on W, where the previous hit put it.
    EXPECT_EQ(demux.GetNearbySubTitle(6000, &cue, &delta), eJSTErrNoSubTitle);
    EXPECT_EQ(demux.m_itCursor, 3u);
    ASSERT_EQ(demux.GetSubTitleByTime(5000, &cue), 0);
    EXPECT_EQ(cue, W);
    EXPECT_EQ(demux.m_itCursor, 0u);  // wrapped to the first cue
    ASSERT_EQ(demux.GetSubTitleByTime(1000, &cue), 0);
    EXPECT_EQ(cue, Y);
    // Searching forward from Z, the walk passes 3000 and meets 5000, the first start beyond 4000.
    // The exact search fails but leaves the cursor there, at position 3.
    EXPECT_EQ(demux.GetSubTitleByTime(4000, &cue), eJSTErrNoSubTitle);
    EXPECT_EQ(demux.m_itCursor, 3u);
    // This time the cursor is behind the group, so the search runs backwards and meets Z before Y.
    // The cue after Z is X with another start, so Y is not handed out as a remainder.
    ASSERT_EQ(demux.GetSubTitleByTime(1000, &cue), 0);
    EXPECT_EQ(cue, Z);  // met from the end of the group
    EXPECT_EQ(demux.GetRemainSubTitle(&cue), eJSTErrNoSubTitle);

    // The out pointers are checked before the search: GetRemainSubTitle has no cue left at this
    // point, yet with a null pointer it reports the parameter error and not the missing cue.
    EXPECT_EQ(demux.GetNearbySubTitle(0, nullptr, &delta), eJSTErrParam);
    EXPECT_EQ(demux.GetNearbySubTitle(0, &cue, nullptr), eJSTErrParam);
    EXPECT_EQ(demux.GetSubTitleByTime(0, nullptr), eJSTErrParam);
    EXPECT_EQ(demux.GetRemainSubTitle(nullptr), eJSTErrParam);
}

// Handing out the last cue puts the cursor back on the first, whose start here equals the last
// start. Comparing starts alone would then hand out the same group again without end.
TEST(CueList, GroupEndsAtTheWrap)
{
    // One cue, or one start for all cues: the group is handed out once.
    const std::string files[] = {
        Srt({{"00:00:01,000 --> 00:00:02,000", "only"}}),
        Srt({{"00:00:01,000 --> 00:00:02,000", "a"}, {"00:00:01,000 --> 00:00:03,000", "b"}}),
    };
    for (const std::string& file : files) {
        CDemuxCustom demux;
        ASSERT_EQ(Load(demux, "group.srt", file).result, 0);
        stSubTitle* cue = nullptr;
        long delta = 0;
        ASSERT_EQ(demux.GetNearbySubTitle(0, &cue, &delta), 0);
        // Counts the cue from GetNearbySubTitle as the first. The limit of 10 in the loop turns an
        // endless group into a failed comparison instead of a hang.
        int handed = 1;
        while (demux.GetRemainSubTitle(&cue) == 0 && handed < 10) ++handed;
        EXPECT_EQ(static_cast<size_t>(handed), demux.m_listSubTitle.Size());
        // A new search starts a new group.
        ASSERT_EQ(demux.GetNearbySubTitle(1000, &cue, &delta), 0);
        EXPECT_EQ(cue, demux.m_listSubTitle.At(0));
    }
}

// Parsed cues become records only when handed out; a record then keeps its
// address and what the host wrote into it, and one the host adds is kept
// byte for byte.
TEST(CueList, HandedOutRecordsStayPutAndAddedRecordsStayWhole)
{
    CDemuxCustom demux;
    ASSERT_EQ(Load(demux, "records.srt",
                   Srt({{"00:00:03,000 --> 00:00:04,000", "third"},
                        {"00:00:01,000 --> 00:00:02,000", "first"},
                        {"00:00:02,000 --> 00:00:02,500", "second"}}))
                  .result,
              0);
    stSubTitle* cue = nullptr;
    ASSERT_EQ(demux.GetSubTitleByTime(2000, &cue), 0);
    // Zeroing the whole structure first makes memcmp check everything: reserved fields, padding
    // and the bytes after the text must be zero in the record too. nIndex is 2 because the cue is
    // third in the file, though second in time.
    stSubTitle expected;
    memset(&expected, 0, sizeof(expected));
    expected.nIndex = 2;
    expected.lStart = 2000;
    expected.lDuration = 500;
    strcpy(expected.szText, "second");
    EXPECT_EQ(memcmp(cue, &expected, sizeof(expected)), 0);

    strcpy(cue->szText, "changed");
    cue->byReserved[3] = 7;
    stSubTitle* again = nullptr;
    // Moves away to another cue and back, so the record is reached by a second search and not
    // merely through the old pointer.
    ASSERT_EQ(demux.GetSubTitleByTime(1000, &again), 0);
    ASSERT_EQ(demux.GetSubTitleByTime(2000, &again), 0);
    EXPECT_EQ(again, cue);
    EXPECT_STREQ(again->szText, "changed");
    EXPECT_EQ(again->byReserved[3], 7);
    EXPECT_EQ(demux.m_listSubTitle.At(1), cue);

    stSubTitle added;
    // A non-zero fill shows up any copy that stops at the end of the text or clears the bytes
    // behind it.
    memset(&added, 0x5A, sizeof(added));
    added.bIgnore = 0;
    added.lStart = 9000;
    added.lDuration = 10;
    memcpy(added.szText, "mine", 5);  // the bytes after its end stay as they are
    ASSERT_EQ(demux.AddSubTitle(&added), 0);
    ASSERT_EQ(demux.m_listSubTitle.Size(), 4u);
    // AddSubTitle writes nIndex and lReserved into the caller's structure as well. The new index
    // is the number of cues held before the call, 3, and the comparison below relies on both
    // copies having these values.
    EXPECT_EQ(added.nIndex, 3);
    EXPECT_EQ(added.lReserved, 0);
    EXPECT_EQ(memcmp(demux.m_listSubTitle.At(3), &added, sizeof(added)), 0);
    // The list holds a copy of its own, so the host's structure may go away after the call.
    // Growing the list must not move the records handed out earlier either.
    EXPECT_NE(demux.m_listSubTitle.At(3), &added);
    EXPECT_EQ(demux.m_listSubTitle.At(1), cue);
    EXPECT_STREQ(demux.m_listSubTitle.TextAt(1), "changed");
}

TEST(CueList, TimedLinesLastUntilTheNextLaterTime)
{
    // After sorting: lines of one time all end 20 ms before the next later
    // time, a line written out of order too; the last time keeps 1000 ms.
    // A line without its time carries no cue.
    CDemuxCustom demux;
    Loaded loaded = Load(demux, "timed.txt",
                         "\xEF\xBB\xBF"
                         "0:00:04:A|B\n0:00:01:Hello\nno time here\n0:00:04:C\n0:00:09:D\n0:00:09:E\n\n\n");
    ASSERT_EQ(loaded.result, 0);
    EXPECT_NE(loaded.log.find("m_eFileType==eJSTFileTypeSUBT(4),SubTitle Count=5"), std::string::npos);
    std::vector<stSubTitle*> cues = AllCues(demux);
    ASSERT_EQ(cues.size(), 5u);
    // Each duration is the next later start less the cue's own start less 20: Hello gets 4000 -
    // 1000 - 20 = 2980, and both cues at 4000 get 9000 - 4000 - 20 = 4980. The bar in A|B is
    // stored as the two characters \N.
    const struct {
        int32_t start, duration;
        const char* text;
    } want[] = {
        {1000, 2980, "Hello"}, {4000, 4980, "A\\NB"}, {4000, 4980, "C"}, {9000, 1000, "D"}, {9000, 1000, "E"}};
    for (size_t i = 0; i < cues.size(); ++i) {
        EXPECT_EQ(cues[i]->lStart, want[i].start) << i;
        EXPECT_EQ(cues[i]->lDuration, want[i].duration) << i;
        EXPECT_STREQ(cues[i]->szText, want[i].text) << i;
    }
}

TEST(CueList, AssEventsCrLfAndLf)
{
    // The blank line inside the section must not end it, or the second Dialogue would be lost. The
    // first text contains a comma of its own, which must stay in the text because Text is the last
    // field of the Format line.
    const std::string events =
        "[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n"
        "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,{\\i1}Hi{\\i0}, there\r\n"
        "\r\n"
        "Comment: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,note\r\n"
        "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,After a blank line\r\n";
    std::string crlf = "[Script Info]\r\nTitle: t\r\n\r\n" + events;
    std::string lf = crlf;
    // Removes only the carriage return of each pair. Every pass leaves one pair fewer, so the loop
    // ends when none is left.
    for (size_t p; (p = lf.find("\r\n")) != std::string::npos;) lf.erase(p, 1);

    for (const std::string& file : {crlf, lf}) {
        CDemuxCustom demux;
        Loaded loaded = Load(demux, "events.ass", file);
        ASSERT_EQ(loaded.result, 0) << loaded.log;
        EXPECT_NE(loaded.log.find("FormatASS:Ignore:Format\r\n"), std::string::npos);
        EXPECT_NE(loaded.log.find("FormatASS:Ignore:Comment\r\n"), std::string::npos);
        EXPECT_NE(loaded.log.find("m_eFileType==AV_CODEC_ID_ASS(1),SubTitle Count=2"), std::string::npos);
        std::vector<stSubTitle*> cues = AllCues(demux);
        ASSERT_EQ(cues.size(), 2u);
        EXPECT_EQ(cues[0]->lStart, 1000);
        EXPECT_EQ(cues[0]->lDuration, 1500);
        EXPECT_STREQ(cues[0]->szText, "{\\i1}Hi{\\i0}, there");
        EXPECT_STREQ(cues[1]->szText, "After a blank line");
    }
}

TEST(CueList, BlankLinesAddNoPhantomCues)
{
    CDemuxCustom demux;
    std::string file = "\n\n" +
                       Srt({{"00:00:01,000 --> 00:00:02,000", "one"}, {"00:00:03,000 --> 00:00:04,000", "two"}}) +
                       "\n\n\n \n";
    // The first "2" directly before a line break is the second cue's number, since the 2 in the
    // time line is followed by a comma. The extra blank lines therefore fall between the two cues.
    file.insert(file.find("2\n"), "\n\n\n");
    ASSERT_EQ(Load(demux, "blank.srt", file).result, 0);
    std::vector<stSubTitle*> cues = AllCues(demux);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_STREQ(cues[0]->szText, "one");
    EXPECT_STREQ(cues[1]->szText, "two");
}

// A blank line straight after the time line ends the cue with empty text. If the parser went on
// looking for text, it would take the number and time line of the second cue as the first one's
// text.
TEST(CueList, SubRipCueWithoutTextKeepsTheNextCue)
{
    CDemuxCustom demux;
    const std::string file = "1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000\nSecond\n\n";
    ASSERT_EQ(Load(demux, "empty_text.srt", file).result, 0);
    std::vector<stSubTitle*> cues = AllCues(demux);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_STREQ(cues[0]->szText, "");
    EXPECT_EQ(cues[1]->lStart, 3000);
    EXPECT_STREQ(cues[1]->szText, "Second");
}

TEST(CueList, FailuresAndTheirMessages)
{
    struct Case {
        const char* name;
        // A std::string because the bytes may include zeros, which would cut a plain C string
        // short. The UTF-16 case has a 2-byte mark, 4 bytes of text and a single x, 7 bytes in
        // all, so its last unit is half a character.
        std::string bytes;
        int result;
        const char* message;
    } cases[] = {
        {"empty.srt", "", eJSTErrEmptyFile, "CDemuxCustom::OpenFile:file's len is 0\r\n"},
        {"noevents.ass", "[Script Info]\r\nTitle: x\r\n", eJSTErrFormat,
         "CDemuxCustom::OpenFile:find [Events] err\r\n"},
        // A document without a SYNC has no cue, and opens.
        {"sami.smi", "<SAMI>\r\n<BODY></BODY>\r\n</SAMI>\r\n", 0,
         "GetSubtitleByDirect:m_eFileType==eJSTFileTypeSMI(3),SubTitle Count=0\r\n"},
        {"prose.txt", "Just some prose here.\n", eJSTErrUnSupport,
         "CDemuxCustom::OpenFile:eJSTErrUnSupport:0\r\n"},
        // Cut UTF-16 (odd length) cannot be converted whole.
        {"cut16.srt",
         std::string("\xFF\xFE"
                     "1\0\n\0",
                     6) +
             "x",
         eJSTErrIconv, "CDemuxCustom::OpenFile:iconv:err\r\n"},
    };
    // Every case gets a new demuxer, so no result can come from an earlier open. The message is
    // searched for within the log, which may hold other lines too.
    for (const Case& c : cases) {
        CDemuxCustom demux;
        Loaded loaded = Load(demux, c.name, c.bytes);
        EXPECT_EQ(loaded.result, c.result) << c.name;
        EXPECT_NE(loaded.log.find(c.message), std::string::npos) << c.name << ": " << loaded.log;
    }

    CDemuxCustom demux;
    StdoutCapture capture;
    EXPECT_EQ(demux.OpenFile(nullptr, 0), eJSTErrParam);
    wchar_t empty[] = L"";
    EXPECT_EQ(demux.OpenFile(empty, 0), eJSTErrParam);
    std::wstring missing = Wide(testsupport::ScratchDir() + "/none.srt");
    EXPECT_EQ(demux.OpenFile(&missing[0], 0), eJSTErrOpen);
    std::wstring dir = Wide(testsupport::ScratchDir());
    EXPECT_EQ(demux.OpenFile(&dir[0], 0), eJSTErrOpen);
    // The four calls share one capture, and the exact comparison also fixes the order and that
    // nothing else is printed. A null path and an empty one give the same message, as do a missing
    // file and a directory.
    EXPECT_EQ(capture.Take(),
              "CDemuxCustom::OpenFile:lpszFile IS NULL\r\nCDemuxCustom::OpenFile:lpszFile IS NULL\r\n"
              "CDemuxCustom::OpenFile:fopen err\r\nCDemuxCustom::OpenFile:fopen err\r\n");
}

TEST(CueList, FailedReopenLeavesTheObjectEmpty)
{
    CDemuxCustom demux;
    ASSERT_EQ(Load(demux, "a.srt", Srt({{"00:00:01,000 --> 00:00:02,000", "a"}})).result, 0);
    std::wstring missing = Wide(testsupport::ScratchDir() + "/none.srt");
    StdoutCapture capture;
    EXPECT_EQ(demux.OpenFile(&missing[0], 0), eJSTErrOpen);
    stSubTitle* cue = nullptr;
    long delta = 0;
    // The cue at 1000 from the first open would be the answer here if it had survived, so the miss
    // shows that the failed open dropped the old list.
    EXPECT_EQ(demux.GetNearbySubTitle(0, &cue, &delta), eJSTErrNoSubTitle);
    EXPECT_EQ(demux.m_szCharset[0], 0);
}

TEST(CueList, CharacterSetsBecomeUtf8)
{
    // windows-1251 Cyrillic, long enough for the detector to be sure.
    std::string cyr;
    const char* words[] = {"\xcf\xf0\xe8\xe2\xe5\xf2",
                           "\xec\xe8\xf0",
                           "\xea\xe0\xea",
                           "\xe4\xe5\xeb\xe0",
                           "\xf5\xee\xf0\xee\xf8\xee",
                           "\xf1\xef\xe0\xf1\xe8\xe1\xee"};
    std::vector<std::pair<std::string, std::string>> cues;
    for (int i = 0; i < 30; ++i) {
        // Picks three different words per cue, with offsets 0, 1 and 3 in the table of six, to
        // give the detector varied text. The first cue takes entries 0, 1 and 3.
        std::string text = std::string(words[i % 6]) + " " + words[(i + 1) % 6] + " " + words[(i + 3) % 6];
        char times[64];
        snprintf(times, sizeof(times), "00:00:%02d,000 --> 00:00:%02d,500", i + 1, i + 1);
        cues.push_back({times, text});
    }
    CDemuxCustom demux;
    Loaded loaded = Load(demux, "cp1251.srt", Srt(cues));
    ASSERT_EQ(loaded.result, 0) << loaded.log;
    EXPECT_STREQ(demux.m_szCharset, "WINDOWS-1251");
    // Six Cyrillic letters take two bytes each in UTF-8, so the first 12 bytes are the first word.
    // The cues are written in rising time order, so position 0 is the first one written.
    EXPECT_EQ(std::string(demux.m_listSubTitle.At(0)->szText).substr(0, 12),
              "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");

    // UTF-16 with a byte-order mark.
    const std::string text = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n";
    std::string utf16 = "\xFF\xFE";
    // ASCII characters become little-endian UTF-16 by adding a zero high byte, matching the FF FE
    // mark. The text ends without a blank line, so the cue must also be stored when the input
    // simply ends.
    for (char c : text) {
        utf16 += c;
        utf16 += '\0';
    }
    CDemuxCustom demux16;
    loaded = Load(demux16, "utf16.srt", utf16);
    ASSERT_EQ(loaded.result, 0) << loaded.log;
    ASSERT_EQ(demux16.m_listSubTitle.Size(), 1u);
    EXPECT_STREQ(demux16.m_listSubTitle.At(0)->szText, "Hi");
}

namespace {

// The queries as a plain walk from the cursor, one cue at a time: the
// binary searches must end exactly where this walk ends.
struct WalkModel {
    // Cue starts in ascending order; an index here is also the position in the demuxer's list.
    std::vector<int> starts;
    // Where the next query begins: normally the cue after the last one handed out. It stays below
    // the number of starts unless there are none, which is the one case the size checks below
    // catch.
    size_t cursor = 0;
    int last = 0;
    // Set when the last cue was handed out and the cursor went back to 0. It keeps remain() from
    // taking the first cue as part of the same group when all starts are equal.
    bool wrapped = false;

    // The one place where a hit changes the state. With four cues, position 1 moves the cursor to
    // 2, while position 3 moves it to 0 and sets wrapped.
    int handOut(size_t pos)
    {
        last = starts[pos];
        wrapped = pos + 1 == starts.size();
        cursor = wrapped ? 0 : pos + 1;
        return static_cast<int>(pos);
    }
    // Finds the first start at or after t. A cursor already standing on t is used at once, even if
    // earlier cues share that start: with starts 1000, 1000 and the cursor at 1, asking for 1000
    // gives position 1, not 0.
    int nearby(long t)
    {
        // Cleared before the search, so even a miss ends the wrapped state. With a single cue
        // already handed out, a failed nearby() lets remain() give it again.
        wrapped = false;
        if (cursor >= starts.size()) return -1;
        if (starts[cursor] == t) return handOut(cursor);
        // Only a cursor before t saves steps. From a later one, an earlier cue might be the
        // nearest, so the walk starts at 0.
        size_t i = starts[cursor] < t ? cursor : 0;
        while (i < starts.size() && starts[i] < t) ++i;
        if (i == starts.size()) return -1;
        return handOut(i);
    }
    // Looks for a start equal to t, in the direction given by the cursor's own start. Going
    // forward it meets the first cue of a group, going backward the last.
    int byTime(long t)
    {
        wrapped = false;
        if (cursor >= starts.size()) return -1;
        if (starts[cursor] == t) return handOut(cursor);
        if (starts[cursor] < t) {
            for (size_t i = cursor + 1; i < starts.size(); ++i) {
                if (starts[i] == t) return handOut(i);
                if (starts[i] > t) {
                    // The miss still moves the cursor to the cue that ended the search. Only
                    // running off either end of the list leaves it where it was.
                    cursor = i;
                    return -1;
                }
            }
            return -1;
        }
        // The test comes before the decrement, so i runs from cursor - 1 down to 0 without the
        // unsigned index wrapping, and a cursor at 0 gives no step at all.
        for (size_t i = cursor; i-- > 0;) {
            if (starts[i] == t) return handOut(i);
            if (starts[i] < t) {
                // Stops on the earlier side of t: with starts 1000, 3000, 5000, the cursor at 2
                // and t = 4000, it ends at 1.
                cursor = i;
                return -1;
            }
        }
        return -1;
    }
    // Gives the next cue only if it shares the start of the last one handed out. Before any query
    // last is 0, so a first cue starting at 0 counts as a remainder.
    int remain()
    {
        if (cursor >= starts.size() || wrapped || starts[cursor] != last) return -1;
        return handOut(cursor);
    }
};

}  // namespace

TEST(CueList, QueriesMatchAStepByStepWalk)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::pair<std::string, std::string>> cues;
        const int count = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < count; ++i) {
            // Only 30 different starts, 0 to 14500 in steps of 500, for up to 40 cues, so groups
            // of equal starts are common.
            const int start = static_cast<int>(rng() % 30) * 500;
            char times[64];
            snprintf(times, sizeof(times), "00:%02d:%02d,%03d --> 00:59:00,000", start / 60000, start / 1000 % 60,
                     start % 1000);
            cues.push_back({times, "c" + std::to_string(i)});
        }
        CDemuxCustom demux;
        ASSERT_EQ(Load(demux, "walk.srt", Srt(cues)).result, 0);
        WalkModel model;
        // The model takes its starts from the list after sorting, so it tests the queries alone.
        // The check that follows confirms the order the walk depends on.
        for (size_t i = 0; i < demux.m_listSubTitle.Size(); ++i)
            model.starts.push_back(demux.m_listSubTitle.At(i)->lStart);
        ASSERT_TRUE(std::is_sorted(model.starts.begin(), model.starts.end()));

        for (int q = 0; q < 300; ++q) {
            // Runs from -500 to 15250: before the first possible start, after the last, and with
            // the extra 250 between two starts, so hits and misses of each sort occur.
            const long t = static_cast<long>(rng() % 32) * 500 - 500 + (rng() % 4 == 0 ? 250 : 0);
            stSubTitle* cue = nullptr;
            long delta = 0;
            int expected = -1, got = 0;
            switch (rng() % 3) {
            case 0:
                expected = model.nearby(t);
                got = demux.GetNearbySubTitle(t, &cue, &delta);
                if (got == 0) {
                    EXPECT_EQ(delta, cue->lStart - t);
                }
                break;
            case 1:
                expected = model.byTime(t);
                got = demux.GetSubTitleByTime(t, &cue);
                break;
            default:
                expected = model.remain();
                got = demux.GetRemainSubTitle(&cue);
                break;
            }
            if (expected < 0) {
                ASSERT_EQ(got, eJSTErrNoSubTitle);
            } else {
                ASSERT_EQ(got, 0);
                ASSERT_EQ(cue, demux.m_listSubTitle.At(static_cast<size_t>(expected)));
            }
            // Compared after misses too, since a wrong cursor would otherwise show only in some
            // later query. The assertions stop at the first difference because model and demuxer
            // are out of step from then on.
            ASSERT_EQ(demux.m_itCursor, model.cursor);
            ASSERT_EQ(demux.m_lLastStart, model.last);
        }
    }
}

TEST(CueList, RadixStartOrderMatchesItsPlainTwin)
{
    std::mt19937 random(7);
    std::vector<std::vector<int32_t>> tables = {
        {},
        {5},
        {3, 1, 2, 1, 3},
        {INT32_MAX, INT32_MIN, -1, 0, 1, INT32_MIN, INT32_MAX, -2048, 2047, 2048, -2049},
        std::vector<int32_t>(300, 42),
    };
    std::vector<int32_t> reversed(5000);
    // Strictly falling starts, from 5000000 down to 1000, so every cue has to change places except
    // one in the exact middle, and an even count has none.
    for (size_t i = 0; i < reversed.size(); ++i) reversed[i] = static_cast<int32_t>(reversed.size() - i) * 1000;
    tables.push_back(reversed);
    // Many equal starts, and starts over the whole range, each digit of the
    // radix passes taking every value.
    std::vector<int32_t> few(100000), wide(100000);
    std::uniform_int_distribution<int32_t> small(-50, 50), any(INT32_MIN, INT32_MAX);
    // About a thousand cues share each of the 101 values, negative ones included, so any loss of
    // stability shows in the order.
    for (int32_t& s : few) s = small(random);
    for (int32_t& s : wide) s = any(random);
    tables.push_back(few);
    tables.push_back(wide);
    for (const std::vector<int32_t>& starts : tables) {
        SCOPED_TRACE(starts.size());
        // Both return, for each sorted place, the cue's original position. Comparing positions and
        // not starts also checks that equal starts keep their order.
        EXPECT_EQ(CCueList::StartOrder(starts.data(), starts.size()),
                  CCueList::StartOrderPlain(starts.data(), starts.size()));
    }
    // The list laid out in that order where it is: every cue with its own
    // time and text, also one whose record was built and stored before;
    // lists with a few cues written late (moved back one at a time), and
    // lists that need more moves than they hold cues (the moves made, then
    // the radix order).
    std::vector<int32_t> late(100000);
    // Three neighbours share each start: 0, 0, 0, 10, 10, 10 and so on.
    for (size_t i = 0; i < late.size(); ++i) late[i] = static_cast<int32_t>(i / 3) * 10;
    // A swap makes a cue late only where the pair spans two groups, as at 62 and 63 with starts
    // 200 and 210; inside a group it changes nothing.
    for (size_t i = 0; i + 1 < late.size(); i += 31) std::swap(late[i], late[i + 1]);
    late[90000] = 5;  // far back, past equal starts
    late[40000] = late[40001];
    std::vector<int32_t> lateThenShuffled = late;
    std::shuffle(lateThenShuffled.begin() + 60000, lateThenShuffled.end(), random);
    for (const std::vector<int32_t>* starts : {&few, &late, &lateThenShuffled, &reversed}) {
        SCOPED_TRACE(starts->size());
        CCueList list;
        // Index, duration and text all derive from i, so each cue can be traced to its original
        // position after the sort and a mixed-up column is noticed.
        for (size_t i = 0; i < starts->size(); ++i)
            list.AppendCue(static_cast<int32_t>(i), (*starts)[i], static_cast<int32_t>(i % 7),
                           std::to_string(i).c_str());
        const size_t kept = starts->size() / 2 + 7;
        // Asking for the record before sorting makes the list build it, so the sort has to carry
        // an existing record along with its cue.
        stSubTitle* record = list.At(kept);
        list.SortByStart();
        const std::vector<uint32_t> order = CCueList::StartOrderPlain(starts->data(), starts->size());
        ASSERT_EQ(list.Size(), order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            ASSERT_EQ(list.StartAt(i), (*starts)[order[i]]) << i;
            ASSERT_EQ(list.DurationAt(i), static_cast<int32_t>(order[i] % 7)) << i;
            ASSERT_EQ(std::string(list.TextAt(i)), std::to_string(order[i])) << i;
            // The cue has a new position, but At must still return the record built earlier, at
            // the same address.
            if (order[i] == kept) {
                EXPECT_EQ(list.At(i), record);
            }
        }
    }
}
