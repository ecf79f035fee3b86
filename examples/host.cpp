// A host of the library: lists the cues of a subtitle file in time order and,
// given a second path, converts the file to WebVTT there.
// Usage: host SUBTITLE_FILE [OUT.vtt]
#include <SubtitleConverter/STDemux.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Paths are wide: one code point per wchar_t.
static std::wstring Wide(const char* path)
{
    const size_t n = std::mbstowcs(nullptr, path, 0);
    if (n == static_cast<size_t>(-1)) return std::wstring();
    std::wstring w(n + 1, L'\0');
    std::mbstowcs(&w[0], path, n + 1);
    w.resize(n);
    return w;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: host SUBTITLE_FILE [OUT.vtt]\n");
        return 2;
    }
    // Command-line paths come in the locale's encoding; UTF-8 where none is set.
    std::setlocale(LC_CTYPE, "");
    if (MB_CUR_MAX == 1) std::setlocale(LC_CTYPE, "C.UTF-8");
    std::wstring src = Wide(argv[1]);

    // The library writes its own diagnostic lines to standard output; the
    // cues go to standard error here to keep them apart.
    JSTInitLib();
    int slot = JSTOpenSubTitleFile(&src[0], -1);   // slot 0..15, or a negative code
    if (slot < 0) {
        fprintf(stderr, "open failed: %d\n", slot);
        JSTCleanLib();
        return 1;
    }
    long t = 0;                                    // playback time in ms
    stSubTitle* cue = nullptr;
    long delta = 0;
    // First cue starting at or after t, then the cues that start with it.
    while (JSTGetNearbySubTitle(slot, t, &cue, &delta) == 0) {
        const long start = cue->lStart;            // == t + delta
        do {
            fprintf(stderr, "%ld..%ld %s\n", start, start + cue->lDuration, cue->szText);
        } while (JSTGetRemainSubTitle(slot, &cue) == 0);
        t = start + 1;                             // move on to the next start time
    }
    JSTClose(slot);                                // cue pointers of the slot die here
    JSTCleanLib();

    if (argc < 3) return 0;
    std::wstring dst = Wide(argv[2]);
    if (JSTMakeVTT(&src[0], &dst[0]) != 0) return 1;  // whole file to WebVTT
    // The same with what the host knows of the file, in an options record:
    // zeroed, its size, the fields wanted (here the character set, so that
    // none is detected, and a shift of every start by 250 ms).
    stJSTOpenOptions options;
    memset(&options, 0, sizeof(options));
    options.nSize = sizeof(options);
    strcpy(options.szCharset, "UTF-8");
    options.llShiftMs = 250;
    std::wstring shifted = Wide((std::string(argv[2]) + ".shifted.vtt").c_str());
    return JSTMakeSubtitleEx(&src[0], &shifted[0], eSubTitleTypeVTT, &options) == 0 ? 0 : 1;
}
