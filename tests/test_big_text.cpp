// One cue longer than 2 GiB: positions inside a text must not wrap, and
// the cues after it must load.
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <sys/sysinfo.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "DemuxCustom.h"
#include "TestSupport.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SC_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define SC_UNDER_SANITIZER 1
#endif
#endif

namespace {

// Past the int range by a margin.
constexpr uint64_t kBigBytes = (uint64_t{1} << 31) + (uint64_t{1} << 24);

// Removes the big file however the test ends.
class BigFile {
public:
    explicit BigFile(std::string path) : m_path(std::move(path)) {}
    ~BigFile() { remove(m_path.c_str()); }
    BigFile(const BigFile&) = delete;
    BigFile& operator=(const BigFile&) = delete;
    const std::string& Path() const { return m_path; }

    // head, then kBigBytes of 'x' (a line feed ending every nLine bytes when
    // nLine is not 0), then tail.
    bool Write(const std::string& head, size_t nLine, const std::string& tail) const
    {
        FILE* f = fopen(m_path.c_str(), "wb");
        if (f == nullptr) return false;
        std::vector<char> piece(size_t{1} << 20, 'x');
        if (nLine != 0)
            for (size_t i = nLine - 1; i < piece.size(); i += nLine) piece[i] = '\n';
        bool ok = fwrite(head.data(), 1, head.size(), f) == head.size();
        for (uint64_t done = 0; ok && done < kBigBytes; done += piece.size())
            ok = fwrite(piece.data(), 1, piece.size(), f) == piece.size();
        ok = ok && fwrite(tail.data(), 1, tail.size(), f) == tail.size();
        return fclose(f) == 0 && ok;
    }

private:
    std::string m_path;
};

// Why the test cannot run here, or empty when it can.
std::string WhyNotHere(const std::string& dir)
{
#ifdef SC_UNDER_SANITIZER
    return "a 2 GiB text takes too long under a sanitizer";
#endif
    struct statvfs disk;
    if (statvfs(dir.c_str(), &disk) != 0) return "no file system information for " + dir;
    const uint64_t freeDisk = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
    if (freeDisk < kBigBytes + (uint64_t{1} << 30)) return "not enough free disk in " + dir;
    struct sysinfo mem;
    if (sysinfo(&mem) != 0) return "no memory information";
    // The whole file is held while it loads, and its pages are cached too.
    const uint64_t freeMem = (static_cast<uint64_t>(mem.freeram) + mem.bufferram) * mem.mem_unit;
    if (freeMem < 3 * kBigBytes) return "not enough free memory";
    return "";
}

struct BigCase {
    const char* name;
    std::string head;
    size_t nLine;
    std::string tail;
    int32_t afterStart;
};

}  // namespace

TEST(BigText, CueLongerThan2GiBLoadsWithTheCuesAfterIt)
{
    const std::string dir = testsupport::ScratchDir();
    const std::string why = WhyNotHere(dir);
    if (!why.empty()) GTEST_SKIP() << why;

    const BigCase cases[] = {
        // Many text lines in one block.
        {"big.srt", "1\n00:00:01,000 --> 00:00:02,000\n", 4096, "\n\n2\n00:00:03,000 --> 00:00:04,000\nafter\n",
         3000},
        // One event line.
        {"big.ass", "[Script Info]\r\n\r\n[Events]\r\nDialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,", 0,
         "\r\nDialogue: 0,0:00:03.00,0:00:04.00,S,,0,0,0,,after\r\n", 3000},
        // One h:mm:ss:text line.
        {"big.txt", "0:00:01:", 0, "\n0:00:03:after\n", 3000},
    };
    for (const BigCase& c : cases) {
        SCOPED_TRACE(c.name);
        BigFile file(dir + "/" + c.name);
        ASSERT_TRUE(file.Write(c.head, c.nLine, c.tail));
        std::wstring path = testsupport::Wide(file.Path());
        CDemuxCustom demux;
        char target[] = "UTF-8";
        demux.SetTagCharset(target);
        int result = 0;
        std::string log;
        {
            testsupport::StdoutCapture quiet;
            result = demux.OpenFile(&path[0], 0);
            log = quiet.Take();
        }
        ASSERT_EQ(result, 0);
        // The conversion's area size is logged as a size, not cut to an int
        // ("iconv:-2147483648->..." before).
        const std::string kIconv = "CDemuxCustom::OpenFile:iconv:";
        const size_t at = log.find(kIconv);
        ASSERT_NE(at, std::string::npos) << log;
        unsigned long long llArea = 0, llLeft = 0;
        char cEnd = 0;
        ASSERT_EQ(sscanf(log.c_str() + at + kIconv.size(), "%llu->%llu%c", &llArea, &llLeft, &cEnd), 3)
            << log.substr(at, 80);
        EXPECT_EQ(cEnd, '\r');
        EXPECT_EQ(log[at + kIconv.size()] == '-', false) << log.substr(at, 80);
        EXPECT_GT(llArea, 1ull << 31) << log.substr(at, 80);
        EXPECT_LE(llLeft, llArea);
        ASSERT_EQ(demux.m_listSubTitle.Size(), 2u);
        const stSubTitle* big = demux.m_listSubTitle.At(0);
        EXPECT_EQ(big->lStart, 1000);
        EXPECT_EQ(std::string(big->szText), std::string(1023, 'x'));
        const stSubTitle* after = demux.m_listSubTitle.At(1);
        EXPECT_EQ(after->lStart, c.afterStart);
        EXPECT_STREQ(after->szText, "after");
    }
}
