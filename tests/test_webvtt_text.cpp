// WebVTT cue text in the form a browser shows whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TimeStamp.h"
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
        {"<font color=\"#ffff00\">yellow</font>", "<font color=\"#ffff00\">yellow</font>"},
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
        {"Tom &amp; Jerry, AT&T", "Tom &amp;amp; Jerry, AT&amp;T"},
        {"-->", "--&gt;"},
        {"one\n\ntwo", "one\ntwo"},
        {"\nleading", "leading"},
        {"one\r\n\r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"", ""},
        {"caf\xC3\xA9 <\xE2\x82\xAC>", "caf\xC3\xA9 &lt;\xE2\x82\xAC>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Safe(c.in), c.out) << c.in;
}

TEST(WebVttText, StaysWithinItsCapacity)
{
    const std::string text = "<<\xE2\x82\xAC-->\n\n<i>x</i>&";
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
        // Never half an entity or a character: always a prefix made of whole pieces.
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
        {360000000, ',', "100:00:00,000"},
        {0, '.', "00:00:00.000"},
        {-20, '.', "00:00:00.000"},
        {2147483647, ',', "596:31:23,647"},
    };
    for (const Case& c : cases) {
        char out[16];
        EXPECT_STREQ(FormatTimeStamp(out, sizeof(out), c.ms, c.sep), c.text);
    }
    char small[8];
    EXPECT_STREQ(FormatTimeStamp(small, sizeof(small), 3723004, ','), "01:02:0");
}
