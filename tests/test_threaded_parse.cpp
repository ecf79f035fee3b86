// A long text is parsed in parts side by side: the cues, their file order
// and the lines printed are those of the text parsed whole, also where a
// part cannot begin where it was cut and the text is read whole after all.
// A text parsed whole keeps its cues' texts where their blocks were: they
// are those the parse that keeps them apart gives. A long file is read in
// pieces side by side as if in one read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CorpusManifest.h"
#include "FileHandles.h"
#include "JSubTitle.h"
#include "STDemux.h"
#include "TestSupport.h"
#include "TextFormat.h"
#include "TextParts.h"
#include "WholeFileRead.h"

using namespace sc;

namespace {

struct Loaded {
    int result;
    std::string cues;
    std::string log;
};

// A caller told of every block has the cues' texts kept apart from the text.
Loaded Load(const std::string& path, bool bTellBlocks = false)
{
    std::wstring wide = testsupport::Wide(path);
    JSTInitLib();
    testsupport::StdoutCapture capture;
    stJSTOpenOptions options;
    memset(&options, 0, sizeof(options));
    options.nSize = sizeof(options);
    options.pfnParseNote = [](const stJSTParseNote*, void*) {};
    const int slot = JSTOpenSubTitleFileEx(&wide[0], 0, bTellBlocks ? &options : nullptr);
    Loaded loaded{slot < 0 ? slot : 0, "", capture.Take()};
    // The converter's handle is an address, which differs from open to open.
    for (size_t at = loaded.log.find("iconv_open("); at != std::string::npos;
         at = loaded.log.find("iconv_open(", at + 1)) {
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
        if (ext == ".srt" || ext == ".SRT" || ext == ".ass" || ext == ".ssa" || ext == ".vtt" || ext == ".smi")
            out.push_back(path);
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

// Enough short cues that the parts' lists are joined side by side.
std::string ManyCuesSubRip()
{
    std::string text;
    for (int i = 0; i < 90000; ++i)
        text += std::to_string(i + 1) + "\n" + Stamp(i * 100, 2) + " --> " + Stamp(i * 100 + 90, 2) + "\nw\n\n";
    return text;
}

// Only blocks where a cut goes wrong: a cue without text, then a stray
// line that starts a block whose time line is the blank line after it.
std::string TrapSubRip()
{
    std::string text;
    for (int i = 0; i < 200; ++i) {
        const int ms = i * 2000;
        text += std::to_string(2 * i) + "\n" + Stamp(ms, 2) + " --> " + Stamp(ms + 500, 2) +
                "\n\nstray words\n\n" + std::to_string(2 * i + 1) + "\n" + Stamp(ms + 360001000, 3) + " --> " +
                Stamp(ms + 360001500, 3) + "\nread as text\n\n";
    }
    return text;
}

// Blocks whose ends hang on what follows their blank lines: a blank line
// right after the time line with text below it, text after a blank line,
// blank lines between a number line and its time line, time lines that
// cannot be read, fractions of two digits and none.
std::string BlankLineSubRip()
{
    std::string text;
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        const std::string times = Stamp(i * 1500, 2) + " --> " + Stamp(i * 1500 + 900, 2);
        switch (i % 6) {
        case 0: text += n + "\n" + times + "\n\ntext after a blank line\n\n"; break;
        case 1: text += n + "\n\n\n" + times + "\nbelow blank lines\n\n"; break;
        case 2: text += n + "\n" + times + "\nA\n\n" + n + " apples\n\n"; break;
        case 3: text += n + "\n00:0" + n + " --> 9\nnot read\n\n"; break;
        case 4: text += n + "\n" + times.substr(0, 11) + " --> " + times.substr(17, 8) + "\n \t\n\n"; break;
        default: text += "\n" + times + "\n" + n + "\n\n"; break;
        }
    }
    return text;
}

std::string VttStamp(int ms)
{
    char s[32];
    snprintf(s, sizeof(s), "%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return s;
}

// WebVTT blocks of every shape: with and without identifiers, CR LF and
// lone CR lines, NOTE blocks, indented lines after a blank line, timing
// lines that do not parse, a timing line inside a text, no blank line
// between two cues.
std::string AwkwardWebVtt()
{
    std::string text = "WEBVTT\nKind: captions\n\nSTYLE\n::cue { color: red }\n\n";
    for (int i = 0; i < 300; ++i) {
        const int ms = i * 1500;
        const std::string times = VttStamp(ms) + " --> " + VttStamp(ms + 900);
        switch (i % 7) {
        case 0: text += std::to_string(i) + "\n" + times + " align:start\nwith an identifier\n\n"; break;
        case 1: text += times + "\r\nline one\r\nline two\r\n\r\n"; break;
        case 2:
            text += "NOTE " + std::to_string(i) + "\n" + times + " in a note\n\n" + times + "\nafter a note\n\n";
            break;
        case 3: text += times + "\rlone CR\r\r"; break;
        case 4: text += "  " + times + "\nindented\n\n00:00:01.000 -> 00:00:02.000\nno cue\n\n"; break;
        case 5:
            text += times + "\nfirst\n" + VttStamp(ms + 1000) + " --> " + VttStamp(ms + 1400) + "\nsecond\n\n";
            break;
        default: text += "id " + std::to_string(i) + "\n" + times + "\n\n\n"; break;
        }
    }
    return text;
}

// Events in the order a Format line names; with bMidway, a second Format
// line halfway changes it, so that the parts after it would read their
// events otherwise than the whole parse.
std::string AssWithFormat(bool bMidway)
{
    std::string text = "[Script Info]\n\n[Events]\nFormat: Start, End, Text\n";
    for (int i = 0; i < 300; ++i) {
        const std::string start = "0:" + std::to_string(10 + i / 60) + ":" + std::to_string(10 + i % 50) + ".00";
        if (bMidway && i == 150)
            text += "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
        const std::string n = std::to_string(i);
        text += "Dialogue: " +
                (bMidway && i >= 150 ? "0," + start + ",0:59:00.00,S,,0,0,0,,line " + n
                                     : start + ",0:59:00.00,line, " + n) +
                "\n";
    }
    return text;
}

// SYNCs of every kind: blank ones, ones without a readable start, runs of
// one start, starts out of order, a SYNC tag inside a comment, two
// languages, tags in any case.
std::string AwkwardSami()
{
    std::string text = "<SAMI>\r\n<HEAD><STYLE><!-- P { x } --></STYLE></HEAD>\r\n<BODY>\r\n";
    for (int i = 0; i < 300; ++i) {
        const std::string start = std::to_string(i % 50 == 49 ? 1000 : 1000 + i * 700);
        switch (i % 6) {
        case 0: text += "<SYNC Start=" + start + "><P Class=KRCC>line " + std::to_string(i) + "<br>two\r\n"; break;
        case 1: text += "<sync start=\"" + start + "\"><p>&nbsp;</p></sync>\n"; break;
        case 2: text += "<SYNC Start=" + start + "><P>same<SYNC Start=" + start + "><P>start\r\n"; break;
        case 3: text += "<SYNC Start=x><P>no start<!-- <SYNC Start=5> -->\r\n"; break;
        case 4: text += "<Sync Start=" + start + " End=" + start + "9><P Class=KRCC>ko<P Class=ENCC>en\r"; break;
        default: text += "<SYNC Start=" + start + "><P><b>bold</b> &amp; <font color=red>red</font>\n"; break;
        }
    }
    return text + "</BODY>\r\n</SAMI>\r\n";
}

// Events and other lines in turn, so that the lines a parse prints for
// the lines it ignores come from every part.
std::string AssWithComments()
{
    std::string text = "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
                       "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    for (int i = 0; i < 300; ++i) {
        const std::string start = "0:" + std::to_string(10 + i / 60) + ":" + std::to_string(10 + i % 50) + ".00";
        if (i % 5 == 0)
            text += "Comment: 0," + start + "," + start + ",Default,,0,0,0,,note " + std::to_string(i) + "\n";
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
                                      testsupport::WriteFile("many.srt", ManyCuesSubRip()),
                                      testsupport::WriteFile("comments.ass", AssWithComments()),
                                      testsupport::WriteFile("blank_lines.srt", BlankLineSubRip()),
                                      testsupport::WriteFile("format.ass", AssWithFormat(false)),
                                      testsupport::WriteFile("format_midway.ass", AssWithFormat(true)),
                                      testsupport::WriteFile("awkward.vtt", AwkwardWebVtt()),
                                      testsupport::WriteFile("awkward.smi", AwkwardSami()),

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
    // WebVTT: a cue's first line right after a blank line.
    const std::string vtt = AwkwardWebVtt();
    const std::vector<size_t> vttStarts = FindPartStarts(vtt.c_str(), vtt.size(), kWebVttFormat, 8);
    EXPECT_EQ(vttStarts.size(), 8u);
    for (size_t k = 1; k < vttStarts.size(); ++k) {
        EXPECT_TRUE(vtt[vttStarts[k] - 1] == '\n' || vtt[vttStarts[k] - 1] == '\r');
        EXPECT_NE(vtt.substr(vttStarts[k], 4), "NOTE");
        EXPECT_NE(vtt[vttStarts[k]], ' ');
    }
    const std::string mpl2 = AwkwardMpl2();
    const std::vector<size_t> mpl2Starts = FindPartStarts(mpl2.c_str(), mpl2.size(), kMpl2Format, 6);
    EXPECT_EQ(mpl2Starts.size(), 6u);
    for (size_t start : mpl2Starts)
        EXPECT_TRUE(start == 0 || ((mpl2[start - 1] == '\n' || mpl2[start - 1] == '\r') && mpl2[start] == '['));
    EXPECT_EQ(FindPartStarts("1\n00:00:01,000 --> 00:00:02,000\nno blank line\n", 46, kSubRipFormat, 4),
              std::vector<size_t>{0});
    // A time line below a number line and blank lines is that number's: no
    // part starts at it, wherever the search for a start begins.
    const std::string gap = "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n\n\n00:00:03,000 --> 00:00:04,000\nB\n";
    const char* end = gap.c_str() + gap.size();
    for (size_t from = 0; from < gap.size(); ++from) {
        const char* start = kSubRipFormat.NextPartStart(gap.c_str() + from, end);
        EXPECT_TRUE(start == nullptr || start == gap.c_str() + gap.find("2\n")) << from;
    }
}

TEST(ThreadedParse, TextsKeptWhereTheyWereReadAreThoseKeptApart)
{
    // Texts longer than their blocks: lines joined with two-byte marks.
    std::string manyLines = "1\n00:00:01,000 --> 00:00:02,000\nfirst\n\n2\n00:00:03,000 --> 00:00:04,000\n";
    std::string joined;
    for (int i = 0; i < 60; ++i) {
        manyLines += "a\n";
        joined += i == 0 ? "a" : "\\Na";
    }
    manyLines += "\n3\n00:00:05,000 --> 00:00:06,000\nlast\n";
    std::string bars = "{10}{20}first\n{30}{40}{y:i}";
    for (int i = 0; i < 60; ++i) bars += "b|";
    bars += "\n{50}{60}last\n";
    const std::string srt = testsupport::WriteFile("many_lines.srt", manyLines);
    const Loaded many = Load(srt);
    EXPECT_EQ(many.cues, "0 1000 1000 first\n1 3000 1000 " + joined + "\n2 5000 1000 last\n");

    std::vector<std::string> files = {srt,
                                      testsupport::WriteFile("bars.sub", bars),
                                      testsupport::WriteFile("awkward.srt", AwkwardSubRip()),
                                      testsupport::WriteFile("trap.srt", TrapSubRip()),
                                      testsupport::WriteFile("blank_lines.srt", BlankLineSubRip()),
                                      testsupport::WriteFile("format_midway.ass", AssWithFormat(true)),
                                      testsupport::WriteFile("awkward.vtt", AwkwardWebVtt()),
                                      testsupport::WriteFile("awkward.smi", AwkwardSami()),
                                      testsupport::WriteFile("awkward.mpl", AwkwardMpl2())};
    for (const std::string& path : testsupport::FilesUnder(testsupport::FixturePath(""))) files.push_back(path);
    if (testsupport::CorpusPresent())
        for (const std::string& path : testsupport::FilesUnder(testsupport::CorpusPath("")))
            if (path.find(".tsv") == std::string::npos) files.push_back(path);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const Loaded inPlace = Load(file);
        const Loaded apart = Load(file, true);
        EXPECT_EQ(inPlace.result, apart.result);
        EXPECT_EQ(inPlace.cues, apart.cues);
        EXPECT_EQ(inPlace.log, apart.log);
    }
}

// A large file is read in pieces side by side, each scanned as it comes:
// the bytes and the scan are those of one read and one scan, characters
// across the pieces' ends, a broken one far in and a file shorter than its
// length was taken to be included.
TEST(ThreadedParse, FileReadInPiecesGivesTheBytesAndTheScanOfOneRead)
{
    std::string valid;
    for (int i = 0; valid.size() < (9u << 20); ++i)
        valid += "line " + std::to_string(i) + " \xc3\xa9t\xc3\xa9 \xe2\x82\xac\n";
    std::string broken = valid;
    broken[(3u << 20) + 5] = '\xff';
    const struct {
        const char* name;
        const std::string& bytes;
        size_t extra;  // bytes the caller expects beyond the file's end
    } cases[] = {{"valid", valid, 0}, {"broken", broken, 0}, {"shrunk", valid, 3u << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = testsupport::WriteFile("pieces.txt", c.bytes);
        CFile file(fopen(path.c_str(), "rb"));
        ASSERT_NE(file.Get(), nullptr);
        CLargeBuffer buf;
        CUtf8Scan scan;
        const size_t n = ReadWholeFile(file.Get(), c.bytes.size() + c.extra, buf, &scan);
        ASSERT_EQ(n, c.bytes.size());
        EXPECT_EQ(memcmp(buf.Get(), c.bytes.data(), n), 0);
        CUtf8Scan whole;
        whole.Scan(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(scan.Valid(), whole.Valid());
        EXPECT_EQ(scan.BeyondAscii(), whole.BeyondAscii());
    }
}
