// A host's process survives hostile inputs and calling patterns: memory that
// runs out, paths that do not fit, media names that are URLs or pipes, a
// converter destroyed from its own callback, slots used from two threads.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FFmpegLoader.h"
#include "STDemux.h"
#include "TaviLog.h"
#include "TestSupport.h"

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::StdoutCapture;
using testsupport::Wide;
using testsupport::WriteFile;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const char kSmallSrt[] = "1\n00:00:01,000 --> 00:00:02,000\nfirst\n\n"
                         "2\n00:00:03,000 --> 00:00:04,000\nsecond\n\n"
                         "3\n00:00:05,000 --> 00:00:06,000\nthird\n";

int Quietly(const std::function<int()>& call)
{
    StdoutCapture quiet;
    return call();
}

// ---- memory ------------------------------------------------------------------

struct ChildRun {
    bool bExited = false;  // ended by exit, not by a signal
    int nStatus = 0;       // as waitpid gives it
    std::string out;
};

// Runs the limited_open helper in a child process that calls inChild (it
// sets a limit, say) between fork and exec; the child's standard output
// comes back in out.
ChildRun RunChild(const std::function<void()>& inChild, const std::vector<std::string>& args)
{
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::vector<char*> argv;
    std::string program = SC_LIMITED_OPEN;
    argv.push_back(&program[0]);
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        inChild();
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    ChildRun run;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;) run.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.nStatus = status;
    run.bExited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Runs the limited_open helper with its address space limited to nBytes.
ChildRun RunLimited(rlim_t nBytes, const std::vector<std::string>& args)
{
    return RunChild(
        [nBytes] {
            const struct rlimit limit = {nBytes, nBytes};
            setrlimit(RLIMIT_AS, &limit);
        },
        args);
}

// 800k h:mm:ss:text lines of 120 characters take 100 MB, which a whole-file
// loader cannot even read under the 64 MiB limit; the small file loads
// under the same limit.
TEST(RobustMemory, AllocationFailureAnswersACodeAndSaysMemory)
{
    if (kSanitized) GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
    std::string lines;
    const std::string text(120, 'x');
    char line[160];
    for (int i = 0; i < 800000; ++i) {
        snprintf(line, sizeof(line), "%d:%02d:%02d:%s\n", i / 3600, i / 60 % 60, i % 60, text.c_str());
        lines += line;
    }
    const std::string big = WriteFile("big.txt", lines);
    lines.clear();
    const std::string small = WriteFile("small.srt", kSmallSrt);
    const std::string dst = ScratchDir() + "/out.vtt";
    const rlim_t kLimit = rlim_t{64} << 20;

    struct Case {
        std::vector<std::string> args;
        const char* pszResult;
        bool bMemoryMessage;
    } cases[] = {
        {{"open", small}, "result=0\n", false},
        {{"open", big}, "result=-2\n", true},
        {{"vtt", big, dst}, "result=-2\n", true},
        {{"vtt", small, dst}, "result=0\n", false},
    };
    for (const Case& c : cases) {
        unlink(dst.c_str());
        const ChildRun run = RunLimited(kLimit, c.args);
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + "\n" +
                     run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0));
        EXPECT_TRUE(run.bExited);
        EXPECT_NE(run.out.find(c.pszResult), std::string::npos);
        EXPECT_EQ(run.out.find("out of memory\r\n") != std::string::npos, c.bMemoryMessage);
        if (c.args[0] == "vtt") {
            EXPECT_EQ(FileExists(dst), !c.bMemoryMessage);
        }
    }
    unlink(big.c_str());
}

// ---- limits of the process and its descriptors ----------------------------

// The names in dir that begin with a dot: the hidden new files of outputs.
std::vector<std::string> HiddenFiles(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const struct dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name[0] == '.' && name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    return names;
}

// A conversion that reaches the process's file-size limit (ulimit -f) fails
// with -2 and "File too large" instead of ending the host with SIGXFSZ
// (status 153 in a shell), and leaves no new file behind: for a new output
// and for one that replaces an existing file, which keeps its bytes.
TEST(RobustLimits, FileSizeLimitFailsTheConversionAndRemovesTheNewFile)
{
    std::string text;
    char block[128];
    for (int i = 0; i < 2000; ++i) {
        snprintf(block, sizeof(block), "%d\n00:%02d:%02d,000 --> 00:%02d:%02d,500\nLine number %d\n\n", i + 1,
                 i / 60 % 60, i % 60, i / 60 % 60, i % 60, i);
        text += block;
    }
    const std::string dir = ScratchDir() + "/fsize";
    mkdir(dir.c_str(), 0755);
    const std::string src = dir + "/../fsize-source.srt";
    {
        FILE* f = fopen(src.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    const rlim_t kLimit = 16 << 10;  // the outputs are about 80 KB
    const std::string old = "an existing file\n";
    for (const char* pszMode : {"vtt", "srt"}) {
        for (const bool bExisting : {false, true}) {
            const std::string dst = dir + "/out." + pszMode;
            unlink(dst.c_str());
            if (bExisting) {
                FILE* f = fopen(dst.c_str(), "wb");
                ASSERT_NE(f, nullptr);
                fputs(old.c_str(), f);
                fclose(f);
            }
            const ChildRun run = RunChild(
                [kLimit] {
                    // As a shell's ulimit -f leaves it: the signal's default
                    // action (ending the process), not blocked.
                    signal(SIGXFSZ, SIG_DFL);
                    sigset_t none;
                    sigemptyset(&none);
                    sigprocmask(SIG_SETMASK, &none, nullptr);
                    const struct rlimit limit = {kLimit, kLimit};
                    setrlimit(RLIMIT_FSIZE, &limit);
                },
                {pszMode, src, dst});
            SCOPED_TRACE(std::string(pszMode) + (bExisting ? " over an existing file" : " to a new file") + "\n" +
                         run.out);
            ASSERT_FALSE(WIFSIGNALED(run.nStatus) && WTERMSIG(run.nStatus) == SIGXFSZ)
                << "the host was ended by SIGXFSZ";
            EXPECT_TRUE(run.bExited);
            EXPECT_NE(run.out.find("result=-2\n"), std::string::npos);
            EXPECT_NE(
                run.out.find("CJSubTitle::MakeSubtitle:cannot write " + dst + ":" + strerror(EFBIG) + "\r\n"),
                std::string::npos);
            EXPECT_EQ(HiddenFiles(dir), std::vector<std::string>());
            EXPECT_EQ(FileExists(dst), bExisting);
            if (bExisting) {
                EXPECT_EQ(ReadFile(dst), old);
            }
        }
    }
}

// A host that has closed descriptors 0 and 1 (a daemon) and converts on
// several threads: the library's lines that the other threads put into the stdout
// buffer must never be flushed into an output file that got descriptor 1.
// Every file the library opens is moved to descriptor 3 or above.
TEST(RobustLimits, HostWithoutStdoutGetsNoLogLinesInItsOutputs)
{
    const std::string dir = ScratchDir() + "/nostdout";
    mkdir(dir.c_str(), 0755);
    std::vector<std::string> args = {"vtt-without-stdout", "8"};
    for (int i = 0; i < 240; ++i) {
        const std::string src = dir + "/f" + std::to_string(i) + ".srt";
        FILE* f = fopen(src.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs(kSmallSrt, f);
        fclose(f);
        unlink((src + ".vtt").c_str());
        args.push_back(src);
    }
    const ChildRun run = RunChild([] {}, args);
    ASSERT_TRUE(run.bExited) << run.out;
    // Descriptors 0 and 1 stayed closed: nothing of the library's took them.
    EXPECT_EQ(run.out, "failed=0 low-closed=1 wfopen-above=1\n");
    const std::string expected = ReadFile(args[2] + ".vtt");
    ASSERT_EQ(expected.compare(0, 7, "WEBVTT\n"), 0) << expected;
    EXPECT_EQ(expected.find("::"), std::string::npos) << expected;
    int nBad = 0;
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string vtt = ReadFile(args[i] + ".vtt");
        if (vtt != expected) {
            ++nBad;
            ADD_FAILURE() << args[i] << ".vtt:\n" << vtt.substr(0, 300);
        }
    }
    EXPECT_EQ(nBad, 0);
}

// The first live converter started while the process has no free
// descriptor cannot load FFmpeg ("Too many open files"); once descriptors
// are free again, the next converters load it and take their stream. (The
// helper does not link FFmpeg: the load is the library's own.)
TEST(RobustLimits, FFmpegLoadThatFailedForWantOfDescriptorsIsTriedAgain)
{
    // The sanitizers' runtime needs descriptors of its own (it checks
    // memory through a pipe) and reports errors of its own without them.
    if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime cannot run without a free descriptor";
    const std::string media = testsupport::MediaPath("srt_only.mkv");
    const ChildRun run = RunChild(
        [] {
            const struct rlimit limit = {64, 64};
            setrlimit(RLIMIT_NOFILE, &limit);
        },
        {"live-without-descriptors", media});
    ASSERT_TRUE(run.bExited) << run.out;
    if (run.out.find(" first=0 ") == std::string::npos)
        GTEST_SKIP() << "FFmpeg loaded without a free descriptor here: " << run.out;
    const std::string subrip = std::to_string(AV_CODEC_ID_SUBRIP);
    EXPECT_NE(run.out.find("FFmpeg could not be loaded: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(strerror(EMFILE)), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" then=" + subrip + " again=" + subrip + "\n"), std::string::npos) << run.out;
}

// The deepest stack a host thread needs for the library's calls, measured:
// each call (info, an open with queries, both conversions, for SubRip, ASS
// and legacy character sets whose iconv module is loaded then, and a live
// converter's start) runs in a fresh process on a thread whose stack was
// filled with a pattern, and the bytes written from its top are counted.
// The deepest is type detection (its 8 KiB path area, the 1000-byte head
// and its 2000-byte conversion, then uchardet and iconv). A thread with the
// stack the README names for hosts runs every call.
TEST(RobustLimits, HostThreadStackDepthIsMeasuredAndFitsTheDocumentedStack)
{
    if (kSanitized) GTEST_SKIP() << "sanitizers use several times the stack of a plain build";
    const std::string fixtures = SC_FIXTURE_DIR;
    const std::string out = ScratchDir() + "/stack";
    mkdir(out.c_str(), 0755);
    const std::vector<std::string> files = {
        WriteFile("stack.srt", kSmallSrt), fixtures + "/conversion/overlaps.ass",
        fixtures + "/charset/big5-hkscs.srt", fixtures + "/charset/thai-tis620.srt",
        fixtures + "/charset/cp1252-dense.srt"};
    std::vector<std::string> args = {"stack-depth", out, testsupport::MediaPath("srt_only.mkv")};
    args.insert(args.end(), files.begin(), files.end());
    const ChildRun run = RunChild([] {}, args);
    ASSERT_TRUE(run.bExited) << run.out;
    size_t idle = 0;
    size_t deepest = 0;
    std::string deepestStep;
    size_t nSteps = 0;
    for (size_t at = 0; at < run.out.size();) {
        size_t end = run.out.find('\n', at);
        if (end == std::string::npos) end = run.out.size();
        const std::string line = run.out.substr(at, end - at);
        at = end + 1;
        const size_t mark = line.rfind(" depth=");
        if (mark == std::string::npos) continue;
        const size_t depth = std::stoul(line.substr(mark + 7));
        if (line.compare(0, 5, "idle ") == 0) {
            idle = depth;
            continue;
        }
        ++nSteps;
        if (depth > deepest) {
            deepest = depth;
            deepestStep = line.substr(0, mark);
        }
    }
    ASSERT_EQ(nSteps, files.size() * 4 + 1) << run.out;
    ASSERT_GT(deepest, idle) << run.out;
    // Shown in the test's output, for the README's figure.
    printf("deepest host-thread stack: %zu bytes (%s), of which %zu are the thread's own start\n", deepest,
           deepestStep.c_str(), idle);
    // The README's figures: about 18 KiB from the top of the thread's
    // stack in all, 24 KiB enough.
    EXPECT_LE(deepest, size_t{24} << 10) << deepestStep << "\n" << run.out;

    std::vector<std::string> small = {"small-stack", std::to_string(24 << 10), out,
                                      testsupport::MediaPath("srt_only.mkv")};
    small.insert(small.end(), files.begin(), files.end());
    const ChildRun onSmall = RunChild([] {}, small);
    EXPECT_TRUE(onSmall.bExited) << "status " << onSmall.nStatus;
    EXPECT_NE(onSmall.out.find("\ndone\n"), std::string::npos) << onSmall.out.substr(0, 2000);
}

// ---- paths that do not fit -----------------------------------------------------

// A file whose path is exactly nLen bytes, in directories made for it; the
// file name begins with cTag so that several such files can sit side by side.
std::string FileAtLength(size_t nLen, char cTag, const std::string& bytes)
{
    std::string path = ScratchDir();
    while (nLen - path.size() > 256) {
        path += "/" + std::string(200, 'd');
        mkdir(path.c_str(), 0755);
    }
    path += "/" + std::string(1, cTag) + std::string(nLen - path.size() - 2, 'f');
    FILE* f = fopen(path.c_str(), "wb");
    if (f != nullptr) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return path;
}

// ---- live converters -------------------------------------------------------------

// What one live conversion hands out: deliveries, and the log lines of the
// worker (the end of the stream, and its end).
class LiveProbe {
public:
    LiveProbe() { TaviLogSetSink(&LiveProbe::Sink, this); }
    ~LiveProbe() { TaviLogSetSink(nullptr, nullptr); }

    // What the callback does besides recording, given the delivery's number.
    std::function<void(LiveProbe&, size_t)> m_onDelivery;
    void* m_hHandle = nullptr;

    static void CallBack(const char* pszText, void* pUser)
    {
        LiveProbe* self = static_cast<LiveProbe*>(pUser);
        size_t n = 0;
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_deliveries.push_back(pszText);
            n = self->m_deliveries.size();
        }
        if (self->m_onDelivery) self->m_onDelivery(*self, n);
        self->m_cv.notify_all();
    }
    // Waits until a line containing one of the marks was logged (hang
    // protection only); answers the mark seen, or null.
    const char* WaitForLine(std::initializer_list<const char*> marks)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const char* pszSeen = nullptr;
        m_cv.wait_for(lock, std::chrono::seconds(30), [&] {
            for (const char* pszMark : marks)
                for (const std::string& line : m_lines)
                    if (line.find(pszMark) != std::string::npos) pszSeen = pszMark;
            return pszSeen != nullptr;
        });
        return pszSeen;
    }
    bool Saw(const char* pszMark)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& line : m_lines)
            if (line.find(pszMark) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> Deliveries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveries;
    }

private:
    static void Sink(const char* pszLine, void* pUser)
    {
        LiveProbe* self = static_cast<LiveProbe*>(pUser);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_lines.push_back(pszLine);
        self->m_cv.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_deliveries;
};

const char kEndMark[] = "Can't get CompressFrame";
const char kOverRefused[] = "subpicstream = 0 ";
const char kOverConverted[] = "subpicstream = 1 ";

struct LiveOutcome {
    bool bStartAnswered = false;  // JSTStartInterSub returned without waiting
    bool bRefused = false;
    std::string text;  // every delivery, joined
};

// Starts a converter on name, plays it until it is refused or has drained
// the stream, and destroys it. unblock is called when the start does not
// answer, so that a failing test still ends.
LiveOutcome RunLive(const std::wstring& name, const std::function<void()>& unblock = {})
{
    LiveProbe probe;
    LiveOutcome outcome;
    std::wstring copy = name;
    std::future<void*> started = std::async(
        std::launch::async, [&] { return JSTStartInterSub(&copy[0], 0, &LiveProbe::CallBack, &probe); });
    // A refusal takes moments; seconds only tell a wait for a peer.
    outcome.bStartAnswered = started.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    while (started.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        if (unblock) unblock();
    void* hInterSub = started.get();
    if (hInterSub == nullptr) return outcome;
    JSTPlaySubpicWebVTT(hInterSub);
    // A refused stream ends the worker by itself; a converted one is read
    // to its end, whose last batch comes before the worker sees the stop.
    outcome.bRefused = probe.WaitForLine({kOverRefused, kEndMark}) == kOverRefused;
    JSTInterSubDestroy(hInterSub);
    for (const std::string& d : probe.Deliveries()) outcome.text += d;
    return outcome;
}

std::string Media(const std::string& name) { return testsupport::MediaPath(name); }

size_t ThreadCount()
{
    size_t n = 0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return 0;
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
}

// The first 2047 bytes of a longer path name an existing file: that file is
// neither read nor overwritten, and a path of exactly 2047 bytes still works.
TEST(RobustPaths, PathThatDoesNotFitIsRefusedNotCut)
{
    const std::string srt = FileAtLength(2047, 's', kSmallSrt);
    const std::string keep = FileAtLength(2047, 'k', "keep me\n");
    const std::string mkv = FileAtLength(2047, 'm', ReadFile(Media("srt_only.mkv")));
    ASSERT_EQ(ReadFile(srt), kSmallSrt);
    const std::string small = WriteFile("small.srt", kSmallSrt);
    const std::string out = ScratchDir() + "/out.vtt";

    std::wstring wSrt = Wide(srt);
    std::wstring wSrtLonger = Wide(srt + ".x");
    std::wstring wKeepLonger = Wide(keep + ".vtt");
    std::wstring wSmall = Wide(small);
    std::wstring wOut = Wide(out);

    JSTInitLib();
    const int nSlot = Quietly([&] { return JSTOpenSubTitleFile(&wSrt[0], 0); });
    EXPECT_EQ(nSlot, 0);
    EXPECT_EQ(Quietly([&] { return JSTOpenSubTitleFile(&wSrtLonger[0], 0); }), eJSTErrOpen);
    Quietly(JSTCleanLib);

    char info[128] = {};
    EXPECT_EQ(Quietly([&] { return JSTGetSubTitleInfo(&wSrtLonger[0], info, sizeof(info)); }), eJSTErrOpen);
    EXPECT_STREQ(info, "{\"errCode\":-2}");

    EXPECT_EQ(Quietly([&] { return JSTMakeVTT(&wSmall[0], &wKeepLonger[0]); }), eJSTErrOpen);
    EXPECT_EQ(Quietly([&] { return JSTMakeSRT(&wSmall[0], &wKeepLonger[0]); }), eJSTErrOpen);
    EXPECT_EQ(ReadFile(keep), "keep me\n");
    EXPECT_EQ(Quietly([&] { return JSTMakeVTT(&wSrtLonger[0], &wOut[0]); }), eJSTErrOpen);
    EXPECT_FALSE(FileExists(out));

    // The live family refuses such a path like a missing file.
    const LiveOutcome whole = RunLive(Wide(mkv));
    EXPECT_FALSE(whole.bRefused);
    EXPECT_NE(whole.text.find("WEBVTT"), std::string::npos);
    const LiveOutcome longer = RunLive(Wide(mkv + ".x"));
    EXPECT_TRUE(longer.bRefused);
    EXPECT_EQ(longer.text, "");
}

// Media names are paths: neither the host's standard input ("pipe:0"), nor a
// connection ("tcp://..."), nor a FIFO or a device is opened, and the start
// answers at once. A regular file of such a name is a media file like any.
TEST(RobustMedia, NamesArePathsOfRegularFilesOnly)
{
    const std::string stdinText = "1\n00:00:01,000 --> 00:00:02,000\nfrom standard input\n\n";
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(write(in[1], stdinText.data(), stdinText.size()), static_cast<ssize_t>(stdinText.size()));
    const int savedStdin = dup(STDIN_FILENO);
    dup2(in[0], STDIN_FILENO);

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t addrLen = sizeof(addr);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &addrLen), 0);
    const std::string tcp = "tcp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    const std::string dir = ScratchDir();
    const std::string fifo = dir + "/pipe.mkv";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string media = ReadFile(Media("srt_only.mkv"));
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);

    // What ends a start that waits: a writer for the FIFO, the end of the
    // standard input, an accepted connection.
    auto unblock = [&] {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        if (in[1] >= 0) close(in[1]);
        in[1] = -1;
        const int peer = accept(listener, nullptr, nullptr);
        if (peer >= 0) close(peer);
    };
    // A playlist that names a segment on the listening socket.
    const std::string playlist =
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp" + tcp.substr(3) + "/a.ts\n#EXT-X-ENDLIST\n";
    struct Case {
        std::string name;
        std::string file;  // what is written to that name first, if anything
        std::string bytes;
    } cases[] = {
        {"pipe:0", "", ""},
        {tcp, "", ""},
        {fifo, "", ""},
        {"/dev/zero", "", ""},
        {"list.m3u8", "list.m3u8", playlist},
        {"pipe:0", "pipe:0", media},
        // "tcp://h:p" is the path "tcp:/h:p".
        {tcp, "tcp:/" + tcp.substr(6), media},
    };
    mkdir("tcp:", 0755);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.file.empty() ? "" : " (a regular file)"));
        if (!c.file.empty()) WriteFile(c.file, c.bytes);
        const bool bConverted = c.bytes == media;
        const LiveOutcome outcome = RunLive(Wide(c.name), unblock);
        EXPECT_TRUE(outcome.bStartAnswered);
        EXPECT_EQ(outcome.bRefused, !bConverted);
        EXPECT_EQ(outcome.text.find("Two\nlines") != std::string::npos, bConverted);
        EXPECT_EQ(outcome.text.find("from standard input"), std::string::npos);
        EXPECT_LT(accept(listener, nullptr, nullptr), 0) << "a connection arrived";
        int nUnread = 0;
        ioctl(in[0], FIONREAD, &nUnread);
        EXPECT_EQ(nUnread, static_cast<int>(stdinText.size())) << "the standard input was read";
    }

    EXPECT_EQ(chdir(cwd), 0);
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    close(in[0]);
    if (in[1] >= 0) close(in[1]);
    close(listener);
    unlink(fifo.c_str());
}

// The host's callback destroys its converter: the call returns at once, no
// callback follows, and the worker frees the converter and ends once the
// callback has returned. Seeking and playing from the callback still answer.
TEST(RobustLive, DestroyFromTheCallbackFreesTheConverterAfterItReturns)
{
    struct Case {
        const char* pszMedia;
        size_t nDestroyAt;  // the delivery whose callback destroys
    } cases[] = {
        {"long_ass.mkv", 1},  // a batch in the middle of the stream
        {"long_ass.mkv", 2},  // the last batch, after a seek from the first
        {"ass_only.mkv", 1},  // the only batch, at the end of the stream
    };
    // A sanitizer's own thread, started with the first thread, is no worker.
    std::thread([] {}).join();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszMedia) + " " + std::to_string(c.nDestroyAt));
        const size_t nThreads = ThreadCount();
        LiveProbe probe;
        std::atomic<int> nSeek{-1};
        std::atomic<int> nPlay{-1};
        std::atomic<bool> bDestroyed{false};
        std::atomic<long long> llDestroyUs{-1};
        probe.m_onDelivery = [&](LiveProbe& self, size_t n) {
            if (n < c.nDestroyAt) {
                nSeek = JSTSeekSubpicWebVTT(self.m_hHandle, 0);
                nPlay = JSTPlaySubpicWebVTT(self.m_hHandle);
                return;
            }
            if (n > c.nDestroyAt) return;
            const auto t0 = std::chrono::steady_clock::now();
            JSTInterSubDestroy(self.m_hHandle);
            llDestroyUs =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
                    .count();
            bDestroyed = true;
        };
        std::wstring name = Wide(Media(c.pszMedia));
        probe.m_hHandle = JSTStartInterSub(&name[0], 0, &LiveProbe::CallBack, &probe);
        ASSERT_NE(probe.m_hHandle, nullptr);
        EXPECT_EQ(JSTPlaySubpicWebVTT(probe.m_hHandle), 1);
        EXPECT_STREQ(probe.WaitForLine({kOverConverted}), kOverConverted);

        // The worker is gone once its thread has ended.
        for (int i = 0; i < 1000 && ThreadCount() > nThreads; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(ThreadCount(), nThreads);
        EXPECT_TRUE(bDestroyed);
        EXPECT_GE(llDestroyUs.load(), 0);
        EXPECT_LT(llDestroyUs.load(), 100000) << "the destroy waited";
        EXPECT_EQ(probe.Deliveries().size(), c.nDestroyAt);
        if (c.nDestroyAt > 1) {
            EXPECT_EQ(nSeek, 1);
            EXPECT_EQ(nPlay, 0);
        }
    }
}

// What a host's callback throws ends the worker, not the host's process; the
// handle is destroyed as usual afterwards.
TEST(RobustLive, ExceptionOnTheWorkerEndsOnlyTheWorker)
{
    struct Case {
        std::function<void()> raise;
        const char* pszLine;
    } cases[] = {
        {[] { throw std::bad_alloc(); }, "BaseThread::thread_func:out of memory\r\n"},
        {[] { throw std::runtime_error("host"); }, "BaseThread::thread_func:unexpected error\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszLine);
        LiveProbe probe;
        probe.m_onDelivery = [&](LiveProbe&, size_t) { c.raise(); };
        std::wstring name = Wide(Media("ass_only.mkv"));
        StdoutCapture capture;
        void* hInterSub = JSTStartInterSub(&name[0], 0, &LiveProbe::CallBack, &probe);
        ASSERT_NE(hInterSub, nullptr);
        JSTPlaySubpicWebVTT(hInterSub);
        EXPECT_EQ(probe.WaitForLine({kEndMark}), kEndMark);
        for (int i = 0; i < 1000 && probe.Deliveries().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        JSTInterSubDestroy(hInterSub);
        EXPECT_NE(capture.Take().find(c.pszLine), std::string::npos);
        EXPECT_EQ(probe.Deliveries().size(), 1u);
        EXPECT_FALSE(probe.Saw("subpicstream")) << "the worker's loop ended normally";
    }
}

// ---- slots and conversions from several threads ------------------------------

// Two threads open, walk and close slots as fast as they can: no slot is
// handed to both, every walk sees its file's cues, and nothing races.
TEST(RobustSlots, TwoThreadsOpenQueryAndCloseAtOnce)
{
    const std::string path = WriteFile("small.srt", kSmallSrt);
    JSTInitLib();
    std::atomic<int> owners[kSlotCount];
    for (std::atomic<int>& o : owners) o = -1;
    std::atomic<int> nFaults{0};
    StdoutCapture quiet;
    auto hammer = [&](int me) {
        std::wstring wide = Wide(path);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        for (int round = 0; round < 20000 && std::chrono::steady_clock::now() < until; ++round) {
            const int nSlot = JSTOpenSubTitleFile(&wide[0], 0);
            if (nSlot < 0 || nSlot >= kSlotCount || owners[nSlot].exchange(me) != -1) {
                ++nFaults;
                continue;
            }
            std::string texts;
            stSubTitle* cue = nullptr;
            long lDelta = 0;
            for (long t = 0; JSTGetNearbySubTitle(nSlot, t, &cue, &lDelta) == 0; t = cue->lStart + 1) {
                texts += cue->szText;
                if (JSTGetRemainSubTitle(nSlot, &cue) != eJSTErrNoSubTitle) ++nFaults;
            }
            if (texts != "firstsecondthird") ++nFaults;
            owners[nSlot] = -1;
            if (JSTClose(nSlot) != 0) ++nFaults;
        }
    };
    std::thread a(hammer, 0);
    std::thread b(hammer, 1);
    a.join();
    b.join();
    quiet.Take();
    EXPECT_EQ(nFaults, 0);
    // Both threads closed what they opened.
    for (int i = 0; i < kSlotCount; ++i) EXPECT_EQ(JSTClose(i), eJSTErrNoObject) << i;
}

// The conversions use no slot and take no lock: on four threads at once each
// writes what it writes alone, while slots are used on the host's thread.
TEST(RobustConversions, ConversionsOnSeveralThreadsAtOnce)
{
    std::string srt;
    for (int i = 0; i < 200; ++i) {
        char cue[96];
        snprintf(cue, sizeof(cue), "%d\n00:%02d:%02d,000 --> 00:%02d:%02d,500\n{\\i1}cue %d{\\i0}\n\n", i + 1,
                 i / 60, i % 60, i / 60, i % 60, i);
        srt += cue;
    }
    const std::string src = WriteFile("many.srt", srt);
    const std::string dir = ScratchDir();
    std::wstring wSrc = Wide(src);
    auto convert = [&](int k, const std::string& out) {
        std::wstring wOut = Wide(out);
        char info[128] = {};
        if (JSTGetSubTitleInfo(&wSrc[0], info, sizeof(info)) != 0) return -100;
        return k % 2 == 0 ? JSTMakeVTT(&wSrc[0], &wOut[0]) : JSTMakeSRT(&wSrc[0], &wOut[0]);
    };
    StdoutCapture quiet;
    const std::string refVtt = dir + "/ref.vtt";
    const std::string refSrt = dir + "/ref.srt";
    ASSERT_EQ(convert(0, refVtt), 0);
    ASSERT_EQ(convert(1, refSrt), 0);
    std::atomic<int> nFaults{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) {
        threads.emplace_back([&, k] {
            for (int r = 0; r < 10; ++r) {
                const std::string out = dir + "/t" + std::to_string(k) + "_" + std::to_string(r);
                if (convert(k, out) != 0 || ReadFile(out) != ReadFile(k % 2 == 0 ? refVtt : refSrt)) ++nFaults;
            }
        });
    }
    std::wstring wSrcSlot = Wide(src);
    JSTInitLib();
    for (int r = 0; r < 20; ++r) {
        const int nSlot = JSTOpenSubTitleFile(&wSrcSlot[0], 0);
        if (nSlot < 0 || JSTClose(nSlot) != 0) ++nFaults;
    }
    for (std::thread& t : threads) t.join();
    quiet.Take();
    EXPECT_EQ(nFaults, 0);
    EXPECT_NE(ReadFile(refVtt).find("\n<i>cue 199</i>"), std::string::npos);
}

}  // namespace
