// Detection, the token reader, the cue parsers and the shared text routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BoundedCopy.h"
#include "DemuxBase.h"
#include "TestSupport.h"
#include "TimeScan.h"
#include "strconv.h"

using testsupport::StdoutCapture;

namespace {

int BufType(const std::string& text)
{
    CDemuxBase base;
    std::string copy = text;
    return base.DetectSubTitleBufType(&copy[0]);
}

stSubTitle Parse(int (CDemuxBase::*parser)(char*, stSubTitle*, void*), const std::string& text, int* used)
{
    CDemuxBase base;
    stSubTitle cue;
    memset(&cue, 0, sizeof(cue));
    std::string copy = text;
    *used = (base.*parser)(&copy[0], &cue, nullptr);
    return cue;
}

}  // namespace

TEST(Detection, TypeOfText)
{
    struct Case {
        const char* text;
        int type;
    } cases[] = {
        {"\xEF\xBB\xBF  \r\n[Script Info]\r\n", eJSTFileTypeASS},
        {"<SAMI>", eJSTFileTypeSMI},
        {"<sami>", eJSTFileTypeUnknown},
        {"1\r\n00:00:01,000 --> 00:00:04,000\r\nHi\r\n", eJSTFileTypeSRT},
        {"\n\n1\n00:00:01,000 --> 00:00:04,000\nHi\n", eJSTFileTypeSRT},
        {"00:00:05:Hello", eJSTFileTypeSUBT},
        {"000:00:05:Hello", eJSTFileTypeUnknown},
        {"", eJSTFileTypeUnknown},
        {" \t\r\n\v\f", eJSTFileTypeUnknown},
        {"This is a line of ordinary prose.\n", eJSTFileTypeUnknown},
        // Anything after the end time fails the SubRip test; "1", "00", "00"
        // then pass the h:mm:ss test.
        {"1\n00:00:01,000 --> 00:00:04,000 X1:10\nHi\n", eJSTFileTypeSUBT},
        {"\xFF\xFE", eJSTFileTypeUnknown},
    };
    for (const Case& c : cases) EXPECT_EQ(BufType(c.text), c.type) << c.text;
}

TEST(Detection, FileTypeOfPath)
{
    CDemuxBase base;
    EXPECT_EQ(base.DetectSubTitleFileType(nullptr), -1);
    wchar_t empty[] = L"";
    EXPECT_EQ(base.DetectSubTitleFileType(empty), -1);
    std::wstring missing = testsupport::Wide(testsupport::ScratchDir() + "/missing.srt");
    EXPECT_EQ(base.DetectSubTitleFileType(&missing[0]), -1);

    // A name with characters outside ASCII reaches the file system as UTF-8.
    std::string path = testsupport::WriteFile("caf\xC3\xA9 \xE5\xAD\x97.ass", "[Script Info]\r\nTitle: x\r\n");
    std::wstring wide = testsupport::Wide(path);
    StdoutCapture capture;
    EXPECT_EQ(base.DetectSubTitleFileType(&wide[0]), eJSTFileTypeASS);
    const std::string log = capture.Take();
    EXPECT_NE(log.find("CDemuxBase::DetectSubTitleFileType:charset="), std::string::npos) << log;
    EXPECT_NE(log.find("CDemuxBase::DetectSubTitleFileType:iconv:2000->"), std::string::npos) << log;
}

TEST(Detection, Utf16FileWithByteOrderMark)
{
    const std::string text = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n";
    std::string utf16 = "\xFF\xFE";
    for (char c : text) {
        utf16 += c;
        utf16 += '\0';
    }
    std::wstring wide = testsupport::Wide(testsupport::WriteFile("utf16.srt", utf16));
    CDemuxBase base;
    StdoutCapture capture;
    EXPECT_EQ(base.DetectSubTitleFileType(&wide[0]), eJSTFileTypeSRT);
}

TEST(TokenReader, Separators)
{
    CDemuxBase base;
    char out[1024];
    char text1[] = "ab,cd";
    int pos = 0;
    EXPECT_EQ(base.GetSplitValue(text1, pos, out, sizeof(out), ','), 2);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(base.GetSplitValue(text1, pos, out, sizeof(out), ','), 2);
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(base.GetSplitValue(text1, pos, out, sizeof(out), ','), 0);
    EXPECT_EQ(pos, 5);

    char text2[] = "a\r\nb";
    pos = 0;
    EXPECT_EQ(base.GetSplitValue(text2, pos, out, sizeof(out), ','), 1);
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(pos, 3);

    // A full token ends at once; the separator after it is the next token.
    char text3[] = "abc,d";
    pos = 0;
    EXPECT_EQ(base.GetSplitValue(text3, pos, out, 4, ','), 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(base.GetSplitValue(text3, pos, out, 4, ','), 0);
    EXPECT_EQ(pos, 4);

    pos = 0;
    EXPECT_EQ(base.GetSplitValue(nullptr, pos, out, 4, ','), -1);
}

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

TEST(CueParsers, AssEventLine)
{
    int used = 0;
    const std::string line = "Dialogue: 0,0:00:01.00,0:00:04.00,Default,,0,0,0,,Hello\\NWorld\r\n";
    stSubTitle cue = Parse(&CDemuxBase::FormatASS, line + "Dialogue: next", &used);
    EXPECT_EQ(used, static_cast<int>(line.size()));
    EXPECT_EQ(cue.lStart, 1000);
    EXPECT_EQ(cue.lDuration, 3000);
    EXPECT_STREQ(cue.szText, "Hello\\NWorld");
    EXPECT_EQ(cue.bIgnore, 0);

    // Single-precision times, the equal-times rule and negative durations.
    cue = Parse(&CDemuxBase::FormatASS, "Dialogue: 0,0:00:08.03,0:00:08.03,S,,0,0,0,,a, b\n", &used);
    EXPECT_EQ(cue.lStart, 8029);
    EXPECT_EQ(cue.lDuration, 100);
    EXPECT_STREQ(cue.szText, "a, b");
    cue = Parse(&CDemuxBase::FormatASS, "Dialogue: 0,0:00:05.00,0:00:01.23,S,,0,0,0,,x\n", &used);
    EXPECT_EQ(cue.lDuration, 1230 - 5000);

    StdoutCapture capture;
    cue = Parse(&CDemuxBase::FormatASS, "Comment: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,note\n", &used);
    EXPECT_EQ(cue.bIgnore, 1);
    cue = Parse(&CDemuxBase::FormatSubrip, "Format: x,0:00:01.00,0:00:03.00,y,text\n", &used);
    EXPECT_EQ(cue.bIgnore, 1);
    EXPECT_EQ(cue.lDuration, 2000);
    EXPECT_STREQ(cue.szText, "text");
    EXPECT_EQ(capture.Take(), "FormatASS:Ignore:Comment\r\nFormatSubrip:Ignore:Format\r\n");
}

TEST(CueParsers, SubRipBlock)
{
    int used = 0;
    const std::string block = "1\n00:00:01,000 --> 00:00:04,000\nLine1\nLine2\n\n";
    stSubTitle cue = Parse(&CDemuxBase::FormatSRT, block + "2\n00:00:05,000 --> 00:00:06,000\nB\n", &used);
    EXPECT_EQ(used, static_cast<int>(block.size()));
    EXPECT_EQ(cue.lStart, 1000);
    EXPECT_EQ(cue.lDuration, 3000);
    EXPECT_STREQ(cue.szText, "Line1\\NLine2");

    // Milliseconds are added as written; an end not after the start lasts 100 ms.
    cue = Parse(&CDemuxBase::FormatSRT, "7\r\n01:02:03,5 --> 01:02:03,5\r\nx\r\n\r\n", &used);
    EXPECT_EQ(cue.lStart, 3723005);
    EXPECT_EQ(cue.lDuration, 100);

    cue = Parse(&CDemuxBase::FormatSRT, "\n", &used);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(cue.lStart, 0);
    EXPECT_EQ(cue.lDuration, 100);
    EXPECT_STREQ(cue.szText, "");
}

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
    for (int i = 0; i < 40; ++i) text += std::string(60, static_cast<char>('a' + i % 26)) + "\n";
    text += "\n";
    int used = 0;
    stSubTitle cue = Parse(&CDemuxBase::FormatSRT, text, &used);
    EXPECT_EQ(used, static_cast<int>(text.size()));
    EXPECT_LE(strlen(cue.szText), 1023u);
    EXPECT_EQ(std::string(cue.szText).substr(0, 62), std::string(60, 'a') + "\\N");
}

TEST(CueParsers, TimedLine)
{
    int used = 0;
    stSubTitle cue = Parse(&CDemuxBase::FormatSUBT, "0:01:02:A|B\nnext", &used);
    EXPECT_EQ(used, 12);
    EXPECT_EQ(cue.lStart, 62000);
    EXPECT_EQ(cue.lDuration, 1000);
    EXPECT_STREQ(cue.szText, "A\\NB");
}

TEST(CueParsers, GarbageTimesStayDefined)
{
    // Huge and malformed fields must give some value, never undefined arithmetic.
    const char* lines[] = {
        "Dialogue: 0,99999999999:99:1e30,-99999999999:00:nan,S,,0,0,0,,x\n",
        "Dialogue: 0,2147483647:59:59.99,0:0:0,S,,0,0,0,,x\n",
    };
    int used = 0;
    for (const char* line : lines) Parse(&CDemuxBase::FormatASS, line, &used);
    Parse(&CDemuxBase::FormatSRT, "1\n2147483647:59:59,2147483647 --> -2147483648:0:0,-1\nx\n", &used);
    Parse(&CDemuxBase::FormatSUBT, "99999999999:99999999:9999999999:x\n", &used);
}

TEST(CueParsers, ConversionWithAHandle)
{
    CIconv conv;
    ASSERT_NE(conv.Open("UTF-8", "WINDOWS-1251"), -1);
    CDemuxBase base;
    stSubTitle cue;
    memset(&cue, 0, sizeof(cue));
    char line[] = "0:00:01:\xCF\xF0\xE8\xE2\xE5\xF2|\xEC\xE8\xF0\n";
    base.FormatSUBT(line, &cue, conv.Get());
    EXPECT_STREQ(cue.szText, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\\N\xD0\xBC\xD0\xB8\xD1\x80");

    CIconv ascii;
    ASSERT_NE(ascii.Open("ASCII", "UTF-8"), -1);
    char bad[] = "caf\xC3\xA9";
    strcpy(cue.szText, "kept");
    StdoutCapture capture;
    EXPECT_EQ(base.ConvertSubTitleEle(&cue, ascii.Get(), bad, strlen(bad)), eJSTErrIconv);
    EXPECT_STREQ(cue.szText, "kept");
    EXPECT_EQ(capture.Take().rfind("CDemuxBase::ConvertSubTitleEle2:iconv err:2,", 0), 0u);
}

TEST(TextRoutines, ReplaceStr)
{
    char text[1100] = "a|b|c";
    EXPECT_EQ(ReplaceStr(text, "|", "\\N"), 0);
    EXPECT_STREQ(text, "a\\Nb\\Nc");
    char empty[8] = "";
    EXPECT_EQ(ReplaceStr(empty, "a", "b"), -1);
    EXPECT_EQ(ReplaceStr(nullptr, "a", "b"), -1);
    EXPECT_EQ(ReplaceStr(text, nullptr, "b"), -1);

    // A result of 1030 characters keeps its first 1023.
    std::string grown(1020, 'x');
    grown += "|||||";
    char big[1100];
    strcpy(big, grown.c_str());
    EXPECT_EQ(ReplaceStr(big, "|", "\\N"), 0);
    EXPECT_EQ(strlen(big), 1023u);
    EXPECT_EQ(std::string(big).substr(1020), "\\N\\");
}

TEST(TextRoutines, BoundedCopyAndCharsetName)
{
    char out[1100];
    std::string whole(1024, 'a');
    EXPECT_EQ(CopyCueText(out, whole.c_str()), 1024u);
    std::string longer(1025, 'b');
    EXPECT_EQ(CopyCueText(out, longer.c_str()), 1023u);

    CDemuxBase base;
    char name[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";  // 40 characters
    base.SetTagCharset(name);
    EXPECT_EQ(std::string(base.m_szTagCharset), std::string(name).substr(0, 31));
}

TEST(TextRoutines, WideToUtf8)
{
    char out[kWidePathArea];
    struct Case {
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
        EXPECT_EQ(strlen(out), f.result == kPathDoesNotFit ? 0u : f.result);
    }
    EXPECT_EQ(WideToUtf8(nullptr, out), 0u);
}

TEST(CueParsers, OverLongEventTextKeepsTheNextLine)
{
    const std::string first = "Dialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,," + std::string(1500, 'x') + "\r\n";
    const std::string text = first + "Dialogue: 0,0:00:03.00,0:00:04.00,S,,0,0,0,,next\r\n";
    int used = 0;
    stSubTitle cue = Parse(&CDemuxBase::FormatASS, text, &used);
    EXPECT_EQ(used, static_cast<int>(first.size()));
    EXPECT_EQ(strlen(cue.szText), 1023u);
    cue = Parse(&CDemuxBase::FormatSUBT, "0:00:01:" + std::string(1500, 'y') + "\n0:00:02:b\n", &used);
    EXPECT_EQ(used, 8 + 1500 + 1);
}

TEST(CueParsers, LineOfSpacesEndsASubRipBlock)
{
    int used = 0;
    const std::string block = "1\n00:00:01,000 --> 00:00:02,000\nText\n \t\n";
    stSubTitle cue = Parse(&CDemuxBase::FormatSRT, block + "2\n00:00:03,000 --> 00:00:04,000\nB\n", &used);
    EXPECT_EQ(used, static_cast<int>(block.size()));
    EXPECT_STREQ(cue.szText, "Text");
    cue = Parse(&CDemuxBase::FormatSRT, "1\n00:00:01,000 --> 00:00:02,000\n  \nnext\n", &used);
    EXPECT_STREQ(cue.szText, "");
}

TEST(CueParsers, TimeScansAnswerAsSscanfDoes)
{
    const char* texts[] = {"00:00:01,000", "1:02:03,4", "123456789:59:59,999999999", "1234567890:00:00,0",
                           "00:00:04,000 X1:10", " 00:00:01,000", "00:0:01,000", "00:00:01.000", "-1:00:00,5",
                           "00:00", "", "0:00:08.03", "0:00:01.23", "10:59:59.99", "0:00:5", "0:00:5.", "0:00:.5",
                           "0:00:1e3", "0:00:01.00x", "+1:00:00.00", "0:00:nan", "99:99:99.999999"};
    for (const char* text : texts) {
        int h1 = 7, m1 = 7, s1 = 7, f1 = 7, h2 = 7, m2 = 7, s2 = 7, f2 = 7;
        ScanSubRipTime(text, h1, m1, s1, f1);
        sscanf(text, "%d:%02d:%02d,%d", &h2, &m2, &s2, &f2);
        EXPECT_TRUE(h1 == h2 && m1 == m2 && s1 == s2 && f1 == f2) << text;
        float x1 = 7, x2 = 7;
        h1 = m1 = h2 = m2 = 7;
        ScanEventTime(text, h1, m1, x1);
        sscanf(text, "%d:%02d:%f", &h2, &m2, &x2);
        EXPECT_TRUE(h1 == h2 && m1 == m2 && memcmp(&x1, &x2, sizeof(float)) == 0) << text;
    }
}
