// MicroDVD ("{start}{end}text", frames) and MPL2 ("[start][end]text",
// tenths of a second) files as a host opens them: the type, the cues with
// their times and text, with every kind of line end, and the lines that
// are no cue. Times are FFmpeg's for the same files.
#include <gtest/gtest.h>

#include <string>

#include "JSubTitle.h"
#include "STDemux.h"
#include "TestSupport.h"

namespace {

using testsupport::StdoutCapture;

// What one open gave, as plain values that outlive the library's slot. A slot number is turned
// into 0, so result is either 0 or the negative error code, and cues stays empty when the open
// fails.
struct Opened {
    int result = 0;
    std::string cues;  // "nIndex start duration text\n" in list order
    std::string log;
};

// Takes a file through a whole library session: write it, init, open with the caller's rate, copy
// the cues out, clean up. The copying comes before JSTCleanLib because the cues are read straight
// from the slot's object.
Opened Open(const std::string& name, const std::string& text, double dCallerRate)
{
    const std::string path = testsupport::WriteFile(name, text);
    std::wstring wide = testsupport::Wide(path);
    stJSTOpenOptions options{};
    options.nSize = sizeof(options);
    options.dFrameRate = dCallerRate;
    Opened opened;
    JSTInitLib();
    {
        // The inner block ends this capture before the one around JSTCleanLib begins, and Take
        // comes right after the open, so the log holds the open's output alone.
        StdoutCapture capture;
        const int slot = JSTOpenSubTitleFileEx(&wide[0], 0, &options);
        opened.log = capture.Take();
        opened.result = slot < 0 ? slot : 0;
        if (slot >= 0) {
            const CCueList& list = g_arSTObj[slot]->m_DemuxCustom.m_listSubTitle;
            for (size_t i = 0; i < list.Size(); ++i) {
                const stSubTitle* cue = list.At(i);
                // nIndex comes first because list order is not file order: "{100}{}A" then
                // "{50}{75}B" at 25 frames a second lists B, index 1 at 2000 ms, before A, index 0
                // at 4000 ms.
                opened.cues += std::to_string(cue->nIndex) + " " + std::to_string(cue->lStart) + " " +
                               std::to_string(cue->lDuration) + " " + cue->szText + "\n";
            }
        }
    }
    StdoutCapture quiet;
    JSTCleanLib();
    return opened;
}

// Only line feeds already in text are replaced, so a case whose last line has none also tests a
// last line without an end.
std::string WithLineEnds(const std::string& text, const char* eol)
{
    std::string out;
    for (char c : text) out += c == '\n' ? std::string(eol) : std::string(1, c);
    return out;
}

// The detector takes a writable buffer, so the literal is copied first.
int TypeOf(const char* text)
{
    CDemuxBase base;
    std::string copy = text;
    return base.DetectSubTitleBufType(&copy[0]);
}

// One text and the cues it must give, in the format of Opened::cues. A dCallerRate of 0 means the
// caller names no rate.
struct Case {
    const char* what;
    std::string text;  // lines ended by "\n"; run with LF, CR LF and CR
    double dCallerRate;
    std::string cues;
};

// A time is frame * 1000 / rate, rounded. The length is rounded from the span and not taken as the
// difference of two rounded times: at 23.976, frame 25 is 1043 ms and frame 50 is 2085 ms, which
// differ by 1042, yet the 25 frames between them give 1043. A rate line takes no index, so the cue
// after it is 0. The cut at 1023 bytes falls after markup is added: "<i>" leaves room for 1020
// letters and none for the closing tag.
const Case kMicroDvd[] = {
    {"23.976 frames a second when nothing names a rate; a span is rounded whole", "{25}{50}A|B\n{75}{100}C\n", 0,
     "0 1043 1043 A\\NB\n1 3128 1043 C\n"},
    {"a first line names the rate and is no cue; later such a line is a cue", "{1}{1}25\n{25}{50}A\n{0}{0}5\n", 0,
     "1 0 0 5\n0 1000 1000 A\n"},
    {"{0}{0} names it too, with a decimal comma", "{0}{0}29,97\n{2997}{5994}A\n", 0, "0 100000 100000 A\n"},
    {"the caller's rate is for files that name none", "{25}{50}A\n", 25, "0 1000 1000 A\n"},
    {"the file's rate wins over the caller's", "{1}{1}50\n{25}{50}A\n", 25, "0 500 500 A\n"},
    {"a caller's rate that is no rate is none", "{25}{50}A\n", -25, "0 1043 1043 A\n"},
    {"a rate line that names no rate is a cue", "{1}{1}0\n{1}{1}x25\n", 25, "0 40 0 0\n1 40 0 x25\n"},
    // No end, or one before the start: until the next later start (the
    // last such cue 1000 ms); an end at the start is a cue of no time.
    {"ends that are missing, early or at the start", "{100}{}A\n{50}{75}B\n{200}{150}C\n{300}{300}D\n{400}{}E\n",
     25, "1 2000 1000 B\n0 4000 4000 A\n2 8000 4000 C\n3 12000 0 D\n4 16000 1000 E\n"},
    {"a missing end passes over cues of the same start", "{25}{}A\n{25}{50}B\n{75}{100}C\n", 25,
     "0 1000 2000 A\n1 1000 1000 B\n2 3000 1000 C\n"},
    {"frames before 0", "{-25}{0}before\n{0}{25}at zero\n", 25, "0 -1000 1000 before\n1 0 1000 at zero\n"},
    {"frames past the 32-bit range of milliseconds saturate",
     "{0}{99999999999999999999}long\n{99999999999}{}far\n", 25, "0 0 2147483647 long\n1 2147483647 1000 far\n"},
    {"spaces inside the braces", "{ 25 }{ 50 }A\n", 25, "0 1000 1000 A\n"},
    // {y:...} styles its line, {Y:...} the cue; other codes are no text.
    {"style codes",
     "{0}{25}{y:i}One|Two\n{25}{50}{Y:b,u}One|{y:i}Two\n{50}{75}{y:I,B}x|{c:$0000FF}{f:Arial}y {s:20}z\n", 25,
     "0 0 1000 <i>One</i>\\NTwo\n1 1000 1000 <b><u>One\\N<i>Two</i></u></b>\n2 2000 1000 <b><i>x</i></b>\\Ny z\n"},
    {"a style code anywhere styles the whole line; braces that are no code are text",
     "{0}{25}{laughs} and {y:i}mid\n{25}{50}{Y:i}{y:i}twice\n{50}{75}{P:1}{y:i}\n{75}{100}/not italic\n", 25,
     "0 0 1000 <i>{laughs} and mid</i>\n1 1000 1000 <i>twice</i>\n2 2000 1000 \n3 3000 1000 /not italic\n"},
    {"lines that are no cue",
     "{0}{25}first\ngarbage\n{abc}{25}x\n{10}text\n{30}{40\n\n   \n{ }{25}x\n{50}{75}last", 25,
     "0 0 1000 first\n1 2000 1000 last\n"},
    {"a text longer than a cue keeps its first 1023 bytes", "{0}{25}" + std::string(1100, 'a') + "|b\n", 25,
     "0 0 1000 " + std::string(1023, 'a') + "\n"},
    {"markup counts toward the limit", "{0}{25}{y:i}" + std::string(1022, 'a') + "\n", 25,
     "0 0 1000 <i>" + std::string(1020, 'a') + "\n"},
};

// A unit is 100 ms whatever rate the caller gives, so [10][20] is 1000 ms long even with 25. A
// missing end works as in MicroDVD: C starts at 3000 and runs to the next later start, 5000,
// although D comes after it in the file and starts earlier.
const Case kMpl2[] = {
    {"tenths of a second; ends missing, early or at the start",
     "[10][25]A|B\n[30][]C\n[25][40]/D|E\n[50][45]F\n[60][60]G\n[70][]H\n", 0,
     "0 1000 1500 A\\NB\n2 2500 1500 <i>D</i>\\NE\n1 3000 2000 C\n3 5000 1000 F\n4 6000 0 G\n5 7000 1000 H\n"},
    {"a \"/\" begins an italic line, after leading codes too; MicroDVD codes",
     "[0][10]{c:$00008B}{y:b}/x|/y|a/b\n", 0, "0 0 1000 <b><i>x</i></b>\\N<i>y</i>\\Na/b\n"},
    {"lines that are no cue", "[0][10]ok\n[x][10]no\n[5]no\n{5}{10}no\n[20][30]ok2", 0,
     "0 0 1000 ok\n1 2000 1000 ok2\n"},
    {"no frame rate applies", "[10][20]A\n", 25, "0 1000 1000 A\n"},
};

// Runs each case three times, since the kind of line end must change neither the cues nor their
// times. A mismatch does not stop the loop, and the trace names the case and line end that failed.
void ExpectCases(const Case* cases, size_t n, const char* ext)
{
    for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        for (const char* eol : {"\n", "\r\n", "\r"}) {
            // For "\r" alone, eol[1] is the string's terminator, so the test of the second
            // character stays in bounds.
            SCOPED_TRACE(std::string(c.what) + (eol[0] == '\n' ? " (LF)" : eol[1] == '\n' ? " (CR LF)" : " (CR)"));
            const Opened opened = Open(std::string("case") + ext, WithLineEnds(c.text, eol), c.dCallerRate);
            EXPECT_EQ(opened.result, 0) << opened.log;
            EXPECT_EQ(opened.cues, c.cues);
        }
    }
}

}  // namespace

// Asks the detector about a buffer alone, with no file name to help. The second pair may be empty
// but must be closed and hold no letters, while the first needs a number, which may be negative.
TEST(BracketLines, TypeOfText)
{
    struct {
        const char* text;
        int type;
    } cases[] = {
        {"{1}{25}Hello\n", eJSTFileTypeMicroDVD},
        {"\xEF\xBB\xBF\r\n  {1}{}Hello\n", eJSTFileTypeMicroDVD},
        {"{-164}{-68}x", eJSTFileTypeMicroDVD},
        {"{1}{1}23.976\n", eJSTFileTypeMicroDVD},
        {"{a}{25}x\n", eJSTFileTypeUnknown},
        {"{1}x\n", eJSTFileTypeUnknown},
        {"{1}{25", eJSTFileTypeUnknown},
        {"[10][25]Hi\n", eJSTFileTypeMPL2},
        {"[10][]Hi\n", eJSTFileTypeMPL2},
        {"[1]Hi\n", eJSTFileTypeUnknown},
        {"[1][x]Hi\n", eJSTFileTypeUnknown},
        // Probes that come first keep their files.
        {"[Script Info]\n", eJSTFileTypeASS},
        {"1\n00:00:01,000 --> 00:00:02,000\n{1}{2}x\n", eJSTFileTypeSRT},
    };
    for (const auto& c : cases) EXPECT_EQ(TypeOf(c.text), c.type) << c.text;
}

TEST(BracketLines, MicroDvdCues) { ExpectCases(kMicroDvd, std::size(kMicroDvd), ".sub"); }

TEST(BracketLines, Mpl2Cues) { ExpectCases(kMpl2, std::size(kMpl2), ".txt"); }

// The type shows in two places: the title in the info reply and the count line logged by an open.
// The first file has three lines but a count of 2, because its rate line is no cue.
TEST(BracketLines, RepliesAndLogLinesNameTheTypes)
{
    struct {
        const char* name;
        const char* text;
        const char* title;
        const char* count;
    } cases[] = {
        {"reply.sub", "{1}{1}25\n{25}{50}A\n{75}{}B\n", "SUB Subtitles",
         "GetSubtitleByDirect:m_eFileType==eJSTFileTypeMicroDVD(6),SubTitle Count=2\r\n"},
        {"reply.mpl", "[10][20]A\n", "MPL2 Subtitles",
         "GetSubtitleByDirect:m_eFileType==eJSTFileTypeMPL2(7),SubTitle Count=1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring wide = testsupport::Wide(testsupport::WriteFile(c.name, c.text));
        char reply[256] = {0};
        {
            // This capture has to end before Open below starts its own.
            StdoutCapture quiet;
            EXPECT_EQ(JSTGetSubTitleInfo(&wide[0], reply, sizeof(reply)), 0);
        }
        // The whole reply is compared, so the two types may differ in the title and nowhere else.
        EXPECT_EQ(std::string(reply),
                  std::string("{\"errCode\":0,\"subtitle\":[{\"index\":3,\"language\":\"\",\"title\":\"") +
                      c.title + "\",\"text\"=1}]}");
        // The count is looked for in the log of a separate full open, as the output of the info
        // call was dropped.
        EXPECT_NE(Open(c.name, c.text, 0).log.find(c.count), std::string::npos);
    }
}
