// The character-set detector fed in pieces answers as it does for one call.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Charset.h"
#include "Handles.h"
#include "TextConversion.h"
#include "TestSupport.h"

namespace {

void ListFiles(const std::string& dir, std::vector<std::string>& out)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            ListFiles(path, out);
        else
            out.push_back(path);
    }
    closedir(d);
}

std::string Detect(const std::string& bytes, size_t piece)
{
    char name[32];
    DetectCharsetName(bytes.data(), bytes.size(), name, piece);
    return name;
}

}  // namespace

TEST(Charset, PiecesGiveTheAnswerOfOneCall)
{
    SKIP_WITHOUT_CORPUS();
    std::vector<std::string> files;
    ListFiles(SC_CORPUS_DIR, files);
    ASSERT_GT(files.size(), 50u);
    // Also texts longer than one piece, in a single-byte character set.
    std::string cyrillic;
    for (int i = 0; cyrillic.size() < 3 * kCharsetPiece; ++i)
        cyrillic += std::to_string(i) + "\n\xcf\xf0\xe8\xe2\xe5\xf2, \xea\xe0\xea \xe4\xe5\xeb\xe0?\n\n";
    size_t checked = 0;
    for (const std::string& path : files) {
        const std::string bytes = testsupport::ReadFile(path);
        EXPECT_EQ(Detect(bytes, kCharsetPiece), Detect(bytes, SIZE_MAX)) << path;
        ++checked;
    }
    EXPECT_EQ(Detect(cyrillic, kCharsetPiece), Detect(cyrillic, SIZE_MAX));
    EXPECT_EQ(Detect(cyrillic, kCharsetPiece), "WINDOWS-1251");
    EXPECT_EQ(checked, files.size());
}

TEST(Charset, TextInTheTargetIsCheckedAsTheConverterWould)
{
    // Every one- and two-byte sequence, and three- and four-byte ones around
    // the edges of the ranges, against the C library's own converter.
    CIconv iconvUtf8;
    ASSERT_NE(iconvUtf8.Open("UTF-8", "UTF-8"), -1);
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    auto check = [&](const unsigned char* bytes, size_t n) {
        char out[16];
        char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
        size_t inLeft = n, outLeft = sizeof(out);
        char* o = out;
        iconv(iconvUtf8.Get(), nullptr, nullptr, nullptr, nullptr);
        const bool accepted = iconv(iconvUtf8.Get(), &in, &inLeft, &o, &outLeft) == 0;
        ASSERT_EQ(ValidUtf8Prefix(reinterpret_cast<const char*>(bytes), n) == n, accepted)
            << std::hex << int(bytes[0]) << " " << int(n > 1 ? bytes[1] : 0) << " " << int(n > 2 ? bytes[2] : 0);
    };
    unsigned char b[4];
    for (int lead = 0; lead < 256; ++lead) {
        b[0] = static_cast<unsigned char>(lead);
        check(b, 1);
        for (int second = 0; second < 256; ++second) {
            b[1] = static_cast<unsigned char>(second);
            check(b, 2);
            for (unsigned char third : edges) {
                b[2] = third;
                check(b, 3);
                for (unsigned char fourth : edges) {
                    b[3] = fourth;
                    check(b, 4);
                }
            }
        }
    }

    // Whole texts: the same answer and the same bytes as a single iconv call.
    const std::string texts[] = {"plain", "caf\xC3\xA9", "\xEF\xBB\xBF" "bom", "cut \xE2\x82", "bad \xC0\xAF",
                                 std::string("nul\0inside", 10), "\xF4\x90\x80\x80", "\xED\xA0\x80"};
    for (const char* from : {"UTF-8", "ASCII"}) {
        for (const std::string& text : texts) {
            CIconv conv, reference;
            conv.Open("UTF-8", from);
            reference.Open("UTF-8", from);
            char slow[64];
            std::string input = text + '#';  // room for the terminator of text used in place
            std::unique_ptr<char[]> area;
            size_t fastLeft = 0, slowLeft = sizeof(slow);
            const char* fast = ConvertWholeText(conv, from, "UTF-8", &input[0], text.size(), &area, &fastLeft);
            const bool ok = fast != nullptr;
            char* in = const_cast<char*>(text.data());
            size_t inLeft = text.size();
            char* o = slow;
            const bool refOk = iconv(reference.Get(), &in, &inLeft, &o, &slowLeft) == 0;
            EXPECT_EQ(ok, refOk) << from << ": " << text;
            if (ok && refOk) {
                // The area the loader gives is twice the text.
                EXPECT_EQ(2 * text.size() - fastLeft, sizeof(slow) - slowLeft);
                EXPECT_EQ(std::string(fast, 2 * text.size() - fastLeft), std::string(slow, sizeof(slow) - slowLeft));
                EXPECT_EQ(fast[2 * text.size() - fastLeft], 0);
            }
        }
    }
}
