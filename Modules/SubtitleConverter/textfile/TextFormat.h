// The text formats the library reads, one entry each in one table: how a
// format is recognised, where its cues start, how one cue is read, where a
// long text may be cut into parts, what is done once all cues are in, and
// the names it is known by. Type detection, the loader, the info replies
// and subconv all read this table; each format fills its entry in a file
// of its own under formats/.
#ifndef TEXTFORMAT_H
#define TEXTFORMAT_H

#include <cstddef>

#include "ParsedCue.h"

class CCueList;

namespace sc {

struct STextFormat {
    int nType;                  // its eJSTFileType
    const char* pszName;        // as people call it: subconv's listings and JSON
    const char* pszReplyTitle;  // the title of its info reply
    const char* pszCountName;   // the type's name in the loader's count line
    // True when the text (converted to UTF-8, after a BOM and white space,
    // at most the first 1000 bytes of the file) is of this format.
    bool (*Probe)(const char* text);
    // Where the cues start in the whole text; null for the whole text. A
    // body that cannot be found is a format error, logged as pszNoBody.
    char* (*FindBody)(char* text);
    const char* pszNoBody;
    // Reads one cue; null for a format that is recognised but not read.
    BlockReader ReadBlock;
    // The first line after the one at from where a part of a long text may
    // start: where the parse of the whole text starts reading a cue. Null
    // for a format that is always read whole on one thread.
    const char* (*NextPartStart)(const char* from, const char* end);
    // Done once every cue is in and the list is sorted stably by start
    // (file order among equal starts); may be null.
    void (*Finish)(CCueList& list);
    // What the probe saw, for a person who asks why a file has this type.
    const char* pszProbeReason;
};

extern const STextFormat kAssFormat;
extern const STextFormat kSamiFormat;
extern const STextFormat kSubRipFormat;
extern const STextFormat kTimedLinesFormat;
extern const STextFormat kWebVttFormat;
extern const STextFormat kMicroDvdFormat;
extern const STextFormat kMpl2Format;

// The format of a type, or null.
const STextFormat* FindTextFormat(int nType);

// The first format whose probe takes text (after a BOM and white space), or null.
const STextFormat* ProbeTextFormat(const char* text);

// The info reply of a format, {"errCode":0,"subtitle":[{..."title":…}]},
// into out (kInfoReplyRoom bytes).
constexpr size_t kInfoReplyRoom = 128;
void InfoReply(const STextFormat& format, char* out);

}  // namespace sc

#endif
