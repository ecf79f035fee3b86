// Runs one library call on a file and prints its result, for tests that run
// it in a child process under a limit the test sets (memory, file size,
// descriptors) or without standard output.
// Usage: limited_open open|vtt|srt|info SOURCE [DESTINATION]
//        limited_open live-without-descriptors MEDIA
//        limited_open vtt-without-stdout THREADS SOURCE...
//        limited_open stack-depth OUTDIR MEDIA SOURCE...
//        limited_open small-stack BYTES OUTDIR MEDIA SOURCE...
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DemuxFF.h"
#include "STDemux.h"
#include "jplatform.h"

namespace {

std::wstring Wide(const char* psz)
{
    // The tests pass ASCII paths.
    std::wstring out;
    for (; *psz != 0; ++psz) out += static_cast<wchar_t>(static_cast<unsigned char>(*psz));
    return out;
}

// The codec of the stream a new converter took (0: refused).
int StartAndDestroy(const char* pszMedia)
{
    std::wstring media = Wide(pszMedia);
    void* h = JSTStartInterSub(&media[0], 0, nullptr, nullptr);
    const int nCodec = h != nullptr ? static_cast<CDemuxFF*>(h)->m_nCodecId : -1;
    JSTInterSubDestroy(h);
    return nCodec;
}

// The first converter starts while every descriptor is taken, the next two
// once they are free again: "first=0 then=N again=N" when the load of
// FFmpeg is tried again, "first=0 then=0 ..." when the first failure stuck.
int LiveWithoutDescriptors(const char* pszMedia)
{
    std::vector<int> taken;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    const int nFirst = StartAndDestroy(pszMedia);
    for (const int fd : taken) close(fd);
    const int nThen = StartAndDestroy(pszMedia);
    const int nAgain = StartAndDestroy(pszMedia);
    printf("taken=%zu first=%d then=%d again=%d\n", taken.size(), nFirst, nThen, nAgain);
    return 0;
}

// Converts every SOURCE to SOURCE.vtt on THREADS threads, all at once, with
// descriptors 0 and 1 closed as a daemon may have them; the results go to
// the standard output the process was started with: how many failed,
// whether 0 and 1 are still closed after it all, and the descriptor
// _wfopen_s gave.
int VttWithoutStdout(int nThreads, int argc, char** argv)
{
    fflush(stdout);
    const int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; ++t)
        threads.emplace_back([&] {
            for (int i; (i = next.fetch_add(1)) < argc;) {
                std::wstring src = Wide(argv[i]);
                std::wstring dst = Wide((std::string(argv[i]) + ".vtt").c_str());
                if (JSTMakeVTT(&src[0], &dst[0]) != 0) ++failed;
            }
        });
    for (std::thread& t : threads) t.join();
    FILE* f = nullptr;
    std::wstring first = Wide(argv[0]);
    _wfopen_s(&f, &first[0], L"rb");
    const int nStreamFd = f != nullptr ? fileno(f) : -1;
    const bool bCloexec = f != nullptr && (fcntl(nStreamFd, F_GETFD) & FD_CLOEXEC) != 0;
    if (f != nullptr) fclose(f);
    const bool bLowClosed = fcntl(STDIN_FILENO, F_GETFD) == -1 && fcntl(STDOUT_FILENO, F_GETFD) == -1;
    dprintf(saved, "failed=%d low-closed=%d wfopen-above=%d\n", failed.load(), bLowClosed ? 1 : 0,
            nStreamFd > 2 && bCloexec ? 1 : 0);
    return 0;
}

// What a host thread calls: for each SOURCE, the info, an open with a query
// and the two conversions into OUTDIR; for MEDIA, a live converter started
// and destroyed (its worker is a thread of the library's own).
struct HostCalls {
    std::string outDir;
    std::string media;
    std::vector<std::string> sources;
    // One step: which call, on which file.
    std::string step;
    size_t nStep = 0;  // run only this step (1-based); 0: all
};

void RunHostCalls(HostCalls& calls)
{
    size_t n = 0;
    auto wanted = [&](const std::string& step) {
        ++n;
        if (calls.nStep != 0 && calls.nStep != n) return false;
        calls.step = step;
        return true;
    };
    for (const std::string& source : calls.sources) {
        std::wstring src = Wide(source.c_str());
        const std::string base = calls.outDir + "/" + source.substr(source.rfind('/') + 1);
        std::wstring vtt = Wide((base + ".vtt").c_str());
        std::wstring srt = Wide((base + ".out.srt").c_str());
        if (wanted("info " + source)) {
            char info[512] = {0};
            JSTGetSubTitleInfo(&src[0], info, sizeof(info));
        }
        if (wanted("open " + source)) {
            JSTInitLib();
            const int slot = JSTOpenSubTitleFile(&src[0], -1);
            stSubTitle* cue = nullptr;
            long delta = 0;
            if (slot >= 0) {
                JSTGetNearbySubTitle(slot, 0, &cue, &delta);
                JSTGetRemainSubTitle(slot, &cue);
                JSTClose(slot);
            }
            JSTCleanLib();
        }
        if (wanted("vtt " + source)) JSTMakeVTT(&src[0], &vtt[0]);
        if (wanted("srt " + source)) JSTMakeSRT(&src[0], &srt[0]);
    }
    if (!calls.media.empty() && wanted("live " + calls.media)) StartAndDestroy(calls.media.c_str());
}

void* HostThread(void* pCalls)
{
    RunHostCalls(*static_cast<HostCalls*>(pCalls));
    return nullptr;
}

void* IdleThread(void*) { return nullptr; }

constexpr size_t kMeasuredStack = 1 << 20;
constexpr unsigned char kUnused = 0xA5;

// Runs fn on a thread whose stack is a fresh area filled with kUnused, and
// returns how many bytes from its top were written: the thread's start
// (its control block and TLS live at the top of a stack given this way)
// and everything fn called.
size_t StackUsed(void* (*fn)(void*), void* arg)
{
    void* area = mmap(nullptr, kMeasuredStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return 0;
    memset(area, kUnused, kMeasuredStack);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, area, kMeasuredStack);
    pthread_t thread;
    size_t used = 0;
    if (pthread_create(&thread, &attr, fn, arg) == 0) {
        pthread_join(thread, nullptr);
        const unsigned char* p = static_cast<const unsigned char*>(area);
        size_t untouched = 0;
        while (untouched < kMeasuredStack && p[untouched] == kUnused) ++untouched;
        used = kMeasuredStack - untouched;
    }
    pthread_attr_destroy(&attr);
    munmap(area, kMeasuredStack);
    return used;
}

HostCalls CallsFrom(int argc, char** argv)
{
    HostCalls calls;
    calls.outDir = argv[0];
    calls.media = argv[1];
    for (int i = 2; i < argc; ++i) calls.sources.push_back(argv[i]);
    return calls;
}

// Each step on a thread of its own, in this one process, in order (so that
// what a step loads first, a character-set module, FFmpeg, is loaded on
// its thread): "step depth=N" per step and "idle depth=N" for a thread
// that calls nothing.
int StackDepth(int argc, char** argv)
{
    HostCalls calls = CallsFrom(argc, argv);
    // Four per source, one for the media file.
    const size_t nSteps = calls.sources.size() * 4 + (calls.media.empty() ? 0 : 1);
    printf("idle depth=%zu\n", StackUsed(IdleThread, nullptr));
    for (size_t k = 1; k <= nSteps; ++k) {
        calls.nStep = k;
        const size_t used = StackUsed(HostThread, &calls);
        fflush(stdout);
        printf("%s depth=%zu\n", calls.step.c_str(), used);
    }
    return 0;
}

// Every step on one thread created with a stack of BYTES (as a host asks
// for one): "done" once all have returned; a stack too small ends the
// process with SIGSEGV instead.
int SmallStack(size_t nBytes, int argc, char** argv)
{
    HostCalls calls = CallsFrom(argc, argv);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (pthread_attr_setstacksize(&attr, nBytes) != 0) {
        printf("stack size refused\n");
        return 0;
    }
    pthread_t thread;
    if (pthread_create(&thread, &attr, HostThread, &calls) != 0) return 3;
    pthread_join(thread, nullptr);
    fflush(stdout);
    printf("done\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    if (strcmp(argv[1], "stack-depth") == 0) return argc < 5 ? 2 : StackDepth(argc - 2, argv + 2);
    if (strcmp(argv[1], "small-stack") == 0) {
        return argc < 6 ? 2 : SmallStack(strtoul(argv[2], nullptr, 10), argc - 3, argv + 3);
    }
    if (strcmp(argv[1], "live-without-descriptors") == 0) return LiveWithoutDescriptors(argv[2]);
    if (strcmp(argv[1], "vtt-without-stdout") == 0) {
        return argc < 4 ? 2 : VttWithoutStdout(atoi(argv[2]), argc - 3, argv + 3);
    }
    std::wstring src = Wide(argv[2]);
    std::wstring dst = Wide(argc > 3 ? argv[3] : "");
    int result = 0;
    if (strcmp(argv[1], "open") == 0) {
        JSTInitLib();
        result = JSTOpenSubTitleFile(&src[0], 0);
        JSTCleanLib();
    } else if (strcmp(argv[1], "vtt") == 0) {
        result = JSTMakeVTT(&src[0], &dst[0]);
    } else if (strcmp(argv[1], "srt") == 0) {
        result = JSTMakeSRT(&src[0], &dst[0]);
    } else if (strcmp(argv[1], "info") == 0) {
        char info[128] = {0};
        result = JSTGetSubTitleInfo(&src[0], info, sizeof(info));
    } else {
        return 2;
    }
    fflush(stdout);
    printf("result=%d\n", result);
    return 0;
}
