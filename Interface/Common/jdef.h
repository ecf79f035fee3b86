// Types that cross the library boundary: the cue record, result codes,
// file and output types, and the live converter's callback.
#ifndef JDEF_H
#define JDEF_H

#include <cstddef>
#include <cstdint>

// One cue as the host sees it. The layout is part of the binary interface,
// so every field has a fixed width and the offsets are checked below.
struct stSubTitle {
    int32_t nIndex;     // ordinal in file order, 0-based; sorting does not renumber
    int32_t bIgnore;    // set by the ASS parsers for non-Dialogue lines (never stored)
    int32_t lStart;     // ms
    int32_t lDuration;  // ms, may be negative
    int32_t lReserved;  // 0 in stored cues
    uint8_t byReserved[16];
    char szText[1032];  // UTF-8, NUL-terminated, at most 1024 characters
};

static_assert(sizeof(stSubTitle) == 1068, "stSubTitle must be 1068 bytes");
static_assert(offsetof(stSubTitle, nIndex) == 0, "nIndex offset");
static_assert(offsetof(stSubTitle, bIgnore) == 4, "bIgnore offset");
static_assert(offsetof(stSubTitle, lStart) == 8, "lStart offset");
static_assert(offsetof(stSubTitle, lDuration) == 12, "lDuration offset");
static_assert(offsetof(stSubTitle, lReserved) == 16, "lReserved offset");
static_assert(offsetof(stSubTitle, byReserved) == 20, "byReserved offset");
static_assert(offsetof(stSubTitle, szText) == 36, "szText offset");

// Longest cue text kept whole; a longer one keeps its first kMaxCueText - 1.
constexpr size_t kMaxCueText = 1024;

enum eJSTErr {
    eJSTErrParam = -1,
    eJSTErrOpen = -2,
    eJSTErrEmptyFile = -3,
    eJSTErrNoFreeSlot = -5,
    eJSTErrNoObject = -6,
    eJSTErrFormat = -7,
    eJSTErrUnSupport = -8,
    eJSTErrIconv = -14,
    eJSTErrNoSubTitle = -15,
};

enum eJSTFileType {
    eJSTFileTypeUnknown = 0,
    eJSTFileTypeASS = 1,
    eJSTFileTypeSRT = 2,
    eJSTFileTypeSMI = 3,  // SAMI: <SYNC Start=ms> cues of an HTML-like document
    eJSTFileTypeSUBT = 4,
    eJSTFileTypeVTT = 5,       // WebVTT: "WEBVTT" header, timed cue blocks
    eJSTFileTypeMicroDVD = 6,  // MicroDVD: "{start}{end}text" lines in frames ("SUB Subtitles")
    eJSTFileTypeMPL2 = 7,      // MPL2: "[start][end]text" lines in tenths of a second ("MPL2 Subtitles")
};

// What the parse of a text file tells a caller that asks for it through
// stJSTOpenOptions::pfnParseNote: each cue read, and each run of lines read
// that gave no cue, with their line numbers (1-based, in the text as read,
// after its conversion to UTF-8).
enum eJSTParseNote {
    eJSTParseNoteCue = 1,      // lines nLine..nLastLine gave the cue of file-order number nIndex
    eJSTParseNoteSkipped = 2,  // lines nLine..nLastLine could not be read as a cue and were skipped (nIndex -1)
    eJSTParseNoteIgnored = 3,  // lines nLine..nLastLine are of the format but hold no cue, e.g. an ASS
                               // "Comment:" event (nIndex -1)
};

// Flags of a cue's note.
enum eJSTParseNoteFlag {
    eJSTParseNoteEndNotAfterStart = 1,  // the end read was not after the start: the cue got 100 ms
};

struct stJSTParseNote {
    int32_t nKind;  // eJSTParseNote
    int32_t nIndex;
    int64_t nLine;
    int64_t nLastLine;
    int32_t nFlags;  // eJSTParseNoteFlag bits, for a cue
    int32_t nReserved;
};

// Called on the opening thread, during the open, once per note in the order
// of the text; pNote lives only during the call.
typedef void (*JSTParseNoteCallBack)(const stJSTParseNote* pNote, void* pUser);

// What a host may say about a text file in place of what the library would
// find out or keep, for JSTOpenSubTitleFileEx and JSTMakeSubtitleEx. Zero
// the record, set nSize to sizeof(stJSTOpenOptions), then set what is
// wanted: a field left 0 (or an empty name) changes nothing. The library
// reads only the first nSize bytes, so a host built against an older,
// shorter record keeps working when fields are added at its end.
struct stJSTOpenOptions {
    uint32_t nSize;      // sizeof(stJSTOpenOptions) as the host was built
    char szCharset[32];  // the source character set (an iconv name); "": detected
    // Frames per second of a MicroDVD file that names none. A file whose
    // first line names its rate ("{1}{1}25") is read at that rate whatever
    // is given here: this is for the files that do not say. 0 (or a value
    // that is not a positive number): 23.976, the rate players assume.
    double dFrameRate;
    int64_t llShiftMs;  // added to every start, in ms (may be negative)
    double dRateFrom;   // re-timing for another frame rate: every start and
    double dRateTo;     // duration times dRateFrom / dRateTo; both 0: none
    // Told of every cue and of every run of skipped lines while the file is
    // parsed (the parse then runs on the opening thread alone); null: not.
    JSTParseNoteCallBack pfnParseNote;
    void* pParseNoteUser;
};

enum eSubTitleType {
    eSubTitleTypeSRT = 1,
    eSubTitleTypeVTT = 2,
};

// The live converter hands each WebVTT batch to the host through this. It is
// called on the converter's worker thread, never on the host's, one call at
// a time per converter; pszText lives only during the call (copy what is
// kept). From here the host may seek, play or destroy its own converter (see
// STDemux.h), and should return soon: the worker reads no further packet
// until the call returns.
typedef void (*VttCallBack)(const char* pszText, void* pUser);

#endif
