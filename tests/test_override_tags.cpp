// Override-tag conversion: markup around exactly the text its tags style,
// line-break marks, and the capacity bound for every size of destination.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "OverrideTags.h"
#include "jdef.h"

namespace {

// Converts into a buffer of cap bytes followed by guard bytes and checks
// that nothing past cap was touched and that the output is terminated
// within cap. The buffer starts out full of non-zero bytes, as the file
// writer's reused buffer may.
std::string Convert(const std::string& src, int cap)
{
    const unsigned char kGuard = 0xA5;
    const size_t nGuard = 64;
    const size_t nCap = cap > 0 ? static_cast<size_t>(cap) : 0;
    std::vector<unsigned char> buf(nCap + nGuard, kGuard);
    char* dst = reinterpret_cast<char*>(buf.data());

    char* ret = ConvertOverrideTags(src.c_str(), dst, cap);
    EXPECT_EQ(ret, dst);
    for (size_t i = nCap; i < buf.size(); ++i) {
        if (buf[i] != kGuard) {
            ADD_FAILURE() << "byte " << i << " written past cap " << cap;
            break;
        }
    }
    if (nCap == 0) return std::string();
    const void* pEnd = memchr(dst, 0, nCap);
    if (pEnd == nullptr) {
        ADD_FAILURE() << "output not terminated within cap " << cap;
        return std::string();
    }
    return std::string(dst, static_cast<const char*>(pEnd) - dst);
}

bool IsValidUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// The text of a converted cue without its markup, and whether the markup
// is properly nested, closed at the end and never around nothing.
struct Reading {
    std::string text;
    bool bWellFormed = true;
};

Reading Read(const std::string& out)
{
    Reading r;
    std::string open;  // the styles open, outermost first
    bool bEmptyTag = false;
    for (size_t i = 0; i < out.size();) {
        const bool bClose = out.compare(i, 2, "</") == 0;
        const size_t nameAt = i + (bClose ? 2 : 1);
        if (out[i] == '<' && nameAt + 1 < out.size() && strchr("biu", out[nameAt]) != nullptr &&
            out[nameAt + 1] == '>') {
            const char style = out[nameAt];
            if (bClose) {
                if (open.empty() || open.back() != style || bEmptyTag) r.bWellFormed = false;
                if (!open.empty()) open.pop_back();
            } else {
                if (open.find(style) != std::string::npos) r.bWellFormed = false;
                open += style;
                bEmptyTag = true;
            }
            i = nameAt + 2;
            continue;
        }
        bEmptyTag = false;
        r.text += out[i++];
    }
    if (!open.empty()) r.bWellFormed = false;
    return r;
}

struct Case {
    const char* pszSrc;
    const char* pszExpected;
};

TEST(OverrideTags, MarkupCoversExactlyTheTextItsTagsStyle)
{
    const Case cases[] = {
        {"{\\b1}Bold{\\b0} text\\Nline two", "<b>Bold</b> text\nline two"},
        {"{\\i1}Wingardium leviosa{\\i0}.", "<i>Wingardium leviosa</i>."},
        {"{\\i1}whole line{\\i0}", "<i>whole line</i>"},
        {"{\\i1}whole line", "<i>whole line</i>"},
        {"A{\\i1}B{\\i0}C", "A<i>B</i>C"},
        {"{\\i1\\b1}x{\\b0\\i0}", "<i><b>x</b></i>"},
        // Opened in the order they were switched on; a style switched off
        // under another closes both, and the other opens again.
        {"{\\u1}{\\i1}U", "<u><i>U</i></u>"},
        {"{\\b1}a{\\i1}b{\\b0}c{\\i0}d", "<b>a<i>b</i></b><i>c</i>d"},
        // Only \b, \i, \u and \r switch anything.
        {"{\\an8}Top", "Top"},
        {"{\\an8\\bord2\\blur3\\be1}Sign", "Sign"},
        {"{\\iclip(0,0,10,10)\\fnArial\\u0}x", "x"},
        {"{\\s1}strike", "strike"},
        // Weights: 700 and more is bold; a tag without a value goes back to
        // the style, as does \r with or without a style's name.
        {"{\\b700}w{\\b400}n{\\b1}o{\\b}p{\\b900}q{\\b0}", "<b>w</b>n<b>o</b>p<b>q</b>"},
        {"{\\b1\\i1\\u1}a{\\r}b{\\i1}c{\\rAlt}d", "<b><i><u>a</u></i></b>b<i>c</i>d"},
        {"{\\i 1}spaced{\\i}", "<i>spaced</i>"},
        // Tags inside an animation are not switches of their own.
        {"{\\t(0,500,\\b1)}x", "x"},
        // Never a tag around nothing.
        {"{\\i1}{\\i0}x{\\b1}", "x"},
        {"{\\i1}", ""},
        // Markup that ends at a line feed closes before it; markup that
        // begins there opens after it.
        {"{\\i1}a{\\i0}\\Nb", "<i>a</i>\nb"},
        {"{\\i1}a\\N{\\i0}b", "<i>a</i>\nb"},
        {"{\\i1}a\\N\\N", "<i>a</i>\n\n"},
        {"a{\\i1}\\Nb", "a\n<i>b</i>"},
        {"{\\i1}a\\Nb", "<i>a\nb</i>"},
        {"plain\\Ntext", "plain\ntext"},
        {"plain\\ntext", "plain\ntext"},
        {"a\\Nb\\nc\\N\\N", "a\nb\nc\n\n"},
        // An unclosed block is no block: only its "{\" is dropped.
        {"abc{\\b1 xyz", "abcb1 xyz"},
        {"{\\i1}a{\\b1 b", "<i>ab1 b</i>"},
        {"{comment}text", "{comment}text"},
        {"", ""},
        {"\\h", "\\h"},
        {"x\\hy", "x\\hy"},
        // A mark split by removed blocks is joined again.
        {"a\\{\\an8}N{\\an8}b", "a\nb"},
        {"a\\{\\an8}{\\i0}Nb", "a\nb"},
        {"a\\{\\i1}{\\an8}Nb", "a\\<i>Nb</i>"},
        {"a\\{\\i1}x", "a\\<i>x</i>"},
        {"{\\i1}a\\{\\i0}", "<i>a\\</i>"},
        {"{\\i1}\\{\\i0}n", "<i>\\</i>n"},
        {"\\{\\b1}{\\b}N", "\n"},
        {"\\{\\b1}N{\\b0}", "\\<b>N</b>"},
        {"gr\xC3\xBC\xC3\x9F {\\i1}\xE4\xB8\xAD\\N\xF0\x9F\x98\x80",
         "gr\xC3\xBC\xC3\x9F <i>\xE4\xB8\xAD\n\xF0\x9F\x98\x80</i>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszSrc);
        EXPECT_EQ(Convert(c.pszSrc, 1024), c.pszExpected);
    }
}

// A long text that reaches past the cue-text limit, with every kind of
// piece: plain text between blocks, a mark split by a block, all three
// styles switched on and off, characters of two, three and four bytes and
// both marks.
std::string LongSource()
{
    std::string s = "Start \xC3\xA9{\\an8}\xC3\xBC\\{\\an8}N\xE4\xB8\xAD\\N{\\b1\\i1}mid{\\u1}";
    for (int i = 0; i < 60; ++i)
        s += std::string("t\xF0\x9D\x84\x9E x\\Ny\xC3\xA9{\\i") + (i % 2 ? "1" : "0") + "}\xE6\x96\x87\\nz ";
    return s;
}

// Short enough to keep all of it within the limit.
std::string ShortSource()
{
    return "A\xC3\xA9\\{\\b1}N\xE4\xB8\xAD{\\i1\\u1}\xF0\x9F\x98\x80 one\\Ntwo{\\u0}\\n\xC3\xA9";
}

TEST(OverrideTags, EveryCapacityCutsInTheTextAndClosesTheMarkup)
{
    const int nMaxCap = 1300;
    for (const std::string& src : {ShortSource(), LongSource()}) {
        const std::string full = Convert(src, nMaxCap);
        ASSERT_TRUE(IsValidUtf8(full));
        const Reading whole = Read(full);
        EXPECT_TRUE(whole.bWellFormed) << full;
        // Nothing is kept beyond one cue text, however large the capacity.
        EXPECT_LE(full.size(), 1024u);
        EXPECT_EQ(Convert(src, 1026), full);

        for (int cap = 0; cap <= nMaxCap; ++cap) {
            SCOPED_TRACE("cap " + std::to_string(cap));
            const std::string out = Convert(src, cap);
            if (cap <= 1) {
                EXPECT_EQ(out, "");
                continue;
            }
            EXPECT_TRUE(IsValidUtf8(out));
            EXPECT_LE(out.size(), static_cast<size_t>(cap - 1));
            // The cut falls in the text a viewer reads, never in a mark, and
            // what is open there is closed.
            const Reading part = Read(out);
            EXPECT_TRUE(part.bWellFormed) << out;
            EXPECT_EQ(whole.text.compare(0, part.text.size(), part.text), 0) << "not a prefix: " << out;
            // It gives up no more room than a character and the markup
            // around the cut take.
            EXPECT_GE(out.size() + 3 + 3 * 7, std::min(full.size(), static_cast<size_t>(cap - 1)));
        }
    }
}

TEST(OverrideTags, TheWholeTextIsConvertedBeforeItIsCut)
{
    // Tags count wherever they stand, after any number of blocks.
    std::string flood = "{\\i1}";
    for (int i = 0; i < 20000; ++i) flood += "{\\an8\\pos(10,20)\\fs20}";
    flood += "{\\u1}end";
    EXPECT_EQ(Convert(flood, 1024), "<i><u>end</u></i>");

    // A long styled text is cut in its text and keeps its closing tag.
    EXPECT_EQ(Convert("{\\b1}" + std::string(1100, 'a'), 1024), "<b>" + std::string(1016, 'a') + "</b>");

    // A karaoke line whose stored text the record's limit cut inside a
    // block: the block cut in half is dropped whole, no override code shows.
    std::string karaoke = "{\\k20}aah {\\k30}inori no ki{\\b1}r{\\alpha&HFF&\\3c&000000&\\t(1931,2074,";
    karaoke += std::string(1023 - karaoke.size(), '0');
    EXPECT_EQ(Convert(karaoke, 1024), "aah inori no ki<b>r</b>");
    // A shorter text was not cut: only the "{\" of its unclosed block goes.
    const std::string shorter = karaoke.substr(0, 1000);
    const size_t cutBlock = shorter.rfind("{\\") + 2;
    EXPECT_EQ(Convert(shorter, 1024), "aah inori no ki<b>r" + shorter.substr(cutBlock) + "</b>");
}

TEST(OverrideTags, LineBreakMarksAreTheSameWithBlocksAndInPlace)
{
    const Case cases[] = {
        {"a\\Nb\\nc", "a\nb\nc"}, {"\\\\N", "\\\n"},  {"\\\\", "\\\\"},  {"end\\", "end\\"},    {"\\", "\\"},
        {"\\Nn", "\nn"},          {"\\n\\N", "\n\n"}, {"\\N\\", "\n\\"}, {"x\\h\\N", "x\\h\n"}, {"", ""},
    };
    std::vector<std::pair<std::string, std::string>> all;
    for (const Case& c : cases) all.emplace_back(c.pszSrc, c.pszExpected);
    // At the length limit a mark is replaced whole, or dropped whole past it.
    all.emplace_back(std::string(1022, 'a') + "\\N", std::string(1022, 'a') + "\n");
    all.emplace_back(std::string(1023, 'a') + "\\N", std::string(1023, 'a'));
    for (const auto& c : all) {
        SCOPED_TRACE(c.first.substr(0, 40));
        EXPECT_EQ(Convert(c.first, 1024), c.second);
        // A block that adds no markup leaves the text as it is.
        EXPECT_EQ(Convert("{\\an8}" + c.first, 1024), c.second);
        // The text may be converted in its own buffer.
        for (const std::string& src : {c.first, "{\\an8}" + c.first}) {
            std::vector<char> buf(src.begin(), src.end());
            buf.resize(1100, 0);
            EXPECT_EQ(ConvertOverrideTagsLength(buf.data(), buf.data(), 1024), c.second.size());
            EXPECT_EQ(std::string(buf.data()), c.second);
        }
    }
}

TEST(OverrideTags, DegenerateArguments)
{
    {
        char c = 'q';
        EXPECT_EQ(ConvertOverrideTags("x", &c, -5), &c);
        EXPECT_EQ(c, 'q');
        EXPECT_EQ(ConvertOverrideTags("x", nullptr, 1024), nullptr);
        char buf[8] = "garbage";
        ConvertOverrideTags(nullptr, buf, sizeof(buf));
        EXPECT_STREQ(buf, "");
    }
}

}  // namespace

// The file writer writes a cue text with no "{" and no backslash from where
// it lies, without converting it: the conversion gives such a text back as
// it is up to one byte short of a cue text, and cuts a longer one.
TEST(OverrideTags, TextWithoutBlocksOrBackslashesComesBackAsItIs)
{
    const std::string texts[] = {"",
                                 "Plain words.",
                                 "Une crudité, des crêpes ?\nNon.",
                                 "<i>Styled</i> - a dash --> an arrow & more",
                                 "Tab\there\r\nand \x01 control",
                                 "Closing } alone",
                                 std::string(kMaxCueText - 1, 'a')};
    std::vector<char> out(kMaxCueText);
    for (const std::string& text : texts) {
        EXPECT_EQ(ConvertOverrideTagsLength(text.c_str(), out.data(), static_cast<int>(kMaxCueText)), text.size());
        EXPECT_EQ(std::string(out.data()), text);
    }
    const std::string longer(kMaxCueText, 'a');
    EXPECT_LT(ConvertOverrideTagsLength(longer.c_str(), out.data(), static_cast<int>(kMaxCueText)), longer.size());
}
