// A long text is parsed in parts side by side: the cues, their file order
// and the lines printed are those of the text parsed whole, also where a
// part cannot begin where it was cut and the text is read whole after all.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "CorpusManifest.h"
#include "JSubTitle.h"
#include "STDemux.h"
#include "TestSupport.h"
#include "TextFormat.h"
#include "TextParts.h"

using namespace sc;

namespace {

struct Loaded {
    int result;
    std::string cues;
    std::string log;
};

Loaded Load(const std::string& path)
{
    std::wstring wide = testsupport::Wide(path);
    JSTInitLib();
    testsupport::StdoutCapture capture;
    const int slot = JSTOpenSubTitleFile(&wide[0], 0);
    Loaded loaded{slot < 0 ? slot : 0, "", capture.Take()};
    // The converter's handle is an address, which differs from open to open.
    for (size_t at = loaded.log.find("iconv_open("); at != std::string::npos; at = loaded.log.find("iconv_open(", at + 1)) {
        const size_t value = loaded.log.find("->", at) + 2;
        loaded.log.erase(value, loaded.log.find('\r', value) - value);
    }
    if (slot >= 0) {
        const CCueList& list = g_arSTObj[slot]->m_DemuxCustom.m_listSubTitle;
        for (size_t i = 0; i < list.Size(); ++i) {
            const stSubTitle* cue = list.At(i);
            loaded.cues += std::to_string(cue->nIndex) + " " + std::to_string(cue->lStart) + " " +
                           std::to_string(cue->lDuration) + " " + cue->szText + "\n";
        }
    }
    JSTCleanLib();
    return loaded;
}

// Every part length set here is undone when the test ends.
struct LeastPartBytesRestored {
    size_t saved = LeastPartBytes();
    ~LeastPartBytesRestored() { SetLeastPartBytes(saved); }
};

void AddTextFiles(const std::string& dir, std::vector<std::string>& out)
{
    for (const std::string& path : testsupport::FilesUnder(dir)) {
        const std::string ext = path.size() > 4 ? path.substr(path.size() - 4) : "";
        if (ext == ".srt" || ext == ".SRT" || ext == ".ass" || ext == ".ssa") out.push_back(path);
    }
}

std::string Stamp(int ms, int hoursWidth)
{
    char s[32];
    snprintf(s, sizeof(s), "%0*d:%02d:%02d,%03d", hoursWidth, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
             ms % 1000);
    return s;
}

// SubRip blocks of the shapes real files have, some of them where a cut
// would go wrong: after a cue without text, a stray line starts the next
// block, whose time line is then the blank line below it, so that the
// number line and the time line (past 99 hours) after it are text; CR LF;
// blank lines inside the text; blocks without their number line.
std::string AwkwardSubRip()
{
    std::string text;
    for (int i = 0; i < 300; ++i) {
        const int ms = i * 1500 + (i % 6 == 0 ? 360000000 : 0);
        const int width = ms >= 360000000 ? 3 : 2;
        const std::string times = Stamp(ms, width) + " --> " + Stamp(ms + 900, width);
        switch (i % 6) {
        case 0: text += "stray words\n\n" + std::to_string(i) + "\n" + times + "\nafter a stray line\n\n"; break;
        case 1: text += std::to_string(i) + "\r\n" + times + "\r\nline one\r\nline two\r\n\r\n"; break;
        case 2: text += std::to_string(i) + "\n" + times + "\nbefore\n\n\nafter a blank line\n\n"; break;
        case 3: text += times + "\nno number line\n\n"; break;
        case 4: text += std::to_string(i) + "\n" + times + "\n<i>plain</i> {\\b1}words{\\b0}\n\n"; break;
        default: text += std::to_string(i) + "\n" + times + "\n\n"; break;
        }
    }
    return text;
}

// Only blocks where a cut goes wrong: a cue without text, then a stray
// line that starts a block whose time line is the blank line after it.
std::string TrapSubRip()
{
    std::string text;
    for (int i = 0; i < 200; ++i) {
        const int ms = i * 2000;
        text += std::to_string(2 * i) + "\n" + Stamp(ms, 2) + " --> " + Stamp(ms + 500, 2) + "\n\nstray words\n\n" +
                std::to_string(2 * i + 1) + "\n" + Stamp(ms + 360001000, 3) + " --> " + Stamp(ms + 360001500, 3) +
                "\nread as text\n\n";
    }
    return text;
}

// Events and other lines in turn, so that the lines a parse prints for
// the lines it ignores come from every part.
std::string AssWithComments()
{
    std::string text = "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
                       "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    for (int i = 0; i < 300; ++i) {
        const std::string start = "0:" + std::to_string(10 + i / 60) + ":" + std::to_string(10 + i % 50) + ".00";
        if (i % 5 == 0) text += "Comment: 0," + start + "," + start + ",Default,,0,0,0,,note " + std::to_string(i) + "\n";
        if (i % 11 == 0) text += "\n   \n";
        text += "Dialogue: 0," + start + ",0:59:00.00,Default,,0,0,0,,line " + std::to_string(i) + "\\Nsecond\n";
    }
    return text;
}

// MPL2 lines with what lies between them: blank lines, lines that are no
// cue (one begins with "["), CR LF and bare CR, missing ends that a
// later part's start ends.
std::string AwkwardMpl2()
{
    std::string text;
    for (int i = 0; i < 400; ++i) {
        const std::string start = "[" + std::to_string(i * 15 + (i % 7 == 0 ? 9000 : 0)) + "]";
        switch (i % 5) {
        case 0: text += start + "[]until the next start|/second\n\n  \n"; break;
        case 1: text += start + "[" + std::to_string(i * 15 + 10) + "]crlf\r\n[note] no cue\r\n"; break;
        case 2: text += start + "[" + std::to_string(i * 15 + 10) + "]bare cr\r"; break;
        case 3: text += "stray words\n" + start + "[1]{y:b}ends before it starts\n"; break;
        default: text += start + "[" + std::to_string(i * 15 + 12) + "]plain\n"; break;
        }
    }
    return text;
}

}  // namespace

TEST(ThreadedParse, PartsGiveTheCuesAndLinesOfTheWholeText)
{
    LeastPartBytesRestored restored;
    SetLeastPartBytes(64);
    if (PartsFor(1000) < 2) GTEST_SKIP() << "one processor: texts are never read in parts";
    std::vector<std::string> files = {testsupport::WriteFile("awkward.srt", AwkwardSubRip()),
                                      testsupport::WriteFile("trap.srt", TrapSubRip()),
                                      testsupport::WriteFile("comments.ass", AssWithComments()),
                                      testsupport::WriteFile("awkward.mpl", AwkwardMpl2())};
    AddTextFiles(testsupport::FixturePath(""), files);
    if (testsupport::CorpusPresent()) AddTextFiles(testsupport::CorpusPath(""), files);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        SetLeastPartBytes(4u << 20);
        const Loaded whole = Load(file);
        for (size_t bytes : {64, 700, 5000}) {
            SetLeastPartBytes(bytes);
            const Loaded parts = Load(file);
            EXPECT_EQ(parts.result, whole.result) << "parts of " << bytes;
            EXPECT_EQ(parts.cues, whole.cues) << "parts of " << bytes;
            EXPECT_EQ(parts.log, whole.log) << "parts of " << bytes;
        }
    }
}

TEST(ThreadedParse, CutsFallWhereTheParseStartsACue)
{
    const std::string text = AwkwardSubRip();
    const std::vector<size_t> starts = FindPartStarts(text.c_str(), text.size(), kSubRipFormat, 8);
    ASSERT_EQ(starts.size(), 8u);
    for (size_t k = 1; k < starts.size(); ++k) {
        EXPECT_GT(starts[k], starts[k - 1]);
        // A number line right after a blank line.
        EXPECT_EQ(text.substr(starts[k] - 1, 1), "\n");
        EXPECT_TRUE(text[starts[k]] >= '0' && text[starts[k]] <= '9') << text.substr(starts[k], 20);
    }
    const std::string ass = AssWithComments();
    for (size_t start : FindPartStarts(ass.c_str(), ass.size(), kAssFormat, 5))
        EXPECT_TRUE(start == 0 || (ass[start - 1] == '\n' && ass[start] != ' ' && ass[start] != '\n'));
    const std::string mpl2 = AwkwardMpl2();
    const std::vector<size_t> mpl2Starts = FindPartStarts(mpl2.c_str(), mpl2.size(), kMpl2Format, 6);
    EXPECT_EQ(mpl2Starts.size(), 6u);
    for (size_t start : mpl2Starts)
        EXPECT_TRUE(start == 0 || ((mpl2[start - 1] == '\n' || mpl2[start - 1] == '\r') && mpl2[start] == '['));
    EXPECT_EQ(FindPartStarts("1\n00:00:01,000 --> 00:00:02,000\nno blank line\n", 46, kSubRipFormat, 4),
              std::vector<size_t>{0});
}
