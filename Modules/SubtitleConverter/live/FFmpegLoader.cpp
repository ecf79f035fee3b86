#include "FFmpegLoader.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "BoundedCopy.h"

using namespace sc;

namespace {

#define SC_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)

void SetError(char* pszError, size_t nErrorCap, const char* pszText)
{
    if (nErrorCap == 0) return;
    BoundedCopy(pszError, pszText != nullptr ? pszText : "unknown error", nErrorCap - 1, nErrorCap - 1);
}

// The process-wide state. FFmpeg stays loaded until the process ends: its
// global state (log level, codec tables) outlives any one input, and a
// library unloaded by a static destructor could leave a converter that is
// destroyed later without its code.
struct LoadedFFmpeg {
    std::mutex mutex;                  // one load at a time; guards what follows
    std::atomic<bool> bLoaded{false};  // set once, after api is complete
    bool bTried = false;               // a load was tried
    bool bFinal = false;               // a missing library or entry point: no retry
    FFmpegApi api = {};
    char szError[512] = {};
};

LoadedFFmpeg& State()
{
    static LoadedFFmpeg state;
    return state;
}

// A failure that a later load may not meet again: the process was out of
// descriptors or memory for the moment. The dynamic loader gives the
// system's reason as the end of its text ("...: Too many open files").
// Anything else (no such file, a library without an entry point, not a
// library at all) stays as it is: the load is not tried again.
bool PassingFailure(const char* pszError)
{
    if (pszError == nullptr) return false;
    for (const int nErrno : {EMFILE, ENFILE, ENOMEM, EAGAIN, EINTR}) {
        char buf[128];
        const char* pszReason = strerror_r(nErrno, buf, sizeof(buf));
        if (strstr(pszError, pszReason) != nullptr) return true;
    }
    // The loader's own words when it could not allocate its message.
    return strcmp(pszError, "out of memory") == 0;
}

}  // namespace

FFmpegLibraryNames FFmpegSonames()
{
    return {SC_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), SC_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
            SC_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)};
}

bool LoadFFmpegLibraries(const FFmpegLibraryNames& names, FFmpegApi* pApi, char* pszError, size_t nErrorCap)
{
    // What a failed load opened is closed again; a load that succeeds
    // keeps its libraries.
    struct Handles {
        void* havutil = nullptr;
        void* havcodec = nullptr;
        void* havformat = nullptr;
        bool bKeep = false;
        ~Handles()
        {
            if (bKeep) return;
            for (void* h : {havformat, havcodec, havutil})
                if (h != nullptr) dlclose(h);
        }
    } libs;
    // Each library is opened after those it depends on, so a missing one
    // is named in the message rather than a dependency of it.
    libs.havutil = dlopen(names.pszAvutil, RTLD_NOW | RTLD_LOCAL);
    if (libs.havutil != nullptr) libs.havcodec = dlopen(names.pszAvcodec, RTLD_NOW | RTLD_LOCAL);
    if (libs.havcodec != nullptr) libs.havformat = dlopen(names.pszAvformat, RTLD_NOW | RTLD_LOCAL);
    if (libs.havformat == nullptr) {
        SetError(pszError, nErrorCap, dlerror());
        return false;
    }
    // Each entry point comes from the library that defines it, not from
    // whatever the process found first under that name.
    FFmpegApi api = {};
    dlerror();
#define SC_FFMPEG_RESOLVE(lib, name)                                                                              \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(libs.h##lib, #name));                                   \
    if (api.name == nullptr) {                                                                                    \
        SetError(pszError, nErrorCap, dlerror());                                                                 \
        return false;                                                                                             \
    }
    SC_FFMPEG_ENTRY_POINTS(SC_FFMPEG_RESOLVE)
#undef SC_FFMPEG_RESOLVE
    *pApi = api;
    libs.bKeep = true;
    return true;
}

const FFmpegApi* GetFFmpeg()
{
    LoadedFFmpeg& state = State();
    if (state.bLoaded.load(std::memory_order_acquire)) return &state.api;
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.bLoaded.load(std::memory_order_relaxed)) return &state.api;
    if (state.bFinal) return nullptr;
    // Tried again on every use until it either succeeds (once: later calls
    // take the branch above) or fails for good.
    state.szError[0] = '\0';
    state.bTried = true;
    if (LoadFFmpegLibraries(FFmpegSonames(), &state.api, state.szError, sizeof(state.szError))) {
        state.szError[0] = '\0';
        state.bLoaded.store(true, std::memory_order_release);
        return &state.api;
    }
    state.bFinal = !PassingFailure(state.szError);
    return nullptr;
}

void FFmpegLoadError(char* pszError, size_t nErrorCap)
{
    if (nErrorCap == 0) return;
    LoadedFFmpeg& state = State();
    bool bTried;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        bTried = state.bTried;
    }
    if ((!bTried && GetFFmpeg() != nullptr) || state.bLoaded.load(std::memory_order_acquire)) {
        pszError[0] = '\0';
        return;
    }
    std::lock_guard<std::mutex> lock(state.mutex);
    BoundedCopy(pszError, state.szError, nErrorCap - 1, nErrorCap - 1);
}
