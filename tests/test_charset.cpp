// The character-set detector fed in pieces answers as it does for one call.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Charset.h"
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
