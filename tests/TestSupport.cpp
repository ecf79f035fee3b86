/*
 * Gives tests their files, expected strings and captured output. Scratch paths derive from the
 * running test's name and the process id, so writers and readers within one test meet in the same
 * directory without passing it around. The corpus and fixture paths hang off folders fixed at
 * build time. Expected stamps, cues and log lines are built here without calling the converter,
 * and FFmpeg's logging is switched off before the first test runs.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {

std::string ScratchDir()
{
    const char* base = getenv("SC_TEST_TMP");
    std::string dir = base != nullptr ? base : "/tmp/sc_test_tmp";
    mkdir(dir.c_str(), 0755);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : std::string("global");
    // Parameterized tests have slashes in their names, which would otherwise ask for nested
    // directories that mkdir does not create.
    for (char& c : name)
        if (c == '/') c = '_';
    dir += "/" + name + "." + std::to_string(getpid());
    // Repeated calls in one test land here again; mkdir then fails because the directory exists,
    // and its result is ignored.
    mkdir(dir.c_str(), 0755);
    return dir;
}

std::string WriteFile(const std::string& name, const std::string& bytes)
{
    std::string path = ScratchDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream is closed as the function returns, so the caller finds the bytes complete on
    // disk.
    return path;
}

// A file that cannot be opened reads as empty, just like an empty one.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> FilesUnder(const std::string& dir)
{
    std::vector<std::string> files;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return files;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // Following these two entries would make the recursion revisit the same folders.
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const std::vector<std::string> inner = FilesUnder(path);
            files.insert(files.end(), inner.begin(), inner.end());
        } else {
            files.push_back(path);
        }
    }
    closedir(d);
    return files;
}

std::wstring Wide(const std::string& utf8)
{
    std::wstring out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = c;
        size_t n = 1;
        if (c >= 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            n = 2;
        }
        // Each continuation byte adds six bits: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9. A
        // sequence cut off by the end of the string keeps the bits read so far.
        for (size_t k = 1; k < n && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += static_cast<wchar_t>(cp);
        i += n;
    }
    return out;
}

std::string CorpusPath(const std::string& relative) { return std::string(SC_CORPUS_DIR) + "/" + relative; }
bool CorpusPresent() { return FileExists(CorpusPath("MANIFEST.tsv")); }
std::string FixturePath(const std::string& relative) { return std::string(SC_FIXTURE_DIR) + "/" + relative; }
std::string MediaPath(const std::string& name) { return FixturePath("media/" + name); }

namespace {
// FFmpeg's own complaints about the broken inputs the tests feed it would
// only clutter their output.
class QuietFFmpeg : public ::testing::Environment {
public:
    void SetUp() override { av_log_set_level(AV_LOG_QUIET); }
};
// Registered during static initialization, before the tests start; GoogleTest owns the object and
// deletes it.
const ::testing::Environment* const g_pQuiet = ::testing::AddGlobalTestEnvironment(new QuietFFmpeg);
}  // namespace

StdoutCapture::StdoutCapture() : m_bActive(true) { ::testing::internal::CaptureStdout(); }

StdoutCapture::~StdoutCapture() { Take(); }

std::string StdoutCapture::Take()
{
    // GoogleTest's capture may be ended only once, so later calls, the destructor's included,
    // return the stored text.
    if (m_bActive) {
        fflush(stdout);
        m_text = ::testing::internal::GetCapturedStdout();
        m_bActive = false;
    }
    return m_text;
}

std::string Stamp(long ms, char sep)
{
    char sz[32];
    // Hours are not wrapped and may outgrow two digits: 3661001 gives 01:01:01,001 and 360000000
    // gives 100:00:00,000.
    snprintf(sz, sizeof(sz), "%02ld:%02ld:%02ld%c%03ld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, sep,
             ms % 1000);
    return sz;
}

std::string LiveCue(int nNumber, long lStart, long lEnd, const std::string& text)
{
    return "\n\n" + std::to_string(nNumber) + "\n" + Stamp(lStart, '.') + " --> " + Stamp(lEnd, '.') + "\n" + text;
}

const char kEndLine[] = "Can't get CompressFrame exit,cliptype = time ,and lastpackpts = -1 ,writepacketnum = 0\n";

std::string OverLine(int nSupported)
{
    return "===========SubtitleComverter Over,because the supportting subpicstream = " +
           std::to_string(nSupported) + " \n ";
}

}  // namespace testsupport
