// SAMI: an HTML-like document whose <SYNC Start=ms> tags each start a cue
// that lasts until the next SYNC. The text of a SYNC is what a browser
// would show of its <P> elements, one line each, with SubRip's <b>, <i>,
// <u> and <font> kept as markup.
#include <cstring>

#include "SamiText.h"
#include "TextFormat.h"
#include "Wrap32.h"

namespace sc {

namespace {

// How long the last cue lasts when its SYNC names no End, as the last
// h:mm:ss:text line does.
constexpr int32_t kLastCueMs = 1000;
// SYNCs looked at past a cue for a later start; a longer run of equal
// starts gives the cue the last cue's time.
constexpr int kLookAhead = 16;

// The document starts with its <SAMI> tag, in any letter case.
bool ProbeSami(const char* text) { return StartsWithTag(text, "sami"); }

// Cues start at the first SYNC; a document without one has no cue.
char* FindSamiBody(char* text)
{
    char* sync = const_cast<char*>(FindTag(text, "sync"));
    return sync != nullptr ? sync : text + strlen(text);
}

// The start of the next SYNC after p that has a readable one and is later
// than lStart, within kLookAhead SYNCs; false where there is none.
bool NextLaterStart(const char* p, int32_t lStart, int32_t& lNext)
{
    for (int i = 0; i < kLookAhead; ++i) {
        const char* sync = FindTag(p, "sync");
        if (sync == nullptr) return false;
        SSyncTimes times;
        const char* after = ReadSyncTag(sync, times);
        if (times.bStart && times.lStart > lStart) {
            lNext = times.lStart;
            return true;
        }
        if (times.bStart && times.lStart < lStart) return false;  // out of order: no later SYNC follows here
        p = after;
    }
    return false;
}

// One SYNC from its tag up to the next SYNC (or the end of the body).
size_t ReadSync(char* text, SParsedCue& cue)
{
    cue.bIgnore = 1;
    if (!StartsWithTag(text, "sync")) {
        // Anything before a SYNC is no text: the next SYNC, or the end.
        const char* next = FindTag(text + 1, "sync");
        return next != nullptr ? static_cast<size_t>(next - text) : strlen(text);
    }
    SSyncTimes times;
    const char* content = ReadSyncTag(text, times);
    const char* next = FindTag(content, "sync");
    const char* bodyEnd = FindBodyEnd(content, next);
    const size_t used = next != nullptr ? static_cast<size_t>(next - text) : strlen(text);
    if (!times.bStart) return used;  // never a cue at 0

    cue.nTextLen = SamiCueText(content, bodyEnd, cue.pszText, SParsedCue::kTextRoom - 1);
    if (cue.nTextLen == 0) return used;  // a blank SYNC only ends the cue before it
    cue.bIgnore = 0;
    cue.lStart = times.lStart;
    int32_t lNext = 0;
    if (next != nullptr && NextLaterStart(next, times.lStart, lNext))
        cue.lDuration = Wrap32(static_cast<int64_t>(lNext) - times.lStart);
    else if (times.bEnd && times.lEnd > times.lStart)
        cue.lDuration = Wrap32(static_cast<int64_t>(times.lEnd) - times.lStart);
    else
        cue.lDuration = kLastCueMs;
    return used;
}

// A part of a long document starts at a SYNC tag: the whole parse reads
// each SYNC up to the next one, wherever that stands, so it starts a read
// on every SYNC tag there is.
const char* NextSamiPartStart(const char* from, const char* end) { return FindTag(from + 1, "sync", end); }

}  // namespace

extern const STextFormat kSamiFormat = {
    eJSTFileTypeSMI,
    "SAMI",
    "SMI Subtitles",
    "eJSTFileTypeSMI",
    ProbeSami,
    FindSamiBody,
    nullptr,
    ReadSync,
    NextSamiPartStart,
    nullptr,
    "the text opens with <SAMI (in any letter case)",
};

}  // namespace sc
