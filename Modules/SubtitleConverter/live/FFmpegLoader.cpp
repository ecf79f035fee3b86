#include "FFmpegLoader.h"

#include <dlfcn.h>

#include <initializer_list>
#include <mutex>

#include "BoundedCopy.h"

using namespace sc;

namespace {

#define SC_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)

void SetError(char* pszError, size_t nErrorCap, const char* pszText)
{
    if (nErrorCap == 0) return;
    BoundedCopy(pszError, pszText != nullptr ? pszText : "unknown error", nErrorCap - 1,
                nErrorCap - 1);
}

// The process-wide state. FFmpeg stays loaded until the process ends: its
// global state (log level, codec tables) outlives any one input, and a
// library unloaded by a static destructor could leave a converter that is
// destroyed later without its code.
struct LoadedFFmpeg {
    std::once_flag once;
    bool bLoaded = false;
    FFmpegApi api = {};
    char szError[512] = {};
};

LoadedFFmpeg& State()
{
    static LoadedFFmpeg state;
    return state;
}

}  // namespace

FFmpegLibraryNames FFmpegSonames()
{
    return {SC_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), SC_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
            SC_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)};
}

bool LoadFFmpegLibraries(const FFmpegLibraryNames& names, FFmpegApi* pApi, char* pszError,
                         size_t nErrorCap)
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
#define SC_FFMPEG_RESOLVE(lib, name)                                        \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(libs.h##lib, #name)); \
    if (api.name == nullptr) {                                              \
        SetError(pszError, nErrorCap, dlerror());                           \
        return false;                                                       \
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
    std::call_once(state.once, [&state] {
        state.bLoaded =
            LoadFFmpegLibraries(FFmpegSonames(), &state.api, state.szError, sizeof(state.szError));
    });
    return state.bLoaded ? &state.api : nullptr;
}

const char* FFmpegLoadError()
{
    GetFFmpeg();
    return State().szError;
}
