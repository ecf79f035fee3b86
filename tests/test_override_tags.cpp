// Override-tag conversion: markup from the gathered tags, line-break marks,
// and the capacity bound for every size of destination.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "OverrideTags.h"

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

// Length of an output before its line breaks were replaced; the inputs used
// with it hold no line feeds of their own, so each one stands for a mark.
size_t LengthBeforeBreaks(const std::string& out)
{
    size_t n = out.size();
    for (char c : out)
        if (c == '\n') ++n;
    return n;
}

struct Case {
    const char* pszSrc;
    const char* pszExpected;
};

TEST(OverrideTags, ConvertsBlocksMarkupAndLineBreaks)
{
    const Case cases[] = {
        {"{\\b1}Bold{\\b0} text\\Nline two", "Bold<b> text\nline two</b>"},
        {"{\\i1\\b1}x{\\b0\\i0}", "x<b><i></i></b>"},
        {"{\\i1}whole line", "<i>whole line</i>"},
        {"A{\\i1}B{\\i0}C", "AB<i>C</i>"},
        {"{\\an8}Top", "Top"},
        {"{\\an8\\bord2}Top", "<b>Top</b>"},
        {"{\\blur3}x", "<b>x</b>"},
        {"{\\u1}{\\i1}U", "<i><u>U</u></i>"},
        {"plain\\Ntext", "plain\ntext"},
        {"plain\\ntext", "plain\ntext"},
        {"a\\Nb\\nc\\N\\N", "a\nb\nc\n\n"},
        {"abc{\\b1 xyz", "abcb1 xyz"},
        // Tags of an unclosed block are not gathered.
        {"{\\i1}a{\\b1 b", "a<i>b1 b</i>"},
        {"{comment}text", "{comment}text"},
        {"", ""},
        {"\\h", "\\h"},
        {"x\\hy", "x\\hy"},
        // A mark split by a removed block is joined again.
        {"a\\{\\an8}N{\\an8}b", "a\nb"},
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
// markup pairs, characters of two, three and four bytes and both marks.
std::string LongSource()
{
    std::string s = "Start \xC3\xA9{\\an8}\xC3\xBC\\{\\an8}N\xE4\xB8\xAD\\N{\\b1\\i1}mid{\\u1}";
    for (int i = 0; i < 60; ++i)
        s += "t\xF0\x9D\x84\x9E x\\Ny\xC3\xA9\xE6\x96\x87\\nz ";
    return s;
}

// Short enough to keep its closing markup within the limit.
std::string ShortSource()
{
    return "A\xC3\xA9\\{\\b1}N\xE4\xB8\xAD{\\i1\\u1}\xF0\x9F\x98\x80 one\\Ntwo\\n\xC3\xA9";
}

TEST(OverrideTags, EveryCapacityStaysBoundedAndKeepsAPrefix)
{
    const int nMaxCap = 1300;
    for (const std::string& src : {ShortSource(), LongSource()}) {
        const std::string full = Convert(src, nMaxCap);
        ASSERT_TRUE(IsValidUtf8(full));
        const size_t nFullBefore = LengthBeforeBreaks(full);
        // Nothing is kept beyond one cue text, however large the capacity.
        EXPECT_LE(nFullBefore, 1024u);
        EXPECT_EQ(Convert(src, 1025), full);

        for (int cap = 0; cap <= nMaxCap; ++cap) {
            SCOPED_TRACE("cap " + std::to_string(cap));
            const std::string out = Convert(src, cap);
            if (cap <= 1) {
                EXPECT_EQ(out, "");
                continue;
            }
            EXPECT_TRUE(IsValidUtf8(out));
            EXPECT_EQ(full.compare(0, out.size(), out), 0) << "not a prefix: " << out;
            // A cut gives up at most three bytes of room.
            const size_t nBefore = LengthBeforeBreaks(out);
            EXPECT_LE(nBefore, static_cast<size_t>(cap - 1));
            EXPECT_GE(nBefore + 3, std::min(nFullBefore, static_cast<size_t>(cap - 1)));
            // Markup is dropped whole, never left half written.
            const size_t nLt = out.rfind('<');
            if (nLt != std::string::npos) {
                EXPECT_NE(out.find('>', nLt), std::string::npos) << out;
            }
            if (!out.empty()) {
                EXPECT_NE(out.back(), '\\') << "mark cut in half";
            }
        }
    }
}

TEST(OverrideTags, TagsBeyondTheCollectionAreNotGathered)
{
    // A block whose contents, backslash included, are n bytes.
    auto Filler = [](size_t n) { return "{\\" + std::string(n - 1, 'a') + "}"; };
    {
        // "\\b" is the last thing gathered: 1021 + 2 bytes.
        EXPECT_EQ(Convert(Filler(1021) + "{\\b1}x", 1024), "<b>x</b>");
        // Only the backslash fits: 1022 + 1 bytes.
        EXPECT_EQ(Convert(Filler(1022) + "{\\b1}x", 1024), "x");
        // Tags gathered early still count after a flood of further blocks;
        // those after it do not.
        std::string flood = "{\\i1}";
        for (int i = 0; i < 20000; ++i) flood += "{\\an8\\pos(10,20)\\fs20}";
        flood += "{\\u1}end";
        EXPECT_EQ(Convert(flood, 1024), "<i>end</i>");
    }
}

TEST(OverrideTags, LineBreakMarksAreTheSameWithBlocksAndInPlace)
{
    const Case cases[] = {
        {"a\\Nb\\nc", "a\nb\nc"},
        {"\\\\N", "\\\n"},
        {"\\\\", "\\\\"},
        {"end\\", "end\\"},
        {"\\", "\\"},
        {"\\Nn", "\nn"},
        {"\\n\\N", "\n\n"},
        {"\\N\\", "\n\\"},
        {"x\\h\\N", "x\\h\n"},
        {"", ""},
    };
    std::vector<std::pair<std::string, std::string>> all;
    for (const Case& c : cases) all.emplace_back(c.pszSrc, c.pszExpected);
    // At the length limit a mark is replaced whole, or dropped whole past it.
    all.emplace_back(std::string(1021, 'a') + "\\N", std::string(1021, 'a') + "\n");
    all.emplace_back(std::string(1022, 'a') + "\\N", std::string(1022, 'a'));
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
