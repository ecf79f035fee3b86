// Detection, the token reader, the cue parsers and the shared text routines.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BoundedCopy.h"
#include "DemuxBase.h"
#include "DemuxCustom.h"
#include "FormatReaders.h"
#include "STDemux.h"
#include "TestSupport.h"
#include "SubtitleTime.h"
#include "TextLines.h"
#include "strconv.h"

using namespace sc;

using testsupport::StdoutCapture;

namespace {

// Gives the type found in a text held in memory. The detector takes a mutable char*, so a copy is
// passed; for an empty text &copy[0] still points at the string's terminating zero, which makes ""
// a valid case.
int BufType(const std::string& text)
{
    CDemuxBase base;
    std::string copy = text;
    return base.DetectSubTitleBufType(&copy[0]);
}

// Runs one cue parser, given as a member pointer, on a copy of the text and returns the cue by
// value. The base is new on each call, so nothing a Format line leaves in it reaches a later call.
// The null handle means the text is taken without charset conversion; the number of characters the
// parser consumed goes to *used.
stSubTitle Parse(int (CDemuxBase::*parser)(char*, stSubTitle*, void*), const std::string& text, int* used)
{
    CDemuxBase base;
    stSubTitle cue;
    // Zeroed first, so a field the parser leaves alone reads as 0 or as an empty text and not as
    // stack contents.
    memset(&cue, 0, sizeof(cue));
    std::string copy = text;
    *used = (base.*parser)(&copy[0], &cue, nullptr);
    return cue;
}

// Loads a text as a host's file and lists its cues in time order as
// "start+duration text", joined by " | "; a failed load gives its code.
std::string Cues(const std::string& name, const std::string& bytes)
{
    std::wstring path = testsupport::Wide(testsupport::WriteFile(name, bytes));
    CDemuxCustom demux;
    char target[] = "UTF-8";
    // The tag charset is set before OpenFile, as the load is what reads the file's text; cue texts
    // are then compared as UTF-8 bytes.
    demux.SetTagCharset(target);
    // Holds back what the loader prints until the function returns, so the test log carries only
    // failures.
    StdoutCapture quiet;
    const int result = demux.OpenFile(&path[0], 0);
    // A load that fails has no cues to list, so its code stands in their place: a result of -8
    // reads "error -8", which a table can expect like any other outcome.
    if (result != 0) return "error " + std::to_string(result);
    std::string out;
    for (size_t i = 0; i < demux.m_listSubTitle.Size(); ++i) {
        const stSubTitle* cue = demux.m_listSubTitle.At(i);
        if (i > 0) out += " | ";
        // One space always stands between duration and text. A cue from 1000 to 2000 with no text
        // therefore gives "1000+1000 " with the space at its end, and two spaces before the next
        // "|".
        out += std::to_string(cue->lStart) + "+" + std::to_string(cue->lDuration) + " " + cue->szText;
    }
    return out;
}

// One row of the file tables below: text is the content of a whole file, cues is what Cues must
// return for it, and what is printed when the two differ.
struct Shape {
    const char* what;
    std::string text;
    std::string cues;
};

}  // namespace

// Each row is a start of text and the type it must give. Rows come in near pairs that mark the
// edge of a rule: "<Sami lang=ko>" passes where "<SAMIX>" fails, "WEBVTT\t" passes where "WEBVTTX"
// fails, and three digits of milliseconds after the end time pass where four do not.
TEST(Detection, TypeOfText)
{
    struct Case {
        const char* text;
        int type;
    } cases[] = {
        {"\xEF\xBB\xBF  \r\n[Script Info]\r\n", eJSTFileTypeASS},
        {"<SAMI>", eJSTFileTypeSMI},
        {"<sami>", eJSTFileTypeSMI},
        {"<Sami lang=ko>", eJSTFileTypeSMI},
        {"<SAMIX>", eJSTFileTypeUnknown},
        {"WEBVTT", eJSTFileTypeVTT},
        {"WEBVTT - a title\n", eJSTFileTypeVTT},
        {"WEBVTT\r00:01.000 --> 00:02.000\r", eJSTFileTypeVTT},
        {"WEBVTT\t\n", eJSTFileTypeVTT},
        {"WEBVTTX\n", eJSTFileTypeUnknown},
        {"webvtt\n", eJSTFileTypeUnknown},
        {"1\r\n00:00:01,000 --> 00:00:04,000\r\nHi\r\n", eJSTFileTypeSRT},
        {"\n\n1\n00:00:01,000 --> 00:00:04,000\nHi\n", eJSTFileTypeSRT},
        {"00:00:05:Hello", eJSTFileTypeSUBT},
        {"000:00:05:Hello", eJSTFileTypeUnknown},
        {"", eJSTFileTypeUnknown},
        {" \t\r\n\v\f", eJSTFileTypeUnknown},
        {"This is a line of ordinary prose.\n", eJSTFileTypeUnknown},
        // Coordinates after the end time are no part of it.
        {"1\n00:00:01,000 --> 00:00:04,000 X1:10\nHi\n", eJSTFileTypeSRT},
        {"\xFF\xFE", eJSTFileTypeUnknown},
        // SubRip time lines as real files write them.
        {"00:00:01,000 --> 00:00:04,000\nHi\n", eJSTFileTypeSRT},
        {"1\n00:00:01.000 --> 00:00:04.000\nHi\n", eJSTFileTypeSRT},
        {"1\n00:07:42,567 - > 00:07:46,944\nHi\n", eJSTFileTypeSRT},
        {"1\r\n00:00:01,000 --> 00:00:04,000 \t\r\nHi\r\n", eJSTFileTypeSRT},
        {"1\n00:00:01,000 --> 00:00:04,0001\nHi\n", eJSTFileTypeUnknown},
        {"1\nab:cd:ef,ghi --> 00:00:04,000\nHi\n", eJSTFileTypeUnknown},
        // Time stamps as people write them.
        {"1\n00:00:09,14 --> 00:00:10,1\nHi\n", eJSTFileTypeSRT},
        {"1\n00:01:39 --> 00:01:41,04\nHi\n", eJSTFileTypeSRT},
        {"1\n00:02:40, --> 00:02:41,\nHi\n", eJSTFileTypeSRT},
        {"1\n00:00:013,567 --> 00:00:014,000\nHi\n", eJSTFileTypeSRT},
        {"-00:00:06,843 --> -00:00:02,850\nHi\n", eJSTFileTypeSRT},
        {"1\n00:00 --> 00:01\nHi\n", eJSTFileTypeUnknown},
        // Scripts without their info section.
        {"[V4+ Styles]\r\n", eJSTFileTypeASS},
        {"[V4 Styles]\r\n", eJSTFileTypeASS},
        {"[Events]\n", eJSTFileTypeASS},
    };
    // The text itself is the failure message, since the rows have no names.
    for (const Case& c : cases) EXPECT_EQ(BufType(c.text), c.type) << c.text;
}

TEST(Detection, FileTypeOfPath)
{
    CDemuxBase base;
    // A path that is null, empty or names no file gives -1. The missing file lies in the scratch
    // directory, so the directory exists and only the file does not.
    EXPECT_EQ(base.DetectSubTitleFileType(nullptr), -1);
    wchar_t empty[] = L"";
    EXPECT_EQ(base.DetectSubTitleFileType(empty), -1);
    std::wstring missing = testsupport::Wide(testsupport::ScratchDir() + "/missing.srt");
    EXPECT_EQ(base.DetectSubTitleFileType(&missing[0]), -1);

    // A name with characters outside ASCII reaches the file system as UTF-8.
    std::string path = testsupport::WriteFile("caf\xC3\xA9 \xE5\xAD\x97.ass", "[Script Info]\r\nTitle: x\r\n");
    // The file is created under its UTF-8 name and then asked for by the wide form of the same
    // path. If the two conversions did not meet in the same bytes, the file would not be found and
    // the type would be -1.
    std::wstring wide = testsupport::Wide(path);
    // Capture starts right before the call, as the lines checked below are printed during it.
    StdoutCapture capture;
    EXPECT_EQ(base.DetectSubTitleFileType(&wide[0]), eJSTFileTypeASS);
    const std::string log = capture.Take();
    EXPECT_NE(log.find("CDemuxBase::DetectSubTitleFileType:charset="), std::string::npos) << log;
    EXPECT_NE(log.find("CDemuxBase::DetectSubTitleFileType:iconv:2000->"), std::string::npos) << log;
}

// Checks bare CR line ends twice: first the type alone, then the cues of a full load. In the
// second file the only LF is the last byte, so the presence of an LF somewhere is not enough to
// call a file an LF file.
TEST(Detection, OldMacLineEnds)
{
    // Lines that end in a bare CR, with or without one LF at the very end;
    // CR LF and LF files are unchanged by it.
    const struct {
        const char* text;
        int type;
    } files[] = {
        {"1\r00:00:01,000 --> 00:00:02,000\rHi\r\r2\r00:00:03,000 --> 00:00:04,000\rB\r", eJSTFileTypeSRT},
        {"1\r00:00:01,000 --> 00:00:02,000\rHi\r\r\n", eJSTFileTypeSRT},
        {"[Script Info]\r\r[Events]\rDialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,A\r", eJSTFileTypeASS},
        {"1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n", eJSTFileTypeSRT},
    };
    CDemuxBase base;
    for (const auto& f : files) {
        std::wstring wide = testsupport::Wide(testsupport::WriteFile("mac.srt", f.text));
        StdoutCapture quiet;
        EXPECT_EQ(base.DetectSubTitleFileType(&wide[0]), f.type) << f.text;
    }
    // The same bytes loaded in full: the first cue runs from 1000 to 2000 and the second from 3000
    // to 4000. Had the CRs been dropped and not taken as line ends, the file would be one long
    // line without a cue.
    EXPECT_EQ(Cues("mac.srt", files[0].text), "1000+1000 Hi | 3000+1000 B");
    EXPECT_EQ(Cues("mac.ass", files[2].text), "1000+1000 A");
    // A CR inside an LF file stays what it was: dropped from the text.
    EXPECT_EQ(Cues("lf.srt", "1\n00:00:01,000 --> 00:00:02,000\nA\rB\n"), "1000+1000 AB");
}

TEST(Detection, Utf16FileWithByteOrderMark)
{
    const std::string text = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n";
    // FF FE is the byte order mark of little-endian UTF-16. The loop then writes each character as
    // its own byte followed by a zero high byte, which is right only because the text is plain
    // ASCII.
    std::string utf16 = "\xFF\xFE";
    for (char c : text) {
        utf16 += c;
        // A single char is appended here; a "\0" literal would be an empty C string and add
        // nothing.
        utf16 += '\0';
    }
    std::wstring wide = testsupport::Wide(testsupport::WriteFile("utf16.srt", utf16));
    CDemuxBase base;
    StdoutCapture capture;
    EXPECT_EQ(base.DetectSubTitleFileType(&wide[0]), eJSTFileTypeSRT);
}

// GetSplitValue returns the length of the token and moves pos past the separator. Tokens are read
// by calling it again with the same pos, so both results are checked after the calls.
TEST(TokenReader, Separators)
{
    CDemuxBase base;
    char out[1024];
    char text1[] = "ab,cd";
    int pos = 0;
    // "ab" gives 2 and leaves pos at 3, just after the comma. "cd" then ends at the terminating
    // zero, which is not stepped over, so pos stops at 5.
    EXPECT_EQ(base.GetSplitValue(text1, pos, out, sizeof(out), ','), 2);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(base.GetSplitValue(text1, pos, out, sizeof(out), ','), 2);
    EXPECT_EQ(pos, 5);
    // At the end of the text the result is 0 and pos stays. An empty field also gives 0 but moves
    // pos by one, so a caller tells the two apart by pos and not by the result.
    EXPECT_EQ(base.GetSplitValue(text1, pos, out, sizeof(out), ','), 0);
    EXPECT_EQ(pos, 5);

    char text2[] = "a\r\nb";
    pos = 0;
    // An LF ends a token whatever separator is asked for, and the CR before it is dropped from the
    // token but counted in pos: 1 character stored, 3 passed.
    EXPECT_EQ(base.GetSplitValue(text2, pos, out, sizeof(out), ','), 1);
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(pos, 3);

    // A full token ends at once; the separator after it is the next token.
    char text3[] = "abc,d";
    pos = 0;
    // A length of 4 leaves room for three characters and the zero. "abc" fills it, so the reader
    // stops before it has seen the comma, and the next call returns that comma as an empty token
    // with pos going from 3 to 4.
    EXPECT_EQ(base.GetSplitValue(text3, pos, out, 4, ','), 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(base.GetSplitValue(text3, pos, out, 4, ','), 0);
    EXPECT_EQ(pos, 4);

    pos = 0;
    EXPECT_EQ(base.GetSplitValue(nullptr, pos, out, 4, ','), -1);
}

// The line is far longer than the buffer, so the length given is what stops the reader. For len 39
// it stores 38 characters, puts the zero at index 38 and must leave the '#' at index 39 alone; for
// len 1 it has room for the zero only.
TEST(TokenReader, NeverWritesPastTheBuffer)
{
    CDemuxBase base;
    std::string longLine(5000, 'x');
    for (int len = 1; len < 40; ++len) {
        char out[64];
        memset(out, '#', sizeof(out));
        int pos = 0;
        const int n = base.GetSplitValue(&longLine[0], pos, out, len, '\n');
        EXPECT_EQ(n, len - 1);
        EXPECT_EQ(out[n], 0);
        EXPECT_EQ(out[len], '#');
    }
}

// The reader takes its text a window at a time; what it gives must be what
// reading one character after the other gives, also where a token, a
// carriage return or the end of the text meets the edge of a window.
TEST(TokenReader, ReadsAsCharacterByCharacter)
{
    // The plain rule as a byte loop. It stops at the terminating zero without passing it, passes a
    // separator or LF without storing it, and leaves out CRs.
    auto reference = [](const char* text, int& pos, char* out, int len, char sep) {
        const int limit = len - 1;
        int stored = 0;
        const char* p = text + pos;
        for (;;) {
            const char c = *p;
            if (c == 0) break;
            ++p;
            // The separator is tested before the CR rule, so a CR asked for as separator ends the
            // token and is not just dropped.
            if (c == sep || c == '\n') break;
            if (c != '\r' && stored < limit) out[stored++] = c;
            // Tested after each character, also one that was not stored. With len 1 the limit is
            // 0, so a call uses up one character and stores none, which lets pos move on even
            // though the token stays empty.
            if (stored >= limit) break;
        }
        out[stored] = 0;
        pos = static_cast<int>(p - text);
        return stored;
    };
    CDemuxBase base;
    uint32_t seed = 12345;
    // A small generator with a fixed seed, so each run sees the same texts and a failing round can
    // be repeated. The arithmetic is unsigned and may wrap; the result is taken from bits 16 to
    // 30, as the low bits of such a generator repeat after few steps.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    const char kAlphabet[] = "abcdefgh,\r\n";
    // Lengths from no room at all to the size the first test uses, with values next to 256 so that
    // a token fills up at, just before or just after that count.
    const int kLens[] = {1, 2, 3, 4, 64, 256, 257, 300, 513, 1024};
    for (int round = 0; round < 300; ++round) {
        // Long runs without a separator, and runs of carriage returns.
        std::string text;
        const size_t size = next() % 1500;
        while (text.size() < size) {
            // sizeof counts the literal's terminating zero; taking one off keeps zeros out of the
            // text, where one would end it early for both readers.
            const char c = kAlphabet[next() % (sizeof(kAlphabet) - 1)];
            // An 'a' becomes a run of 1 to 400, long enough to cross several short buffers, and a
            // CR a run of 1 to 4. The size is checked only between runs, so a text can end
            // somewhat above the size drawn.
            text.append(c == 'a' ? next() % 400 + 1 : (c == '\r' ? next() % 4 + 1 : 1), c);
        }
        const int len = kLens[round % (sizeof(kLens) / sizeof(kLens[0]))];
        // The separator changes with the round modulo 3 and the length modulo 10. As 3 and 10
        // share no factor, 30 rounds cover each pairing of the two, and 300 rounds cover each one
        // ten times.
        const char sep = round % 3 == 0 ? '\n' : (round % 3 == 1 ? ',' : '\r');
        // Each reader keeps its own position, so a wrong step is not corrected by the other and
        // shows at the call where it happens.
        int pos = 0, refPos = 0;
        std::vector<char> out(len + 1), expected(len + 1);
        // The number of calls is fixed and does not depend on the text, so where a text is used up
        // earlier the remaining calls check that its end is reported again and again in the same
        // way.
        for (int call = 0; call < 80; ++call) {
            const int n = base.GetSplitValue(&text[0], pos, out.data(), len, sep);
            const int refN = reference(text.c_str(), refPos, expected.data(), len, sep);
            ASSERT_EQ(n, refN) << "round " << round << " call " << call;
            ASSERT_EQ(pos, refPos) << "round " << round << " call " << call;
            ASSERT_STREQ(out.data(), expected.data()) << "round " << round << " call " << call;
        }
    }
}

TEST(CueParsers, AssEventLine)
{
    int used = 0;
    const std::string line = "Dialogue: 0,0:00:01.00,0:00:04.00,Default,,0,0,0,,Hello\\NWorld\r\n";
    stSubTitle cue = Parse(&CDemuxBase::FormatASS, line + "Dialogue: next", &used);
    // The count takes in the CR LF, so a caller that adds it to its position stands on the 'D' of
    // the next line. Nothing of that next line may be used.
    EXPECT_EQ(used, static_cast<int>(line.size()));
    EXPECT_EQ(cue.lStart, 1000);
    EXPECT_EQ(cue.lDuration, 3000);
    // The two characters \N are the line break inside a cue text; the parser passes them on as
    // they are.
    EXPECT_STREQ(cue.szText, "Hello\\NWorld");
    EXPECT_EQ(cue.bIgnore, 0);

    // Single-precision times; an end not after the start lasts 100 ms.
    cue = Parse(&CDemuxBase::FormatASS, "Dialogue: 0,0:00:08.03,0:00:08.03,S,,0,0,0,,a, b\n", &used);
    // The float nearest to 8.03 is about 8.0299997. Multiplied by 1000 and cut to a whole number
    // it gives 8029, so expecting 8030 here would be wrong.
    EXPECT_EQ(cue.lStart, 8029);
    EXPECT_EQ(cue.lDuration, 100);
    EXPECT_STREQ(cue.szText, "a, b");
    cue = Parse(&CDemuxBase::FormatASS, "Dialogue: 0,0:00:05.00,0:00:01.23,S,,0,0,0,,x\n", &used);
    // The start is 5000 and the end lies before it, so the difference would be negative; the fixed
    // 100 takes its place.
    EXPECT_EQ(cue.lDuration, 100);
    // A leading '-' makes the time negative, and the cue keeps it.
    cue = Parse(&CDemuxBase::FormatASS, "Dialogue: 0,-0:00:06.84,-0:00:02.85,S,,0,0,0,,x\n", &used);
    EXPECT_EQ(cue.bIgnore, 0);
    // The sign covers the whole stamp: -6840 to -2850 is a length of 3990, worked out just as for
    // positive times.
    EXPECT_EQ(cue.lStart, -6840);
    EXPECT_EQ(cue.lDuration, 3990);
    // An event whose Start or End cannot be read carries no cue.
    cue = Parse(&CDemuxBase::FormatASS, "Dialogue: 0,Invalid,0:00:01.23,S,,0,0,0,,x\n", &used);
    EXPECT_EQ(cue.bIgnore, 1);

    // Opened after the cases above, so the comparison at the end sees the three ignored lines
    // below and nothing else.
    StdoutCapture capture;
    cue = Parse(&CDemuxBase::FormatASS, "Comment: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,note\n", &used);
    EXPECT_EQ(cue.bIgnore, 1);
    // In this shorter layout the text follows the fourth comma. A line of another kind is marked
    // as ignored, yet its times and text are still filled in: 3000 less 1000 is 2000.
    cue = Parse(&CDemuxBase::FormatSubrip, "Format: x,0:00:01.00,0:00:03.00,y,text\n", &used);
    EXPECT_EQ(cue.bIgnore, 1);
    EXPECT_EQ(cue.lDuration, 2000);
    EXPECT_STREQ(cue.szText, "text");
    // A Format line that names Start is read for the lines after it alone.
    cue = Parse(&CDemuxBase::FormatASS, "Format: Start, End, Text\n", &used);
    EXPECT_EQ(cue.bIgnore, 1);
    EXPECT_STREQ(cue.szText, "");
    // The messages are compared as one string, so their order, their CR LF ends and the absence of
    // further output are checked together.
    EXPECT_EQ(capture.Take(),
              "FormatASS:Ignore:Comment\r\nFormatSubrip:Ignore:Format\r\nFormatASS:Ignore:Format\r\n");
}

TEST(CueParsers, SubRipBlock)
{
    int used = 0;
    const std::string block = "1\n00:00:01,000 --> 00:00:04,000\nLine1\nLine2\n\n";
    // The block ends with its blank line, and that line is counted as consumed. The second block
    // is there to show that the first one stops before it.
    stSubTitle cue = Parse(&CDemuxBase::FormatSRT, block + "2\n00:00:05,000 --> 00:00:06,000\nB\n", &used);
    EXPECT_EQ(used, static_cast<int>(block.size()));
    EXPECT_EQ(cue.lStart, 1000);
    EXPECT_EQ(cue.lDuration, 3000);
    EXPECT_STREQ(cue.szText, "Line1\\NLine2");

    // The fraction is a decimal fraction of the second; an end not after
    // the start lasts 100 ms.
    cue = Parse(&CDemuxBase::FormatSRT, "7\r\n01:02:03,5 --> 01:02:03,5\r\nx\r\n\r\n", &used);
    // 1 h is 3600000, 2 min 120000 and 3 s 3000; ",5" is half a second and adds 500, not 5, which
    // gives 3723500.
    EXPECT_EQ(cue.lStart, 3723500);
    EXPECT_EQ(cue.lDuration, 100);

    // No cue without a time line: the line is skipped.
    cue = Parse(&CDemuxBase::FormatSRT, "\n", &used);
    // Even without a cue the parser reports a character used. A caller that loops on the count
    // would otherwise stand still on such a line.
    EXPECT_EQ(used, 1);
    EXPECT_EQ(cue.bIgnore, 1);
    EXPECT_STREQ(cue.szText, "");
}

// The blank line straight after the time line belongs to the block because a new block follows it.
// Were it skipped, "2" and the lines after it would be in danger of becoming the text of the first
// cue.
TEST(CueParsers, SubRipBlockWithoutTextEndsAtItsBlankLine)
{
    int used = 0;
    const std::string empty = "1\n00:00:01,000 --> 00:00:02,000\n\n";
    stSubTitle cue = Parse(&CDemuxBase::FormatSRT, empty + "2\n00:00:03,000 --> 00:00:04,000\nNext\n", &used);
    EXPECT_EQ(used, static_cast<int>(empty.size()));
    EXPECT_STREQ(cue.szText, "");
    EXPECT_EQ(cue.lDuration, 1000);
}

TEST(CueParsers, SubRipLongTextIsCutAt1023)
{
    std::string text = "1\n00:00:01,000 --> 00:00:02,000\n";
    // 40 lines of 60 letters are 2400 characters before the breaks, well over the limit. With \N
    // each line takes 62, so 16 lines make 992 and the cut falls in the seventeenth.
    for (int i = 0; i < 40; ++i) text += std::string(60, static_cast<char>('a' + i % 26)) + "\n";
    text += "\n";
    int used = 0;
    stSubTitle cue = Parse(&CDemuxBase::FormatSRT, text, &used);
    // The cut concerns only what is stored. The whole block is still consumed, or the rest of it
    // would be read as the next block.
    EXPECT_EQ(used, static_cast<int>(text.size()));
    EXPECT_LE(strlen(cue.szText), 1023u);
    EXPECT_EQ(std::string(cue.szText).substr(0, 62), std::string(60, 'a') + "\\N");
}

TEST(CueParsers, TimedLine)
{
    int used = 0;
    stSubTitle cue = Parse(&CDemuxBase::FormatSUBT, "0:01:02:A|B\nnext", &used);
    // "0:01:02:" is 8 characters, "A|B" is 3 and the LF is 1. The format has no end time, so the
    // parser gives a length of 1000, and each '|' becomes \N.
    EXPECT_EQ(used, 12);
    EXPECT_EQ(cue.lStart, 62000);
    EXPECT_EQ(cue.lDuration, 1000);
    EXPECT_STREQ(cue.szText, "A\\NB");
}

// Nothing is asserted about the values. The calls only have to return; a build with
// undefined-behaviour checks would report an overflow or a float that does not fit an integer.
TEST(CueParsers, GarbageTimesStayDefined)
{
    // Huge and malformed fields must give some value, never undefined arithmetic.
    const char* lines[] = {
        "Dialogue: 0,99999999999:99:1e30,-99999999999:00:nan,S,,0,0,0,,x\n",
        "Dialogue: 0,2147483647:59:59.99,0:0:0,S,,0,0,0,,x\n",
    };
    int used = 0;
    for (const char* line : lines) Parse(&CDemuxBase::FormatASS, line, &used);
    // The hours are the largest and smallest 32-bit values, so turning them into milliseconds in
    // 32 bits would overflow at the first multiplication.
    Parse(&CDemuxBase::FormatSRT, "1\n2147483647:59:59,2147483647 --> -2147483648:0:0,-1\nx\n", &used);
    Parse(&CDemuxBase::FormatSUBT, "99999999999:99999999:9999999999:x\n", &used);
}

TEST(CueParsers, ConversionWithAHandle)
{
    CIconv conv;
    // As with iconv_open, the target charset comes first and the source second; -1 means the
    // handle could not be opened.
    ASSERT_NE(conv.Open("UTF-8", "WINDOWS-1251"), -1);
    CDemuxBase base;
    stSubTitle cue;
    memset(&cue, 0, sizeof(cue));
    char line[] = "0:00:01:\xCF\xF0\xE8\xE2\xE5\xF2|\xEC\xE8\xF0\n";
    base.FormatSUBT(line, &cue, conv.Get());
    // The six Windows-1251 bytes before the '|' become twelve in UTF-8, two for each letter, and
    // the '|' still becomes \N when a handle is in use.
    EXPECT_STREQ(cue.szText, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\\N\xD0\xBC\xD0\xB8\xD1\x80");

    CIconv ascii;
    ASSERT_NE(ascii.Open("ASCII", "UTF-8"), -1);
    char bad[] = "caf\xC3\xA9";
    // The cue is given a known text before the failing call. ASCII has no form for the two-byte
    // character after "caf", and the failed conversion must not leave a half-converted text in the
    // cue.
    strcpy(cue.szText, "kept");
    StdoutCapture capture;
    EXPECT_EQ(base.ConvertSubTitleEle(&cue, ascii.Get(), bad, strlen(bad)), eJSTErrIconv);
    EXPECT_STREQ(cue.szText, "kept");
    // rfind with position 0 can match only at the very start, so this is a test for a prefix; what
    // follows the comma is left open.
    EXPECT_EQ(capture.Take().rfind("CDemuxBase::ConvertSubTitleEle2:iconv err:2,", 0), 0u);
}

TEST(TextRoutines, ReplaceStr)
{
    // ReplaceStr works in place and is given no size, so the caller's array has to hold the grown
    // text. Here two bars become two characters each and the text goes from 5 to 7.
    char text[1100] = "a|b|c";
    EXPECT_EQ(ReplaceStr(text, "|", "\\N"), 0);
    EXPECT_STREQ(text, "a\\Nb\\Nc");
    char empty[8] = "";
    // An empty text and null arguments are refused with -1 and not treated as a replacement that
    // found nothing.
    EXPECT_EQ(ReplaceStr(empty, "a", "b"), -1);
    EXPECT_EQ(ReplaceStr(nullptr, "a", "b"), -1);
    EXPECT_EQ(ReplaceStr(text, nullptr, "b"), -1);

    // A result of 1030 characters keeps its first 1023.
    std::string grown(1020, 'x');
    // 1020 letters and five bars would become 1030 characters. The cut at 1023 leaves room for one
    // whole \N and only the backslash of the next, so a break can be split at the limit.
    grown += "|||||";
    char big[1100];
    strcpy(big, grown.c_str());
    EXPECT_EQ(ReplaceStr(big, "|", "\\N"), 0);
    EXPECT_EQ(strlen(big), 1023u);
    EXPECT_EQ(std::string(big).substr(1020), "\\N\\");
}

// The copy that leaves out CRs, sixteen bytes at a time, against the byte
// loop: lines on each side of one and two rounds, a CR at each place (the
// CR of a CR LF end among them), rooms that end inside a round or the
// tail. Nothing may be written past the room's last byte.
TEST(TextRoutines, CopyLineTextMatchesItsPlainTwin)
{
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (size_t len = 0; len <= 50; ++len) {
        std::vector<std::string> lines = {letters.substr(0, len)};
        // A CR is put at each index in turn, first alone and then with a second one five places
        // on, so that pairs fall inside one round of sixteen as well as across two.
        for (size_t cr = 0; cr < len; ++cr) {
            std::string line = letters.substr(0, len);
            line[cr] = '\r';
            lines.push_back(line);
            if (cr + 5 < len) line[cr + 5] = '\r';
            lines.push_back(line);
        }
        lines.push_back(std::string(len, '\r'));
        for (const std::string& line : lines) {
            // The room counts characters without the terminating zero. The values lie around 16
            // and 32, one below and at the length of the line, and far above it; the test on len
            // keeps 0 - 1 from wrapping to a huge size.
            for (size_t room : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{31}, size_t{32},
                                size_t{33}, len > 0 ? len - 1 : 0, len, size_t{1023}}) {
                // Each buffer has 40 bytes more than the room. One of them may take the
                // terminating zero; the other 39 are the guard checked below.
                std::vector<char> fast(room + 40, '#'), plain(room + 40, '#');
                const char* b = line.data();
                const size_t n = CopyLineText(b, b + line.size(), fast.data(), room);
                ASSERT_EQ(n, CopyLineTextPlain(b, b + line.size(), plain.data(), room)) << line << " " << room;
                // n + 1 takes the terminating zero into the comparison. Bytes between it and the
                // end of the room are not compared, so the fast copy may leave anything there.
                ASSERT_EQ(std::string(fast.data(), n + 1), std::string(plain.data(), n + 1))
                    << line << " " << room;
                ASSERT_EQ(std::string(fast.begin() + static_cast<long>(room) + 1, fast.end()),
                          std::string(39, '#'));
            }
        }
    }
}

TEST(TextRoutines, BoundedCopyAndCharsetName)
{
    char out[1100];
    std::string whole(1024, 'a');
    // A text of exactly 1024 characters is copied whole, while one of 1025 is cut to 1023 and not
    // to 1024. The limit for a cut text is thus one lower than the longest text that passes.
    EXPECT_EQ(CopyCueText(out, whole.c_str()), 1024u);
    std::string longer(1025, 'b');
    EXPECT_EQ(CopyCueText(out, longer.c_str()), 1023u);

    CDemuxBase base;
    char name[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";  // 40 characters
    base.SetTagCharset(name);
    // 40 characters go in and 31 are kept. Building a std::string from the member also relies on
    // the cut name being terminated.
    EXPECT_EQ(std::string(base.m_szTagCharset), std::string(name).substr(0, 31));
}

TEST(TextRoutines, WideToUtf8)
{
    char out[kWidePathArea];
    struct Case {
        // One wchar_t holds a whole code point in these cases, which needs a 32-bit wchar_t for
        // 0x1F600. The rows take two, three and four bytes in UTF-8, and 0x110000, just past the
        // last code point, becomes the replacement character U+FFFD.
        std::wstring in;
        std::string out;
    } cases[] = {
        {std::wstring(1, 0xE9), "\xC3\xA9"},
        {std::wstring(1, 0x20AC), "\xE2\x82\xAC"},
        {std::wstring(1, 0x1F600), "\xF0\x9F\x98\x80"},
        {std::wstring(1, 0x110000), "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WideToUtf8(c.in.c_str(), out), c.out.size());
        EXPECT_EQ(std::string(out), c.out);
    }
    // A path fits up to 2047 bytes; one that does not fit is not cut (its
    // first bytes may name another file) but left empty.
    struct Fit {
        // 0x20AC takes three bytes: 682 of them are 2046 and fit, 683 are 2049 and do not. 2046
        // letters and one two-byte character make 2048, one too many, so the limit counts bytes
        // and not characters.
        std::wstring in;
        size_t result;
    } fits[] = {
        {std::wstring(2047, L'a'), 2047u},
        {std::wstring(682, 0x20AC), 2046u},
        {std::wstring(2048, L'a'), kPathDoesNotFit},
        {std::wstring(2046, L'a') + wchar_t(0xE9), kPathDoesNotFit},
        {std::wstring(683, 0x20AC), kPathDoesNotFit},
        {std::wstring(3000, L'a'), kPathDoesNotFit},
    };
    for (const Fit& f : fits) {
        EXPECT_EQ(WideToUtf8(f.in.c_str(), out), f.result);
        // A caller that overlooks the result still gets an empty name and not a shortened one.
        EXPECT_EQ(strlen(out), f.result == kPathDoesNotFit ? 0u : f.result);
    }
    EXPECT_EQ(WideToUtf8(nullptr, out), 0u);
}

// The stored text ends at 1023 characters, but the parser must go on to the line end. If it
// stopped at the cut, the remaining 477 letters would be taken for the next line.
TEST(CueParsers, OverLongEventTextKeepsTheNextLine)
{
    const std::string first = "Dialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,," + std::string(1500, 'x') + "\r\n";
    const std::string text = first + "Dialogue: 0,0:00:03.00,0:00:04.00,S,,0,0,0,,next\r\n";
    int used = 0;
    stSubTitle cue = Parse(&CDemuxBase::FormatASS, text, &used);
    EXPECT_EQ(used, static_cast<int>(first.size()));
    EXPECT_EQ(strlen(cue.szText), 1023u);
    cue = Parse(&CDemuxBase::FormatSUBT, "0:00:01:" + std::string(1500, 'y') + "\n0:00:02:b\n", &used);
    // 8 for "0:00:01:", 1500 letters and the LF.
    EXPECT_EQ(used, 8 + 1500 + 1);
}

TEST(CueParsers, LineOfSpacesEndsASubRipBlock)
{
    int used = 0;
    const std::string block = "1\n00:00:01,000 --> 00:00:02,000\nText\n \t\n";
    stSubTitle cue = Parse(&CDemuxBase::FormatSRT, block + "2\n00:00:03,000 --> 00:00:04,000\nB\n", &used);
    // The line of a space and a tab counts as blank and is consumed with the block, since a number
    // line and a time line follow it.
    EXPECT_EQ(used, static_cast<int>(block.size()));
    EXPECT_STREQ(cue.szText, "Text");
    // Right after the time line, a blank line followed by no block is no end.
    cue = Parse(&CDemuxBase::FormatSRT, "1\n00:00:01,000 --> 00:00:02,000\n  \nnext\n", &used);
    EXPECT_STREQ(cue.szText, "next");
}

// Every fast time reading against its plain twin, on the same text: the
// shapes files write, those around their edges, and random lines made of
// the bytes a time line is built from.
void ExpectTwinsAgree(const std::string& text)
{
    const char* t = text.c_str();
    // The outputs start from the same value on both sides, so a reader that leaves them alone on
    // failure matches its twin, and one that writes something where the twin does not is noticed.
    // They are set again before each further pair.
    int32_t a1 = 7, b1 = 7, a2 = 7, b2 = 7;
    ASSERT_EQ(ScanEventTime(t, a1), ScanEventTimePlain(t, a2)) << text;
    ASSERT_EQ(a1, a2) << text;
    a1 = b1 = a2 = b2 = 7;
    ASSERT_EQ(ReadSubRipTimeLine(t, a1, b1), ReadSubRipTimeLinePlain(t, a2, b2)) << text;
    ASSERT_TRUE(a1 == a2 && b1 == b2) << text;
    a1 = b1 = a2 = b2 = 7;
    ASSERT_EQ(ReadCommonSubRipTimeLine(t, a1, b1), ReadCommonSubRipTimeLinePlain(t, a2, b2)) << text;
    ASSERT_TRUE(a1 == a2 && b1 == b2) << text;
    ASSERT_EQ(IsSubRipTimeLine(t), IsSubRipTimeLinePlain(t)) << text;
    ASSERT_EQ(LooksLikeSubRipTimeLine(t), LooksLikeSubRipTimeLinePlain(t)) << text;
}

TEST(CueParsers, TimeScansMatchTheirPlainTwins)
{
    const std::string texts[] = {
        "00:00:01,000 --> 00:00:02,500",
        "444:27:13,530 --> 444:27:14,716\r\n",
        "0:00:01.5 --> 0:00:02,25",
        "123456789:00:00,000 --> 123456789:00:01,000",
        "1234567890:00:00,000 --> 1234567890:00:01,000\n",
        "00:00:01,123456789 --> 00:00:02,1234567890",
        "00:00:013,567 --> 00:00:014,000",
        "00:00:09,14 --> 00:00:10,1",
        "00:01:39 --> 00:01:41,04",
        "00:02:40, --> 00:02:41,",
        "-00:00:06,843 --> -00:00:02,850",
        "-1:59:59,000 --> 00:00:01,000",
        "00:00:01,000-->00:00:02,000",
        "00:00:01,000 - > 00:00:02,000",
        "00:00:01,000 \xE2\x80\x94> 00:00:02,000",
        "00:00:01,000 \xE2\x80\x93\xE2\x80\x93 > 00:00:02,000",
        "00:00:01,000 to 00:00:02,000",
        "00:00:01,000  --> \t00:00:02,000 X1:10",
        "00:00:01,000 --> 00:00:04,0001",
        "00:00:01,000 --> ",
        "00:00:01,000",
        "--> 00:00:02,000",
        "ab:cd:ef,ghi --> 00:00:04,000",
        "99999999999999999999:99:99,999 --> 1:2:3",
        "00:00:01,000 --> 00:00:02,000\r\r\n",
        "00:00:01,000 -- 00:00:02,000",
        "0:00:08.03",
        "0:00:01.23",
        " 0:00:04:56",
        "-0:00:06.84",
        "10:59:59.99",
        "0:00:5",
        "0:00:5.",
        "0:00:.5",
        "0:00:1e3",
        "0:00:01.00x",
        "+1:00:00.00",
        "0:00:nan",
        "99:99:99.999999",
        "0:0:0",
        "Invalid",
        "",
        "0:00",
        "99999999999:99:1e30",
        "2147483647:59:59.99",
        "0:00:12345678.9",
        "1:2:3:45678901",
        // Around the event time read by its shape: every place of
        // "h:mm:ss.cc" changed, and longer hours.
        "12:34:56.78",
        "123456789:34:56.78",
        "0:00:01.001",
        "0:00:01.0",
        "0:00:01:00",
        "0:00:01.00:",
        "0:0:01.00",
        "0:000:01.00",
        "0:00:1.00",
        "0:00:011.00",
        "0:00:01,00",
        "0:00:01.a0",
        "0:0a:01.00",
        "-12:00:00.50",
        " \t0:00:08.03,",
        // The arrow scan, four bytes a round up to its reach of 64: an
        // arrow or a line end on each side of the reach, a dash run that
        // is no arrow, a cut en dash.
        "1 ---- x -->",
        "1" + std::string(60, 'x') + "-->",
        "1" + std::string(61, 'x') + "-->",
        "1" + std::string(62, 'x') + "-->",
        "1" + std::string(63, 'x') + "-->",
        "1" + std::string(59, 'x') + "\n-->",
        "1" + std::string(61, 'x') + "\xE2\x80\x93>",
        "1" + std::string(62, 'x') + "\xE2\x80\x93>",
        "1\xE2\x80 -->",
        "12\xE2 \xE2\x80\x94 >",
        "-1-2--3-->",
    };
    for (const std::string& text : texts) ExpectTwinsAgree(text);

    uint32_t seed = 2718;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    // Pieces and not single bytes, so that random lines come close to real time lines often
    // enough. The colon is listed twice to make it more frequent, and one piece is a dash cut
    // short after two of its three bytes.
    const char* const kPieces[] = {"0",
                                   "1",
                                   "59",
                                   "00",
                                   "013",
                                   "123456789",
                                   ":",
                                   ":",
                                   ",",
                                   ".",
                                   "-",
                                   "--",
                                   ">",
                                   "-->",
                                   " --> ",
                                   " ",
                                   "\t",
                                   "\r",
                                   "\n",
                                   "x",
                                   "\xE2\x80\x94",
                                   "\xE2\x80",
                                   "00:00:01,000",
                                   "0:00:01.00",
                                   "xxxxxxxxxxxxxxx"};
    for (int round = 0; round < 100000; ++round) {
        std::string text;
        // Up to 13 pieces are joined; a draw of 0 tests the empty text.
        for (unsigned n = next() % 14; n > 0; --n)
            text += kPieces[next() % (sizeof(kPieces) / sizeof(kPieces[0]))];
        ExpectTwinsAgree(text);
    }
}

TEST(CueParsers, TimeStampsAsPeopleWriteThem)
{
    // ReadSubRipStamp returns the number of characters read and writes the time. A stamp that
    // cannot be read gives 0 and leaves the time alone, which is why ms starts as INT32_MIN.
    const struct {
        const char* stamp;
        int32_t ms;  // INT32_MIN: no stamp
    } subrip[] = {
        {"00:00:01,000", 1000},        {"00:00:09,14", 9140},
        {"00:00:09.5", 9500},          {"00:00:013,567", 13567},
        {"00:01:39", 99000},           {"00:02:40,", 160000},
        {"-00:00:06,843", -6843},      {"-1:59:59,000", -7199000},
        {"444:27:13,530", 1600033530}, {"0:0:0", 0},
        {"00:00:01,0001", INT32_MIN},  {"00:00", INT32_MIN},
        {"ab:cd:ef,ghi", INT32_MIN},   {"", INT32_MIN},
    };
    for (const auto& c : subrip) {
        int32_t ms = INT32_MIN;
        const size_t n = ReadSubRipStamp(c.stamp, ms);
        EXPECT_EQ(ms, c.ms) << c.stamp;
        // All rows with a time are read to their last character, also the comma in "00:02:40,"
        // that no digit follows. For 444:27:13,530 the sum is 1598400000 + 1620000 + 13530 =
        // 1600033530, still inside 32 bits.
        EXPECT_EQ(n, c.ms == INT32_MIN ? 0u : strlen(c.stamp)) << c.stamp;
    }
    const struct {
        const char* time;
        int32_t ms;
    } events[] = {
        {"0:00:01.00", 1000},
        {"0:00:08.03", 8029},
        {"0:00:04:56", 4560},
        {"-0:00:06.84", -6840},
        {" 0:00:01.5 ", 1500},
        {"0:00:5", 5000},
        {"Invalid", INT32_MIN},
        {"0:00", INT32_MIN},
        {"", INT32_MIN},
        // One and two digits of hours are read where they stand; three on
        // the general path; a digit more after the fraction goes to it too.
        {"12:34:56.78", 45296780},
        {"07:00:00.01", 25200010},
        {"123:00:00.00", 442800000},
        {"1:00:00.123", 3600123},
        {"1:0:00.00", 3600000},
        {"12:34:56.78,", 45296780},
    };
    for (const auto& c : events) {
        int32_t ms = INT32_MIN, plain = INT32_MIN;
        // The result must be true exactly when the row names a time. Both readers are checked
        // against the fixed number and not just against each other, so an error they share would
        // also show.
        EXPECT_EQ(ScanEventTime(c.time, ms), c.ms != INT32_MIN) << c.time;
        EXPECT_EQ(ms, c.ms) << c.time;
        EXPECT_EQ(ScanEventTimePlain(c.time, plain), c.ms != INT32_MIN) << c.time;
        EXPECT_EQ(plain, c.ms) << c.time;
    }
}

TEST(CueParsers, EventSecondsReadAsStrtofDoes)
{
    // Every seconds field of up to five digits with the point anywhere (or
    // none), then longer ones at random, bit for bit as the plain twin's
    // strtof reads them.
    auto check = [](const std::string& secs) {
        // The two start values differ, so equality can come only from both readers having written
        // the same time.
        int32_t got = 7, want = 8;
        const std::string text = "0:00:" + secs;
        return ScanEventTime(text.c_str(), got) && ScanEventTimePlain(text.c_str(), want) && got == want;
    };
    for (int len = 1; len <= 5; ++len) {
        int count = 1;
        for (int i = 0; i < len; ++i) count *= 10;
        for (int v = 0; v < count; ++v) {
            std::string digits = std::to_string(v);
            // Pads with zeros to the full width, so 7 at length 3 is tried as "007" and leading
            // zeros are covered too.
            digits.insert(0, static_cast<size_t>(len) - digits.size(), '0');
            // dot is the index of the point, and len + 1 stands for no point. For the digits 45
            // this gives "4:5", "45." and "45". Over the five lengths that makes 654320 fields.
            for (int dot = 1; dot <= len + 1; ++dot) {
                std::string secs = digits;
                // Odd places get a colon and even ones a full stop, as both are accepted before
                // the fraction.
                if (dot <= len) secs.insert(static_cast<size_t>(dot), dot % 2 == 0 ? "." : ":");
                ASSERT_TRUE(check(secs)) << secs;
            }
        }
    }
    uint32_t seed = 12345;
    auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 200000; ++i) {
        // 6 to 11 digits, more than a float can hold exactly, so rounding has to agree as well.
        const size_t len = 6 + next() % 6;
        std::string secs;
        for (size_t k = 0; k < len; ++k) secs += static_cast<char>('0' + (next() >> 16) % 10);
        const size_t dot = 1 + next() % (len + 1);
        if (dot <= len) secs.insert(dot, ".");
        ASSERT_TRUE(check(secs)) << secs;
    }
}

TEST(RealFiles, SubRipBlocksWhereACarefulReaderFindsThem)
{
    // A time line and its text without a number line, so each shape can decide what stands above
    // it.
    const std::string two = "00:00:03,000 --> 00:00:04,000\nC\n";
    // The shapes share one rule: a block starts at a time line, with or without a number line
    // above it, and a blank line ends the text only when such a start follows. So "7 apples" stays
    // text, and so does a lone "2" with "B" below it, while the blank lines between them disappear
    // from the cue.
    const Shape shapes[] = {
        {"a line of spaces inside the text", "1\n00:00:01,000 --> 00:00:02,000\nA\n   \nB\n\n2\n" + two,
         "1000+1000 A\\NB | 3000+1000 C"},
        {"blank lines not followed by a block",
         "1\n00:00:01,000 --> 00:00:02,000\nA\n\n\n7 apples\nB\n\n2\n" + two,
         "1000+1000 A\\N7 apples\\NB | 3000+1000 C"},
        {"a number line with no time line after it", "1\n00:00:00,500 --> 00:00:07,000\nA\n\n2\nB\n\n3\n" + two,
         "500+6500 A\\N2\\NB | 3000+1000 C"},
        {"no blank line before the next block",
         "1\n00:00:01,000 --> 00:00:02,000\nA\nB\n2\n00:00:03,000 --> 00:00:05,000\nC\n",
         "1000+1000 A\\NB | 3000+2000 C"},
        {"no blank line and no number", "1\n00:00:01,000 --> 00:00:02,000\nA\n" + two,
         "1000+1000 A | 3000+1000 C"},
        {"a time line right after the time line", "1\n00:00:01,000 --> 00:00:02,000\n2\n" + two,
         "1000+1000  | 3000+1000 C"},
        {"blocks without number lines",
         "00:00:01,000 --> 00:00:02,000\nA\n\n" + two + "\n00:00:05,000 --> 00:00:06,000\nE\n",
         "1000+1000 A | 3000+1000 C | 5000+1000 E"},
        {"'.' before the milliseconds",
         "1\n00:00:10,500 --> 00:00:11.890\nA\n\n2\n00:00:12.250 --> 00:00:13.000\nB\n",
         "10500+1390 A | 12250+750 B"},
        {"coordinates after the end", "1\n00:00:01,000 --> 00:00:02,500  X1:010 X2:710 Y1:400 Y2:460\nA\n",
         "1000+1500 A"},
        {"arrows as typed",
         "1\n00:00:01,000 - > 00:00:02,000\nA\n\n2\n00:00:03,000 -> 00:00:04,000\nB\n\n3\n"
         "00:00:05,000 -- > 00:00:06,000\nC\n\n4\n00:00:07,000 \xE2\x80\x94> 00:00:08,000\nD\n\n5\n"
         "00:00:09,000-->00:00:10,000\nE\n",
         "1000+1000 A | 3000+1000 B | 5000+1000 C | 7000+1000 D | 9000+1000 E"},
        {"white space at the end of time lines",
         "1\r\n00:00:01,000 --> 00:00:02,000 \t\r\nA\r\n\r\n2\r\n"
         "00:00:03,000 --> 00:00:04,000 \r\nB\r\n",
         "1000+1000 A | 3000+1000 B"},
        // Kept as before: a time line followed by a blank line is a cue
        // without text, and lines of spaces between blocks end them.
        {"a cue without text", "1\n00:00:01,000 --> 00:00:02,000\n\n2\n" + two, "1000+1000  | 3000+1000 C"},
        {"a line of spaces between blocks", "1\n00:00:01,000 --> 00:00:02,000\nA\n \t\n2\n" + two,
         "1000+1000 A | 3000+1000 C"},
    };
    for (const Shape& shape : shapes) EXPECT_EQ(Cues("shape.srt", shape.text), shape.cues) << shape.what;
}

TEST(RealFiles, TimesBlankLinesAndFieldsAsFilesWriteThem)
{
    // Here the number line is part of the constant, unlike in the test before, so a shape only has
    // to end its own block.
    const std::string two = "2\n00:00:03,000 --> 00:00:04,000\nC\n";
    const std::string head = "[Script Info]\r\n\r\n[Events]\r\n";
    // Times can be checked by hand against the expected strings: "00:00:15,14" is 15140 and
    // "00:00:16,1" is 16100, a length of 960. For the line with END before start, the first field
    // 2000 is the end and the second 1000 the start, which gives 1000+1000.
    const Shape shapes[] = {
        // A blank line right after the time line ends the block only before
        // a new block or the end of the text.
        {"a blank line after the time line", "1\n00:00:01,000 --> 00:00:02,000\n\n\xE6\x96\x87\n\n" + two,
         "1000+1000 \xE6\x96\x87 | 3000+1000 C"},
        {"a line of spaces after the time line",
         "1\r\n00:00:01,000 --> 00:00:02,000\r\n \t\r\nA\r\nB\r\n\r\n" + two, "1000+1000 A\\NB | 3000+1000 C"},
        {"a blank line after the last time line", "1\n00:00:01,000 --> 00:00:02,000\n\n\n", "1000+1000 "},
        // No cue without a readable time line.
        {"a time line that cannot be read",
         "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00 --> 00:03\nB\n\n3\n"
         "00:00:05,000 --> 00:00:06,000\nE\n",
         "1000+1000 A | 5000+1000 E"},
        {"a text line where the number belongs", "Hi\n00:00:01,000 --> 00:00:02,000\nA\n", "1000+1000 A"},
        // A number line, blank lines, then a time line.
        {"blank lines below the number line",
         "1\n00:29:20,000 --> 00:29:21,000\nA\n\n493\n\n00:29:29,907 --> 00:29:31,000\nB\n",
         "1760000+1000 A | 1769907+1093 B"},
        {"time stamps as people write them",
         "1\n00:00:013,567 --> 00:00:014,000\nA\n\n2\n00:00:15,14 --> 00:00:16,1\nB\n\n3\n00:01:39 --> "
         "00:01:41,04\n"
         "C\n\n4\n00:02:40, --> 00:02:41,5\nD\n",
         "13567+433 A | 15140+960 B | 99000+2040 C | 160000+1500 D"},
        {"negative times", "1\n-00:00:06,843 --> -00:00:02,850\nA\n\n2\n00:00:03,000 --> 00:00:01,000\nB\n",
         "-6843+3993 A | 3000+100 B"},
        // The Format line decides the fields; Text is the rest of the line.
        {"Start, End, Text", head + "Format: Start, End, Text\r\nDialogue: 0:00:01.00,0:00:02.00,A, b\r\n",
         "1000+1000 A, b"},
        {"six fields",
         head + "Format: Layer, Start, End, Style, Name, Text\r\n"
                "Dialogue: 0,0:00:01.00,0:00:03.00,S,N,A\r\n",
         "1000+2000 A"},
        {"SSA's Marked",
         head + "Format: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n"
                "Dialogue: Marked=0,0:00:01.00,0:00:02.00,S,,0,0,0,,A\r\n",
         "1000+1000 A"},
        {"names in any case, with white space",
         head + "Format:  END ,start\t, text \r\n"
                "Dialogue: 0:00:02.00,0:00:01.00,A\r\n",
         "1000+1000 A"},
        {"a style section's Format line changes nothing",
         "[Script Info]\r\n\r\n[Events]\r\nDialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,A\r\n\r\n[V4+ Styles]\r\n"
         "Format: Name, Fontname\r\nStyle: S,Arial\r\n",
         "1000+1000 A"},
        {"no Format line", head + "Dialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,A\r\n", "1000+1000 A"},
        {"a colon before the centiseconds", head + "Dialogue: 0,0:00:04:56,0:00:05:50,S,,0,0,0,,A\r\n",
         "4560+940 A"},
        {"an event time that cannot be read",
         head + "Dialogue: 0,Invalid,0:00:01.23,S,,0,0,0,,X\r\nDialogue: 0,0:00:02.00,0:00:03.00,S,,0,0,0,,A\r\n",
         "2000+1000 A"},
        {"negative event times and an end before the start",
         head + "Dialogue: 0,-0:00:06.84,-0:00:02.85,S,,0,0,0,,A\r\nDialogue: "
                "0,0:00:05.00,0:00:04.00,S,,0,0,0,,B\r\n",
         "-6840+3990 A | 5000+100 B"},
    };
    for (const Shape& shape : shapes) EXPECT_EQ(Cues("shape.srt", shape.text), shape.cues) << shape.what;
}

TEST(RealFiles, AssLinesAreReadOneAtATime)
{
    const std::string head = "[Script Info]\r\nTitle: x\r\n\r\n[Events]\r\n"
                             "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";
    // The lines a and b are sound events placed around a faulty one, so a shape shows whether the
    // reader loses its place after it.
    const std::string a = "Dialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,A\r\n";
    const std::string b = "Dialogue: 0,0:00:03.00,0:00:04.00,S,,0,0,0,,B\r\n";
    // Two short lines end differently. Without an End there is no cue at all, while a line that
    // has both times but stops before its text still gives a cue with an empty text.
    const Shape shapes[] = {
        {"a comment line", head + a + "; a comment, with a comma\r\n" + b, "1000+1000 A | 3000+1000 B"},
        {"a line without the field separator", head + a + "Not understood line\r\n" + b,
         "1000+1000 A | 3000+1000 B"},
        {"a Dialogue line short of its End", head + "Dialogue: 0,0:00:01.00\r\n" + b, "3000+1000 B"},
        {"a Dialogue line short of its text", head + "Dialogue: 0,0:00:01.00,0:00:02.00,S\r\n" + b,
         "1000+1000  | 3000+1000 B"},
        {"a script that starts with its styles",
         "[V4+ Styles]\r\nFormat: Name\r\nStyle: S\r\n\r\n[Events]\r\n" + a, "1000+1000 A"},
        {"a script that starts with old styles", "[V4 Styles]\r\nStyle: S\r\n\r\n[Events]\n" + a, "1000+1000 A"},
        {"a script that starts with its events", "[Events]\r\n" + a + b, "1000+1000 A | 3000+1000 B"},
    };
    for (const Shape& shape : shapes) EXPECT_EQ(Cues("shape.ass", shape.text), shape.cues) << shape.what;
}

TEST(RealFiles, TimeLinesWithArrowsAreNoTimedLines)
{
    // Time stamps as people write them make SubRip files; a line with an
    // arrow is never an h:mm:ss:text line, also where it is no time line.
    const Shape shapes[] = {
        {"no fractions", "1\n00:00:01 --> 00:00:10\nHello\n\n2\n00:00:11 --> 00:00:12\nBye\n",
         "1000+9000 Hello | 11000+1000 Bye"},
        {"a one-digit seconds field", "1\r\n00:00:0,000 --> 00:00:01,000\r\nHello\r\n", "0+1000 Hello"},
        {"no number line", "00:00:01 --> 00:00:10\nHello\n", "1000+9000 Hello"},
        {"no time line: no type", "1\n00:00 --> 00:10\nHello\n", "error -8"},
    };
    for (const Shape& shape : shapes) {
        EXPECT_EQ(Cues("arrows.srt", shape.text), shape.cues) << shape.what;
        // Checked on the text itself as well, because the loaded cues alone do not tell which type
        // was found.
        EXPECT_NE(BufType(shape.text), eJSTFileTypeSUBT) << shape.what;
    }
    // A real h:mm:ss:text file still is one.
    EXPECT_EQ(Cues("timed.txt", "0:00:01:Hello\n0:00:04:World|again\n"),
              "1000+2980 Hello | 4000+1000 World\\Nagain");
}

TEST(CueParsers, CommonTimeLinesReadAsAnyOtherTimeLine)
{
    // The usual time line is read where it stands; with a space after it,
    // the same stamps go through the general splitter and scans, so both
    // must agree in every width the stamps come in.
    const char* lines[] = {
        "00:00:01,000 --> 00:00:02,500",
        "444:27:13,530 --> 444:27:14,716",
        "0:00:01.5 --> 0:00:02,25",
        "123456789:00:00,000 --> 123456789:00:01,000",
        "1234567890:00:00,000 --> 1234567890:00:01,000",
        "00:00:01,123456789 --> 00:00:02,1234567890",
        "00:00:01,000 --> 00:00:00,999",
        "00:0:01,000 --> 00:00:02,000",
        "00:00:01,000 --> 00:00:2,000",
        "-1:00:00,000 --> 00:00:01,000",
        "00:00:09,14 --> 00:00:10,1",
        "00:01:39 --> 00:01:41,04",
        "00:00:013,567 --> 00:00:014,000",
    };
    // Each line is parsed twice, as it stands and with one space before its line end. Cue and
    // ignore flag must be the same, and where a cue is read the second count is larger by just
    // that space.
    for (const char* line : lines) {
        for (const char* end : {"\n", "\r\n", ""}) {
            // Without a line end the time line ends the text.
            const std::string after = *end != 0 ? "A\n\n2\n" : "";
            int used = 0, usedGeneral = 0;
            const stSubTitle a = Parse(&CDemuxBase::FormatSRT, std::string("1\n") + line + end + after, &used);
            const stSubTitle b =
                Parse(&CDemuxBase::FormatSRT, std::string("1\n") + line + " " + end + after, &usedGeneral);
            EXPECT_EQ(a.bIgnore, b.bIgnore) << line;
            EXPECT_EQ(a.lStart, b.lStart) << line;
            EXPECT_EQ(a.lDuration, b.lDuration) << line;
            EXPECT_STREQ(a.szText, b.szText) << line;
            // A line that holds no time line is skipped with its number line alone.
            EXPECT_EQ(a.bIgnore != 0 ? used : used + 1, usedGeneral) << line;
        }
    }
    int used = 0;
    const stSubTitle cue = Parse(&CDemuxBase::FormatSRT, "1\r\n444:27:13,530 --> 444:27:14,716\r\nA\r\n", &used);
    EXPECT_EQ(cue.lStart, 1600033530);
    // 14716 less 13530 is 1186; at this size of start time a float would no longer hold single
    // milliseconds.
    EXPECT_EQ(cue.lDuration, 1186);
}

TEST(CueParsers, EventFieldsAroundTheTokenLimit)
{
    // A field that fills the 1023-character token ends there, and the rest
    // of it is read as the next field, shifting the fields after it.
    const struct {
        size_t nStyle;
        const char* text;
    } cases[] = {{1021, "Text"}, {1022, "Text"}, {1023, ",Text"}, {1024, ",Text"}};
    // With 1023 letters the token is full before its comma is seen, so that comma is read as an
    // empty field. The fields after it move up by one, and the text starts one comma early as
    // ",Text". With 1024 the left-over letter forms the extra field, with the same result.
    for (const auto& c : cases) {
        int used = 0;
        const std::string line =
            "Dialogue: 0,0:00:01.00,0:00:02.00," + std::string(c.nStyle, 's') + ",,0,0,0,,Text\r\n";
        const stSubTitle cue = Parse(&CDemuxBase::FormatASS, line + "Dialogue: next\r\n", &used);
        EXPECT_EQ(used, static_cast<int>(line.size())) << c.nStyle;
        EXPECT_STREQ(cue.szText, c.text) << c.nStyle;
        EXPECT_EQ(cue.lDuration, 1000) << c.nStyle;
    }
    // Carriage returns inside fields are dropped, never taken as a line end.
    int used = 0;
    const stSubTitle cue =
        Parse(&CDemuxBase::FormatASS, "Dia\rlogue: 0,0:00:01.\r50,0:00:03.00\r,S,,0,0,0,,a\rb\r\n", &used);
    // The CR in "Dia\rlogue" must not hide the kind of the line, and the one in "01.\r50" must not
    // cut the fraction: 1500 to 3000 leaves 1500.
    EXPECT_EQ(cue.bIgnore, 0);
    EXPECT_EQ(cue.lStart, 1500);
    EXPECT_EQ(cue.lDuration, 1500);
    EXPECT_STREQ(cue.szText, "ab");
}

// The event readers against their plain twins on the same lines, from a
// fresh state and below Format lines that move the fields: the lines files
// write, each way a line leaves the one-pass read (a CR in a field, a field
// that fills the token, a line that ends early, another kind), and random
// lines of event pieces.
void ExpectEventTwinsAgree(const std::string& text)
{
    using Reader = size_t (*)(char*, SParsedCue&);
    const Reader pairs[][2] = {{ReadAssEvent, ReadAssEventPlain}, {ReadShortEvent, ReadShortEventPlain}};
    // None yet, the usual fields, the Start after the Text, no Text named,
    // the Text first, the Text beyond the fields a usual line holds.
    const uint32_t states[] = {0,
                               1u | 1u << 8 | 2u << 16 | 9u << 24,
                               1u | 3u << 8 | 0u << 16 | 1u << 24,
                               1u | 0u << 8 | 1u << 16 | 0xFFu << 24,
                               1u | 1u << 8 | 2u << 16 | 0u << 24,
                               1u | 1u << 8 | 2u << 16 | 20u << 24};
    for (const auto& pair : pairs) {
        for (uint32_t state : states) {
            // The readers take mutable text, so each gets its own copy and its own room; a change
            // made by the first cannot reach the second.
            std::string a = text, b = text;
            std::vector<char> roomA(SParsedCue::kTextRoom, '#'), roomB(SParsedCue::kTextRoom, '#');
            SParsedCue fast, plain;
            fast.pszText = roomA.data();
            plain.pszText = roomB.data();
            fast.nReaderState = plain.nReaderState = state;
            // A start that no reader would produce by chance here. If a line has no readable
            // start, both must treat this value in the same way.
            fast.lStart = plain.lStart = 77;
            StdoutCapture capture;
            const size_t nFast = pair[0](&a[0], fast);
            // Taken between the two calls, so that the second Take returns only what the plain
            // twin printed.
            const std::string printedFast = capture.Take();
            const size_t nPlain = pair[1](&b[0], plain);
            ASSERT_EQ(nFast, nPlain) << text;
            ASSERT_EQ(printedFast, capture.Take()) << text;
            // The state is compared too, since a Format line changes it and the lines that follow
            // are read by it.
            ASSERT_TRUE(fast.bIgnore == plain.bIgnore && fast.lStart == plain.lStart &&
                        fast.lDuration == plain.lDuration && fast.bEndMended == plain.bEndMended &&
                        fast.nReaderState == plain.nReaderState)
                << text;
            ASSERT_EQ(fast.nTextLen, plain.nTextLen) << text;
            ASSERT_STREQ(fast.pszText, plain.pszText) << text;
        }
    }
}

TEST(CueParsers, EventReadersMatchTheirPlainTwins)
{
    const std::string texts[] = {
        "Dialogue: 0,0:00:01.00,0:00:02.43,Top,,0,0,0,,I Noel.\r\nDialogue: "
        "0,0:00:03.00,0:00:04.00,,,0,0,0,,B\r\n",
        "Dialogue: 0,12:34:56.78,12:34:57.00,Default,Bob,0,0,0,,a,b,c\n",
        "Dialogue: 0,0:00:02.00,0:00:01.00,Default,,0,0,0,,ends before it starts",
        "Dialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,",
        "Dialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,",
        "Dialogue: 0,0:00:01.00,0:00:02.00,S\r,,0,0,0,,a\r\n",
        "Dialogue: 0,0:00:01.\r00,0:00:02.00,S,,0,0,0,,a",
        "Dialogue: 0,0:00:01.00,0:00:02.00,S,,0\n,0,0,,a",
        "Dialogue: 0,0:00:01.00,0:00:02.00",
        "Dialogue: 0,0:00:01.00,0:00:02.00,\n",
        "Dialogue: 0, 0:00:01.00 ,x0:00:02.00,S,,0,0,0,,bad end",
        "Dialogue: 0,-0:00:01.00,0:00:02,S,,0,0,0,,negative",
        "Dialogue:",
        "Dialogue:\n",
        "Dialogue:0,0:00:01.00,0:00:02.00,S,,0,0,0,,no space",
        "Dialogue: 0,0:00:01.00,0:00:02.00," + std::string(1021, 's') + ",,0,0,0,,Text\r\n",
        "Dialogue: 0,0:00:01.00,0:00:02.00," + std::string(1022, 's') + ",,0,0,0,,Text\r\n",
        "Dialogue: 0,0:00:01.00,0:00:02.00," + std::string(1023, 's') + ",,0,0,0,,Text\r\n",
        "Dialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,," + std::string(1500, 't') + "\nnext",
        "Dia\rlogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,a",
        "dialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,a",
        "Comment: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,a",
        "Format: Layer, Start, End, Style, Text",
        "",
        // Commas and CRs on both sides of the sixteen-byte rounds.
        "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,a\r,b,c\r\n",
        "Dialogue: 0,0:00:01.00,0:00:02.00,ABCDEFGHIJKLMNOP,QRSTUVWXYZabcdefg,0,0,0\r,,x",
        "Dialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,x\r",
        "Dialogue: 0,0:00:01.00,0:00:02.00,a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,Text\r\n",
    };
    for (const std::string& text : texts) ExpectEventTwinsAgree(text);

    uint32_t seed = 31415;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    // The comma is listed three times, as lines need many of them to get as far as the text field.
    const char* const kPieces[] = {"Dialogue: ", "Dialogue:", "0", ",",  ",",  ",", "0:00:01.00", "1:02:03.5", "-",
                                   " ",          ":",         ".", "\r", "\n", "x", "Default",    "\\N"};
    for (int round = 0; round < 20000; ++round) {
        // Three lines in four start as events, so most rounds reach the fields; the others test
        // how a line of no known kind is left.
        std::string text = next() % 4 != 0 ? "Dialogue: " : "";
        for (unsigned n = next() % 20; n > 0; --n)
            text += kPieces[next() % (sizeof(kPieces) / sizeof(kPieces[0]))];
        ExpectEventTwinsAgree(text);
    }
}

TEST(RealFiles, LoadedCuesAreTheParsersCues)
{
    // The loader writes cue text straight into its list; the public parsers
    // read the same text into a record of their own. Long texts, dropped
    // lines and lines that fill the text in part must come out alike.
    std::string srt;
    std::string longLines;
    // 40 lines of 59 to 61 letters, so line ends fall at changing places and the text limit is
    // reached inside a line.
    for (int i = 0; i < 40; ++i) longLines += std::string(59 + i % 3, static_cast<char>('a' + i % 26)) + "\r\n";
    srt += "1\r\n00:00:01,000 --> 00:00:02,000\r\n" + longLines + "\r\n";
    srt += "2\r\n00:00:03,000 --> 00:00:04,000\r\n" + std::string(1500, 'y') + "\r\nshort\r\n\r\n";
    // A cue without text is followed by one whose line has no line end, so both an empty text and
    // the end of the file are covered.
    srt += "3\r\n00:00:05,000 --> 00:00:06,000\r\n\r\n4\r\n00:00:07,000 --> 00:00:08,000\r\nlast";
    std::string ass = "[Script Info]\r\n\r\n[Events]\r\n"
                      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";
    ass += "Dialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,," + std::string(1500, 'x') + "\r\n";
    ass += "Comment: 0,0:00:02.00,0:00:03.00,S,,0,0,0,," + std::string(900, 'c') + "\r\n";
    ass += "Dialogue: 0,0:00:03.00,0:00:04.00,S,,0,0,0,,after the comment\r\n";
    ass += "Dialogue: 0,0:00:05.00,0:00:06.00,S,,0,0,0,,last";

    struct {
        const char* name;
        const std::string& text;
        int (CDemuxBase::*parser)(char*, stSubTitle*, void*);
        // Where the loop below starts. For the script this is the Format line, because the section
        // lines above it are not events that the parser is meant to be given.
        size_t skip;
    } files[] = {{"same.srt", srt, &CDemuxBase::FormatSRT, 0},
                 {"same.ass", ass, &CDemuxBase::FormatASS, ass.find("Format:")}};
    for (const auto& f : files) {
        std::string expected;
        std::string copy = f.text;
        // Base and cue are kept for the whole file, so what the Format line sets is still there
        // for the event lines after it.
        CDemuxBase base;
        stSubTitle cue;
        memset(&cue, 0, sizeof(cue));
        StdoutCapture quiet;
        for (size_t pos = f.skip; pos < copy.size();) {
            while (pos < copy.size() && strchr(" \t\r\n", copy[pos]) != nullptr) ++pos;
            if (pos >= copy.size()) break;
            // The parser's count alone moves the position, so a wrong count would show as a lost
            // or an extra cue.
            pos += static_cast<size_t>((base.*f.parser)(&copy[pos], &cue, nullptr));
            if (cue.bIgnore != 0) continue;
            if (!expected.empty()) expected += " | ";
            expected += std::to_string(cue.lStart) + "+" + std::to_string(cue.lDuration) + " " + cue.szText;
        }
        // Drops what the parsers printed before Cues opens a capture of its own.
        quiet.Take();
        EXPECT_EQ(Cues(f.name, f.text), expected) << f.name;
        // Makes sure the comparison covered a cut text. Index 5 of the name is 's' for same.srt
        // and 'a' for same.ass, which picks the letter of that file's 1500-character line; 1023 of
        // them must have been kept.
        EXPECT_NE(expected.find(std::string(1023, f.name[5] == 's' ? 'y' : 'x')), std::string::npos) << f.name;
    }
}
