// SAMI and WebVTT files: the cues each gives, what the loader says about
// them, and WebVTT written by us read back as the same cues.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JSubTitle.h"
#include "STDemux.h"
#include "TestSupport.h"
#include "TextFormatFixtures.h"
#include "WebVttAsSubRip.h"
#include "WebVttText.h"

using fixtures::Cue;
using testsupport::StdoutCapture;

namespace {

struct Opened {
    int result = 0;
    int type = 0;
    std::vector<Cue> cues;
    std::string log;
};

Opened Open(const std::string& path)
{
    Opened opened;
    std::wstring wide = testsupport::Wide(path);
    CJSubTitle subtitle;
    StdoutCapture capture;
    opened.result = subtitle.OpenSubTitleFile(&wide[0], -1);
    opened.log = capture.Take();
    opened.type = subtitle.m_DemuxCustom.m_eFileType;
    const CCueList& list = subtitle.m_DemuxCustom.m_listSubTitle;
    for (size_t i = 0; i < list.Size(); ++i)
        opened.cues.push_back({list.At(i)->lStart, list.At(i)->lDuration, list.At(i)->szText});
    return opened;
}

std::string Show(const std::vector<Cue>& cues)
{
    std::string s;
    for (const Cue& c : cues)
        s += std::to_string(c.start) + "+" + std::to_string(c.duration) + " [" + c.text + "]\n";
    return s;
}

void ExpectCues(const std::vector<fixtures::File>& files, int type, const char* countName)
{
    for (const fixtures::File& f : files) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.bytes.empty());
        const Opened opened = Open(testsupport::WriteFile(f.name, f.bytes));
        ASSERT_EQ(opened.result, 0) << opened.log;
        EXPECT_EQ(opened.type, type);
        EXPECT_EQ(Show(opened.cues), Show(f.cues));
        const std::string count = std::string("GetSubtitleByDirect:m_eFileType==") + countName + "(" +
                                  std::to_string(type) + "),SubTitle Count=" + std::to_string(f.cues.size()) +
                                  "\r\n";
        EXPECT_NE(opened.log.find(count), std::string::npos) << opened.log;
    }
}

int Convert(eSubTitleType type, const std::string& src, const std::string& dst)
{
    std::wstring wsrc = testsupport::Wide(src);
    std::wstring wdst = testsupport::Wide(dst);
    StdoutCapture quiet;
    return type == eSubTitleTypeVTT ? JSTMakeVTT(&wsrc[0], &wdst[0]) : JSTMakeSRT(&wsrc[0], &wdst[0]);
}

}  // namespace

TEST(Sami, FilesGiveTheCuesTheirSyncsShow)
{
    ExpectCues(fixtures::SamiFiles(), eJSTFileTypeSMI, "eJSTFileTypeSMI");
}

TEST(WebVtt, FilesGiveTheCuesOfTheirTimedBlocks)
{
    ExpectCues(fixtures::WebVttFiles(), eJSTFileTypeVTT, "eJSTFileTypeVTT");
}

// A text past the cue-text limit keeps its first 1023 bytes; the cue after
// it is whole.
TEST(NewTextFormats, LongTextIsCutAndTheNextCueKept)
{
    const std::string line(700, 'x');
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"long.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\n" + line + "\n" + line + "\n" + line +
                         "\n\n00:03.000 --> 00:04.000\nnext\n"},
        {"long.smi",
         "<SAMI><BODY><SYNC Start=1000><P>" + line + "<br>" + line + "<br>" + line +
             "<SYNC Start=2000><P>&nbsp;<SYNC Start=3000><P>next<SYNC Start=4000><P>&nbsp;</BODY></SAMI>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Opened opened = Open(testsupport::WriteFile(c.name, c.bytes));
        ASSERT_EQ(opened.cues.size(), 2u) << opened.log;
        EXPECT_EQ(opened.cues[0].text, (line + "\\N" + line + "\\N" + line).substr(0, kMaxCueText - 1));
        EXPECT_EQ(opened.cues[1].text, "next");
        EXPECT_EQ(opened.cues[1].start, 3000);
    }
}

// Our WebVTT of a WebVTT file reads back as the cues it was written from,
// and written again gives the same bytes.
TEST(WebVtt, OurOutputReadsBackAsTheSameCues)
{
    for (const fixtures::File& f : fixtures::WebVttFiles()) {
        SCOPED_TRACE(f.name);
        const std::string src = testsupport::WriteFile(f.name, f.bytes);
        const std::string once = testsupport::ScratchDir() + "/once.vtt";
        const std::string twice = testsupport::ScratchDir() + "/twice.vtt";
        ASSERT_EQ(Convert(eSubTitleTypeVTT, src, once), 0);
        const Opened read = Open(once);
        ASSERT_EQ(read.result, 0);
        EXPECT_EQ(Show(read.cues), Show(f.cues));
        ASSERT_EQ(Convert(eSubTitleTypeVTT, once, twice), 0);
        EXPECT_EQ(testsupport::ReadFile(twice), testsupport::ReadFile(once));
    }
}

// WebVTT's own markup passes the pass that makes text safe for WebVTT.
TEST(WebVtt, SafePassKeepsWebVttMarkup)
{
    for (const char* text : {"<c.yellow.bg>Tom</c> <v.loud Mary>Jerry</v> <v Bob>x", "<lang en-GB>a</lang>",
                             "<ruby>\xE6\xBC\xA2<rt>kan</rt></ruby>", "<00:02.000>now <01:00:02.000>later",
                             "<b>b</b> <i>i</i> <u>u</u> &amp; &lt;&gt;&nbsp;&lrm;"}) {
        std::string out(WebVttSafeCapacity(strlen(text)), '\0');
        out.resize(MakeWebVttSafe(text, &out[0], out.size()));
        EXPECT_EQ(out, text);
    }
    // Bold, italic and underline are written nested and closed by one rule,
    // which keeps no classes: they name styles of a STYLE block that a
    // converted file does not carry.
    const char kClassed[] = "<b.x>b</b> <i.y>i</i>";
    std::string out(WebVttSafeCapacity(strlen(kClassed)), '\0');
    out.resize(MakeWebVttSafe(kClassed, &out[0], out.size()));
    EXPECT_EQ(out, "<b>b</b> <i>i</i>");
}

TEST(WebVtt, SubRipTextLosesWebVttOnlyMarkup)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"<c.yellow>Tom</c> <v Bob>hi</v> <v.loud Mary>yo", "Tom hi yo"},
        {"<lang fr>oui</lang> <ruby>a<rt>b</rt></ruby>", "oui ab"},
        {"karaoke <00:01.500>now <1:02:03.004>later", "karaoke now later"},
        {"<b.x>bold</b> <i>it</i> <u.a.b>u</u>", "<b>bold</b> <i>it</i> <u>u</u>"},
        {"Tom &amp; Jerry &lt;3 &gt; a&nbsp;b", "Tom & Jerry <3 > a\xC2\xA0"
                                                "b"},
        // Decoded once: "&amp;lt;" is "&lt;" as text.
        {"&amp;lt; &amp;amp;", "&lt; &amp;"},
        // Not WebVTT's markup: kept as written.
        {"<font color=\"red\">r</font> a < b <c unclosed &eacute; AT&T", "<font color=\"red\">r</font> a < b <c "
                                                                         "unclosed &eacute; AT&T"},
        {"<cx>no</cx> <vx>", "<cx>no</cx> <vx>"},
        {"line one\n<c.x>line\ntwo</c>", "line one\nline\ntwo"},
        // A tag ends on its line.
        {"a <c\n.x>b", "a <c\n.x>b"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        text.resize(sc::WebVttAsSubRip(&text[0], text.size()));
        EXPECT_EQ(text, c.out) << c.in;
    }
}

// A SubRip file of a WebVTT source: the markup only WebVTT has is gone,
// SubRip's stays; a WebVTT file of it keeps everything.
TEST(WebVtt, ConversionsOfMarkup)
{
    const std::string src = testsupport::WriteFile(
        "markup.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\n<v Bob><i>Hi</i> &amp; <c.y>bye</c></v>\n");
    const std::string srt = testsupport::ScratchDir() + "/markup.srt";
    const std::string vtt = testsupport::ScratchDir() + "/markup.out.vtt";
    ASSERT_EQ(Convert(eSubTitleTypeSRT, src, srt), 0);
    ASSERT_EQ(Convert(eSubTitleTypeVTT, src, vtt), 0);
    EXPECT_EQ(testsupport::ReadFile(srt), "1\n00:00:01,000 --> 00:00:02,000\n<i>Hi</i> & bye");
    EXPECT_EQ(testsupport::ReadFile(vtt),
              "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n<v Bob><i>Hi</i> &amp; <c.y>bye</c></v>");
    // A SubRip source's text is never taken for WebVTT's.
    const std::string fromSrt =
        testsupport::WriteFile("markup.srt.in", "1\n00:00:01,000 --> 00:00:02,000\n<c.y>AT&amp;T</c>\n");
    ASSERT_EQ(Convert(eSubTitleTypeSRT, fromSrt, srt), 0);
    EXPECT_EQ(testsupport::ReadFile(srt), "1\n00:00:01,000 --> 00:00:02,000\n<c.y>AT&amp;T</c>");
}
