// WebVTT cue text in the form a browser shows whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HtmlReferences.h"
#include "STDemux.h"
#include "TestSupport.h"
#include "SubtitleTime.h"
#include "TextStops.h"
#include "WebVttText.h"

namespace {

std::string Safe(const std::string& text)
{
    std::string out(WebVttSafeCapacity(text.size()), '\0');
    out.resize(MakeWebVttSafe(text.c_str(), &out[0], out.size()));
    return out;
}

}  // namespace

TEST(WebVttText, WritesWhatAParserWouldLoseSafely)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain text", "plain text"},
        {"<i>ours</i> and <b>bold</b> <u>u</u>", "<i>ours</i> and <b>bold</b> <u>u</u>"},
        // WebVTT has no <font>: the tag goes, its text stays.
        {"<font color=\"#ffff00\">yellow</font>", "yellow"},
        {"<FONT COLOR=\"#EE2244\">.:: \xC4\x90\xE1\xBB\x99ng Phim</Font>", ".:: \xC4\x90\xE1\xBB\x99ng Phim"},
        {"<c.yellow>x</c> <v Roger>hi</v> <lang en>a</lang> <ruby>b<rt>c</rt></ruby>",
         "<c.yellow>x</c> <v Roger>hi</v> <lang en>a</lang> <ruby>b<rt>c</rt></ruby>"},
        {"karaoke <00:00:01.500>now <01:02.003>", "karaoke <00:00:01.500>now <01:02.003>"},
        {"<1> <1:00.000> <00:00:01.50>", "&lt;1> &lt;1:00.000> &lt;00:00:01.50>"},
        {"a < b and c > d", "a &lt; b and c > d"},
        {"<3 you", "&lt;3 you"},
        {"<bold>x</bold>", "&lt;bold>x&lt;/bold>"},
        {"<i unclosed", "&lt;i unclosed"},
        {"<i\n>", "&lt;i\n>"},
        {"arrow --> here", "arrow --&gt; here"},
        {"<i.x --> y", "&lt;i.x --&gt; y"},
        {"Tom &amp; Jerry, AT&T", "Tom &amp; Jerry, AT&amp;T"},
        {"-->", "--&gt;"},
        {"one\n\ntwo", "one\ntwo"},
        {"\nleading", "leading"},
        {"one\r\n\r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"", ""},
        {"caf\xC3\xA9 <\xE2\x82\xAC>", "caf\xC3\xA9 &lt;\xE2\x82\xAC>"},
        // Character references HTML defines stay and read as their characters.
        {"&amp; &lt;3 &gt; &nbsp; &eacute; &AMP; &CounterClockwiseContourIntegral;",
         "&amp; &lt;3 &gt; &nbsp; &eacute; &AMP; &CounterClockwiseContourIntegral;"},
        {"&#233;&#xE9;&#XE9;&#0000065; &#0; &#x110000;", "&#233;&#xE9;&#XE9;&#0000065; &#0; &#x110000;"},
        // Any other "&" reads as itself.
        {"AT&T &; &#; &#x; &#12a; &#xG; &amp &Amp; &notaname; &&amp;",
         "AT&amp;T &amp;; &amp;#; &amp;#x; &amp;#12a; &amp;#xG; &amp;amp &amp;Amp; &amp;notaname; &amp;&amp;"},
        {"&CounterClockwiseContourIntegralX;", "&amp;CounterClockwiseContourIntegralX;"},
        // Tag names in any letter case are markup: WebVTT knows them in
        // small letters only. Other names stay text.
        {"<B>Bold</B> <I>it</I> <U>under</U>", "<b>Bold</b> <i>it</i> <u>under</u>"},
        {"<B><I>both</I></B>", "<b><i>both</i></b>"},
        {"<C.Yellow>x</C> <V Roger>hi</V> <Ruby>b<RT>c</RT></RUBY>",
         "<c.Yellow>x</c> <v Roger>hi</v> <ruby>b<rt>c</rt></ruby>"},
        {"<BR> <B class> <Bx> <S>s</S> <FONT>", "&lt;BR> <b> &lt;Bx> &lt;S>s&lt;/S> </b>"},
        // <b>, <i> and <u> are nested properly, closed at the end of the
        // text, and never written around nothing.
        {"<b><i>x</b>y</i>", "<b><i>x</i></b><i>y</i>"},
        {"<u>a</u></b></i> b", "<u>a</u> b"},
        {"<i>Unterminated", "<i>Unterminated</i>"},
        {"<i><i>x</i>y</i>z", "<i>xy</i>z"},
        {"<i></i>x<b>", "x"},
        {"<i>a\nb</i>", "<i>a\nb</i>"},
        {"<i>a\n</i>b", "<i>a</i>\nb"},
        {"<i>a\r\n\r\n<b>b</i>\r\n", "<i>a\r\n<b>b</b></i>\r\n"},
        {"<i>\nb</i>", "<i>b</i>"},
        // Control characters but the tab are not shown; a line of only
        // spaces is left out like an empty one.
        {"Hell\x10"
         "Boy\x01\tok\x1f",
         "HellBoy\tok"},
        {"one\n   \ntwo\n \t\x10\r\nthree", "one\ntwo\nthree"},
        {"  two spaces", "  two spaces"},
        // What is left out never joins an arrow again.
        {"-<font>-> a -\x01-> b --<i></i>> c", "--&gt; a --&gt; b --&gt; c"},
        {"-<b>-> d", "-<b>-> d</b>"},
        // A "<" inside what looks like a tag is text: no tag holds one.
        {"<c.x<b>y", "&lt;c.x<b>y</b>"},
        // Dashes that begin no arrow stay as they are, in plain lines too.
        {"- well-known\n-- so --\n-", "- well-known\n-- so --\n-"},
        {"a --->\n--", "a ---&gt;\n--"},
        {"x-\n->", "x-\n->"},
    };
    for (const Case& c : cases) EXPECT_EQ(Safe(c.in), c.out) << c.in;
}

// The walk that finds the bytes a text is written otherwise than as they
// are takes sixteen bytes at a time and the last sixteen over again: each
// stop, and each byte that looks like one, at every place of texts around
// those sizes.
TEST(WebVttText, StopSpanFindsWhatTheByteWalkFinds)
{
    const std::string stops("\0\n\r<-&\x01\x1b\x1f", 9);
    const std::string others("a \t>\x7f\x80\xc3\xff\x20", 9);
    for (size_t len = 0; len <= 40; ++len) {
        for (size_t at = 0; at <= len; ++at) {
            for (char c : stops + others) {
                std::string text(len, 'x');
                if (at < len) text[at] = c;
                const char* p = text.data();
                for (bool bWebVtt : {true, false}) {
                    for (size_t from = 0; from <= len && from < 3; ++from)
                        ASSERT_EQ(sc::TextStopSpan(p + from, p + len, bWebVtt),
                                  sc::TextStopSpanPlain(p + from, p + len, bWebVtt))
                            << len << " " << at << " " << int(c) << " " << bWebVtt;
                }
            }
        }
    }
}

// The usual walk copies plain lines whole and finds stops in groups; the
// plain walk goes byte by byte and line by line. Both write the same, for
// either output and in any room.
TEST(WebVttText, FastWalkWritesWhatThePlainWalkWrites)
{
    const std::vector<std::vector<std::string>> texts = {
        {"plain line\nand another one that is longer than sixteen bytes"},
        {"- a dash, well-known\n-- two --", "- another text"},
        {"well-known <i>x</i> &amp; y -\x01-> z", "a-b\n- <3"},
        {"<i>styled</i> and --> arrows -<font>-> joined", "\r\nafter\r\n\r\n"},
        {"  leading blanks\n\t\ttabs\x01ctl\n", "Tom &amp; Jerry & AT&T <3"},
        {"caf\xC3\xA9 \xE2\x82\xAC and more text to cut in a character, \xE2\x82\xAC\xE2\x82\xAC",
         "<b><i>x</b>y</i>"},
        {"", "x", "\n", "last\n"},
        {std::string("a\0b\nc", 5), "1\n00:00:01,000 --> 00:00:02,000"},
    };
    for (bool bWebVtt : {true, false}) {
        for (const std::vector<std::string>& parts : texts) {
            size_t whole = 0;
            for (const std::string& part : parts) whole += part.size();
            const size_t room = WebVttSafeCapacity(whole + parts.size());
            for (size_t cap = 0; cap <= room; ++cap) {
                std::vector<char> fast(cap + 1, '#'), plain(cap + 1, '#');
                CCueTextWriter a(fast.data(), cap, bWebVtt);
                CCueTextWriter b(plain.data(), cap, bWebVtt, CCueTextWriter::eWalk::ePlain);
                for (const std::string& part : parts) {
                    a.Add(part.data(), part.size());
                    b.Add(part.data(), part.size());
                }
                ASSERT_EQ(a.Length(), b.Length()) << parts[0] << " " << cap << " " << bWebVtt;
                EXPECT_EQ(fast, plain) << parts[0] << " " << cap << " " << bWebVtt;
            }
        }
    }
}

TEST(WebVttText, FilesOfASubRipSourceKeepItsReferencesAndMarkup)
{
    // The SubRip source of the text tracks (make_text_tracks.sh).
    std::wstring src = testsupport::Wide(testsupport::MediaPath("text_tracks.srt"));
    const std::string dir = testsupport::ScratchDir();
    std::wstring vtt = testsupport::Wide(dir + "/out.vtt");
    std::wstring srt = testsupport::Wide(dir + "/out.srt");
    ASSERT_EQ(JSTMakeVTT(&src[0], &vtt[0]), 0);
    ASSERT_EQ(JSTMakeSRT(&src[0], &srt[0]), 0);
    const std::string vttText = testsupport::ReadFile(dir + "/out.vtt");
    const std::string srtText = testsupport::ReadFile(dir + "/out.srt");
    EXPECT_NE(vttText.find("\n\n4\n00:00:13.000 --> 00:00:15.000\n"
                           "Tom &amp; Jerry &lt;3 AT&amp;T&nbsp;&#233;&#xE9;\n\n5\n"
                           "00:00:16.000 --> 00:00:18.000\n<b>Bold</b> <i>it</i> <u>under</u>"),
              std::string::npos)
        << vttText;
    // SubRip knows its capitals and has no references: its text stays as written.
    EXPECT_NE(srtText.find("\nTom &amp; Jerry &lt;3 AT&T&nbsp;&#233;&#xE9;\n\n5\n"
                           "00:00:16,000 --> 00:00:18,000\n<B>Bold</B> <I>it</I> <U>under</U>"),
              std::string::npos)
        << srtText;
}

TEST(HtmlReferences, TextAReaderShows)
{
    struct Case {
        const char* ref;
        const char* text;
    } cases[] = {
        {"&amp;", "&"},
        {"&nbsp;", "\xC2\xA0"},
        {"&NotNestedGreaterGreater;", "\xE2\xAA\xA2\xCC\xB8"},  // two code points
        {"&#233;", "\xC3\xA9"},
        {"&#xE9;", "\xC3\xA9"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        // What HTML puts in place of the code points it does not take.
        {"&#0;", "\xEF\xBF\xBD"},
        {"&#xD800;", "\xEF\xBF\xBD"},
        {"&#x110000;", "\xEF\xBF\xBD"},
        {"&#99999999999999999999;", "\xEF\xBF\xBD"},
        {"&#150;", "\xE2\x80\x93"},  // windows-1252 at 0x80 to 0x9F
        {"&#x81;", "\xC2\x81"},      // a byte windows-1252 leaves undefined
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HtmlReferenceLength(c.ref), strlen(c.ref)) << c.ref;
        EXPECT_EQ(DecodeHtmlReferences(c.ref), c.text) << c.ref;
        EXPECT_EQ(DecodeHtmlReferences(std::string("a") + c.ref + "b"), std::string("a") + c.text + "b");
    }
    // Only references are decoded.
    EXPECT_EQ(DecodeHtmlReferences("AT&T &amp &notaname; &lt&lt;"), "AT&T &amp &notaname; &lt<");
    // The reference ends at its ";": what follows is not part of it.
    EXPECT_EQ(HtmlReferenceLength("&lt;&gt;"), 4u);
    EXPECT_EQ(HtmlReferenceLength("&lt"), 0u);
    EXPECT_EQ(HtmlReferenceLength("lt;"), 0u);
}

TEST(WebVttText, StaysWithinItsCapacity)
{
    const std::string text = "<<\xE2\x82\xAC-->\n\n<i>x</i>&amp;<B>&";
    const std::string whole = Safe(text);
    for (size_t cap = 0; cap <= whole.size() + 2; ++cap) {
        char out[64];
        memset(out, '#', sizeof(out));
        const size_t n = MakeWebVttSafe(text.c_str(), out, cap);
        if (cap == 0) {
            EXPECT_EQ(out[0], '#');
            continue;
        }
        ASSERT_LT(n, cap);
        EXPECT_EQ(out[n], 0);
        EXPECT_EQ(out[cap], '#');
        // Never half an entity, a tag or a character: always a prefix made of
        // whole pieces.
        EXPECT_EQ(whole.compare(0, n, out, n), 0) << cap;
        const std::string got(out, n);
        EXPECT_TRUE(got.empty() || got.back() != '&');
    }
}

TEST(TimeStamps, FormatAndLimits)
{
    struct Case {
        long ms;
        char sep;
        const char* text;
    } cases[] = {
        {3723004, ',', "01:02:03,004"},
        {3723004, '.', "01:02:03.004"},
        {359999999, ',', "99:59:59,999"},
        {360000000, ',', "100:00:00,000"},
        {0, '.', "00:00:00.000"},
        {-20, '.', "00:00:00.000"},
        {2147483647, ',', "596:31:23,647"},
        {3599999999, '.', "999:59:59.999"},
        {3600000000, ',', "1000:00:00,000"},
        // The longest stamp there is.
        {9223372036854775807, ',', "2562047788015:12:55,807"},
    };
    for (const Case& c : cases) {
        char out[kTimeStampMax];
        EXPECT_EQ(std::string(out, PutTimeStamp(out, c.ms, c.sep)), c.text);
    }
}

TEST(TimeStamps, CueHeadersAreWholeOrCutAfterAWholePiece)
{
    struct Case {
        long number, start, end;
        char sep;
        const char* header;
    } cases[] = {
        {7, 3723004, 3725000, '.', "7\n01:02:03.004 --> 01:02:05.000\n"},
        // The end written is after the start written, by the shortest time.
        {1, -20, 0, ',', "1\n00:00:00,000 --> 00:00:00,100\n"},
        {2, 5000, 4000, '.', "2\n00:00:05.000 --> 00:00:05.100\n"},
        {3, 5000, 5000, '.', "3\n00:00:05.000 --> 00:00:05.100\n"},
        // The longest header of 32-bit values, which fits the usual area.
        {-2147483647 - 1, 4294967195, 4294967295, ',', "-2147483648\n1193:02:47,195 --> 1193:02:47,295\n"},
    };
    for (const Case& c : cases) {
        char out[kCueHeaderArea];
        EXPECT_EQ(FormatCueHeader(out, sizeof(out), c.number, c.start, c.end, c.sep), strlen(c.header));
        EXPECT_STREQ(out, c.header);
    }
    // Larger values than fit the area: the header keeps its whole pieces.
    const std::vector<std::string> pieces = {"9223372036854775807",     "\n", "100000000:00:00,000", " --> ",
                                             "2562047788015:12:55,807", "\n"};
    std::string whole;
    for (const std::string& piece : pieces) whole += piece;
    for (size_t cap = 1; cap <= whole.size() + 1; ++cap) {
        std::string expected;
        for (const std::string& piece : pieces) {
            if (expected.size() + piece.size() > cap - 1) break;
            expected += piece;
        }
        std::vector<char> out(cap + 1, '#');
        EXPECT_EQ(FormatCueHeader(out.data(), cap, 9223372036854775807, 360000000000000, 9223372036854775807, ','),
                  expected.size());
        EXPECT_STREQ(out.data(), expected.c_str()) << cap;
        EXPECT_EQ(out[cap], '#');
    }
}
