// Runs one library call on a file and prints its result, for tests that run
// it in a child process under a limit the test sets (memory, file size,
// descriptors) or without standard output.
// Usage: limited_open open|vtt|srt|info SOURCE [DESTINATION]
//        limited_open live-without-descriptors MEDIA
//        limited_open vtt-without-stdout THREADS SOURCE...
#include <fcntl.h>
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
// descriptor 1 closed as a daemon has it; the results go to the standard
// output the process was started with.
int VttWithoutStdout(int nThreads, int argc, char** argv)
{
    fflush(stdout);
    const int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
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
    dprintf(saved, "failed=%d\n", failed.load());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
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
