// ASS/SSA: the [Events] section's lines "Dialogue: Layer,Start,End,Style,
// Name,MarginL,MarginR,MarginV,Effect,Text", one cue each, or in the order
// the section's Format line names.
#include <algorithm>
#include <cstring>
#include <strings.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "DeferredLines.h"
#include "FormatReaders.h"
#include "SubtitleTime.h"
#include "TextFormat.h"
#include "TextLines.h"
#include "TokenReader.h"

namespace sc {

namespace {

// Scripts that leave out their info section start with another one.
bool ProbeAss(const char* text)
{
    static const char* const kSections[] = {"[Script Info]", "[V4+ Styles]", "[V4 Styles]", "[Events]"};
    for (const char* section : kSections)
        if (strncmp(text, section, strlen(section)) == 0) return true;
    return false;
}

// The line after the "[Events]" header, whether the file ends its lines
// with CR LF or with a bare LF; null when there is no such line.
char* FindEventsSection(char* text)
{
    static const char kHeader[] = "[Events]";
    const size_t headerLen = sizeof(kHeader) - 1;
    for (char* hit = strstr(text, kHeader); hit != nullptr; hit = strstr(hit + 1, kHeader)) {
        char* after = hit + headerLen;
        if (after[0] == '\r' && after[1] == '\n') return after + 2;
        if (after[0] == '\n') return after + 1;
    }
    return nullptr;
}

// Every event is one line: a part may start at any line that starts with
// a character (the parse steps over white space between events).
const char* NextEventPartStart(const char* from, const char* end)
{
    const char* line = static_cast<const char*>(memchr(from, '\n', static_cast<size_t>(end - from)));
    while (line != nullptr && ++line < end) {
        if (*line != ' ' && *line != '\t' && *line != '\r' && *line != '\n') return line;
        line = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
    }
    return nullptr;
}

// A line of the events section that is no Dialogue but that the format
// defines: another kind of event, the Format line, a comment.
bool IsLineOfTheFormat(const char* pszKey)
{
    static const char* const kKeys[] = {"Comment", "Format", "Picture", "Sound", "Movie", "Command", "Style"};
    for (const char* key : kKeys)
        if (strcmp(pszKey, key) == 0) return true;
    return pszKey[0] == ';' || pszKey[0] == '!';
}

// Where an event line's Start, End and Text stand among the fields after
// its kind, counted from 0; Text is the rest of the line.
struct SEventFields {
    unsigned nStart, nEnd, nText;
};

// A field a Format line does not name, and the most fields one is read for.
constexpr unsigned kNoField = 0xFF;
constexpr unsigned kMaxFields = kNoField - 1;

// The fields as the reader's state keeps them, with a bit that tells a
// state learned from a Format line from none.
uint32_t FieldsState(const SEventFields& f) { return 1u | f.nStart << 8 | f.nEnd << 16 | f.nText << 24; }
SEventFields FieldsOf(uint32_t state) { return {state >> 8 & 0xFF, state >> 16 & 0xFF, state >> 24 & 0xFF}; }

bool SameName(const char* b, const char* e, const char* name)
{
    while (b < e && (*b == ' ' || *b == '\t' || *b == '\r')) ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r')) --e;
    return static_cast<size_t>(e - b) == strlen(name) && strncasecmp(b, name, static_cast<size_t>(e - b)) == 0;
}

// The fields of the events below a Format line, from the names it lists
// after its kind (at names, up to lineEnd); false for a Format line that
// names no Start (a style section's).
bool FieldsOfFormatLine(const char* names, const char* lineEnd, SEventFields& f)
{
    f = {kNoField, kNoField, kNoField};
    unsigned index = 0;
    for (const char* b = names; b <= lineEnd && index < kMaxFields; ++index) {
        const char* comma = static_cast<const char*>(memchr(b, ',', static_cast<size_t>(lineEnd - b)));
        const char* e = comma != nullptr ? comma : lineEnd;
        if (f.nStart == kNoField && SameName(b, e, "Start"))
            f.nStart = index;
        else if (f.nEnd == kNoField && SameName(b, e, "End"))
            f.nEnd = index;
        else if (f.nText == kNoField && SameName(b, e, "Text"))
            f.nText = index;
        b = e + 1;
    }
    return f.nStart != kNoField;
}

// The two event lines differ only in where their fields stand (until a
// Format line says) and the name in their log line. The times are read as
// files have them, in single precision seconds ("0:00:08.03" is 8029 ms);
// the live converter reads the same fields of a stream's events as
// integers (SsaParseTime: 8030 ms), as players of streams do. The plain
// form, field by field through the token reader.
size_t ReadEventLinePlain(char* line, SParsedCue& cue, const SEventFields& usual, const char* pszLogName)
{
    char token[kCueToken];
    size_t pos = 0;
    // A line is read as one line: fields it lacks are empty, and never
    // taken from the next line, which is an event of its own.
    bool lineDone = false;
    auto field = [&](char sep, bool bKeep) {
        if (lineDone) {
            token[0] = 0;
            return;
        }
        ReadField(line, pos, token, sep, bKeep);
        lineDone = line[pos] == 0 || line[pos - 1] == '\n';
    };
    field(':', true);
    cue.bIgnore = 0;
    if (strcmp(token, "Dialogue") != 0) {
        PrintParseLine("%s:Ignore:%s\r\n", pszLogName, token);
        cue.bIgnore = IsLineOfTheFormat(token) ? SParsedCue::kNoCueOfFormat : SParsedCue::kUnreadable;
        SEventFields named;
        const char* lineEnd = LineEnd(line + pos);
        if (!lineDone && strcmp(token, "Format") == 0 && FieldsOfFormatLine(line + pos, lineEnd, named)) {
            cue.nReaderState = FieldsState(named);
            cue.pszText[0] = 0;
            cue.nTextLen = 0;
            return static_cast<size_t>(AfterLine(lineEnd) - line);
        }
    }
    const SEventFields f = cue.nReaderState != 0 ? FieldsOf(cue.nReaderState) : usual;

    // An event whose Start or End is missing or cannot be read carries no
    // cue; fields past the Text are part of it.
    bool bStart = false, bEnd = false;
    int32_t start = 0, end = 0;
    for (unsigned i = 0; i < f.nText && i <= std::max(f.nStart, f.nEnd) && !lineDone; ++i) {
        // Two calls, so that each reads its field with the loop of its own kind.
        if (i != f.nStart && i != f.nEnd) {
            field(',', false);
            continue;
        }
        field(',', true);
        if (i == f.nStart) bStart = ScanEventTime(token, start);
        if (i == f.nEnd) bEnd = ScanEventTime(token, end);
    }
    for (unsigned i = std::max(f.nStart, f.nEnd) + 1; i < f.nText && !lineDone; ++i) field(',', false);
    if (bStart && bEnd)
        SetCueTimes(cue, start, end);
    else
        cue.bIgnore = SParsedCue::kUnreadable;
    if (lineDone || f.nText == kNoField) {
        cue.pszText[0] = 0;
        cue.nTextLen = 0;
        if (!lineDone) SkipLine(line, pos);
    } else {
        cue.nTextLen = ReadLineText(line, pos, cue.pszText);
    }
    return pos;
}

// The line the plain form reads as almost every file writes it: a
// Dialogue whose fields before the Text each end at their comma, none
// holding a CR or filling a token. A field then reads as its bytes, and a
// time in it is read where it stands: the scan stops at the comma as it
// would at the token's end. 0, with the cue untouched, for any other line.
// Most Format lines put the Text within this many fields.
constexpr unsigned kUsualFields = 16;

// The positions of the first nCommas commas of the line's n bytes from
// pos, into at; fewer where a CR or the line's end comes first. Sixteen
// bytes a round while the line holds them.
unsigned FieldCommas(const char* line, size_t pos, size_t n, unsigned nCommas, size_t* at)
{
    unsigned found = 0;
#ifdef __SSE2__
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; pos + 16 <= n && found < nCommas; pos += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + pos));
        unsigned commas = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma)));
        const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
        // Commas after a CR are no field's end.
        if (crs != 0) commas &= (crs & (0u - crs)) - 1;
        for (; commas != 0 && found < nCommas; commas &= commas - 1)
            at[found++] = pos + static_cast<size_t>(__builtin_ctz(commas));
        if (crs != 0) return found;
    }
#endif
    for (; pos < n && found < nCommas; ++pos) {
        if (line[pos] == ',') at[found++] = pos;
        if (line[pos] == '\r') break;
    }
    return found;
}

size_t ReadUsualDialogue(char* line, SParsedCue& cue, const SEventFields& usual)
{
    static const char kKey[] = "Dialogue:";
    constexpr size_t kKeyLen = sizeof(kKey) - 1;
    if (strncmp(line, kKey, kKeyLen) != 0) return 0;
    const SEventFields f = cue.nReaderState != 0 ? FieldsOf(cue.nReaderState) : usual;
    if (f.nText == kNoField || f.nText > kUsualFields) return 0;
    // The line's end is found once: the fields' commas are looked for
    // within it, and the text ends there.
    const char* lineEnd = LineEnd(line + kKeyLen);
    const size_t n = static_cast<size_t>(lineEnd - line);
    size_t commas[kUsualFields];
    if (FieldCommas(line, kKeyLen, n, f.nText, commas) < f.nText) return 0;
    auto fieldAt = [&](unsigned i) { return i == 0 ? kKeyLen : commas[i - 1] + 1; };
    // Fields that all fit together each fit.
    if (f.nText > 0 && commas[f.nText - 1] - kKeyLen >= kCueToken - 2)
        for (unsigned i = 0; i < f.nText; ++i)
            if (commas[i] - fieldAt(i) >= kCueToken - 2) return 0;
    int32_t start = 0, end = 0;
    const bool bStart = f.nStart < f.nText && ScanEventTime(line + fieldAt(f.nStart), start);
    const bool bEnd = f.nEnd < f.nText && ScanEventTime(line + fieldAt(f.nEnd), end);
    cue.bIgnore = 0;
    if (bStart && bEnd)
        SetCueTimes(cue, start, end);
    else
        cue.bIgnore = SParsedCue::kUnreadable;
    size_t pos = fieldAt(f.nText);
    cue.nTextLen = ReadLineText(line, lineEnd, pos, cue.pszText);
    return pos;
}

size_t ReadEventLine(char* line, SParsedCue& cue, const SEventFields& usual, const char* pszLogName)
{
    const size_t n = ReadUsualDialogue(line, cue, usual);
    return n != 0 ? n : ReadEventLinePlain(line, cue, usual, pszLogName);
}

// Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text.
constexpr SEventFields kAssFields = {1, 2, 9};
// Marked, Start, End, Style, Text.
constexpr SEventFields kShortFields = {1, 2, 4};

}  // namespace

size_t ReadAssEvent(char* line, SParsedCue& cue) { return ReadEventLine(line, cue, kAssFields, "FormatASS"); }
size_t ReadShortEvent(char* line, SParsedCue& cue)
{
    return ReadEventLine(line, cue, kShortFields, "FormatSubrip");
}

size_t ReadAssEventPlain(char* line, SParsedCue& cue)
{
    return ReadEventLinePlain(line, cue, kAssFields, "FormatASS");
}
size_t ReadShortEventPlain(char* line, SParsedCue& cue)
{
    return ReadEventLinePlain(line, cue, kShortFields, "FormatSubrip");
}

extern const STextFormat kAssFormat = {
    eJSTFileTypeASS,
    "ASS",
    "ASS Subtitles",
    "AV_CODEC_ID_ASS",
    ProbeAss,
    FindEventsSection,
    "CDemuxCustom::OpenFile:find [Events] err",
    ReadAssEvent,
    NextEventPartStart,
    nullptr,
    "the text opens with a section of an ASS/SSA script ([Script Info], [V4+ Styles], [V4 Styles] or [Events])",
};

}  // namespace sc
