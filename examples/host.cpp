// A host of the library: lists the cues of a subtitle file in time order and,
// given a second path, converts the file to WebVTT there.
// Usage: host SUBTITLE_FILE [OUT.vtt]
#include <SubtitleConverter/STDemux.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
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
    return JSTMakeVTT(&src[0], &dst[0]) == 0 ? 0 : 1;  // whole file to WebVTT
}
