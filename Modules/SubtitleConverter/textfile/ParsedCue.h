// A cue as the loader reads it: its text goes straight to the room the
// caller gives (the cue list's own text area), as read, never converted.
#ifndef PARSEDCUE_H
#define PARSEDCUE_H

#include <cstddef>
#include <cstdint>

#include "jdef.h"

namespace sc {

struct SParsedCue {
    // A text of at most kMaxCueText bytes and its terminator; the ASS and
    // SubRip readers store at most kMaxCueText - 1.
    static constexpr size_t kTextRoom = kMaxCueText + 1;
    // 0 for a cue; else the block holds none: kNoCueOfFormat for a line the
    // format defines that is no cue (an ASS "Comment:"), kUnreadable for
    // lines that could not be read as a cue.
    static constexpr int32_t kNoCueOfFormat = 1;
    static constexpr int32_t kUnreadable = 2;
    int32_t bIgnore = 0;
    int32_t lStart = 0;
    int32_t lDuration = 0;
    char* pszText = nullptr;  // kTextRoom bytes
    size_t nTextLen = 0;
    // Set by a reader whose cue's end was not after its start, so that the
    // cue got the shortest duration instead.
    bool bEndMended = false;
    // Frames per second for formats timed in frames: the caller's rate, or
    // 0 until the file names one (a reader may set it from the file).
    double dFrameRate = 0;
    // What a reader learned from one line for the lines after it, in its
    // own terms (the fields an ASS Format line names, that MicroDVD's first
    // line is past); 0 until then, at the start of the text.
    uint32_t nReaderState = 0;
};

// Reads the cue whose text starts at text; the bytes consumed as size_t, so
// that a cue longer than the int range is read whole. What the reader does
// not set keeps what the previous cue left; lines that carry no cue are
// marked bIgnore, with an empty text.
using BlockReader = size_t (*)(char* text, SParsedCue& cue);

}  // namespace sc

#endif
