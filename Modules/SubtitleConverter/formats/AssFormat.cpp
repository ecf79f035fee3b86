// ASS/SSA: the [Events] section's lines "Dialogue: Layer,Start,End,Style,
// Name,MarginL,MarginR,MarginV,Effect,Text", one cue each.
#include <cstring>

#include "DeferredLines.h"
#include "FormatReaders.h"
#include "SubtitleTime.h"
#include "TextFormat.h"
#include "TokenReader.h"
#include "Wrap32.h"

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

// The two event lines differ only in the fields they skip and the name in
// their log line. The times are read as files have them, in single
// precision seconds ("0:00:08.03" is 8029 ms); the live converter reads
// the same fields of a stream's events as integers (SsaParseTime: 8030 ms),
// as players of streams do.
size_t ReadEventLine(char* line, SParsedCue& cue, int nSkipBefore, int nSkipAfter, const char* pszLogName)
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
    auto skip = [&](char sep) { field(sep, false); };
    auto keep = [&](char sep) { field(sep, true); };
    keep(':');
    cue.bIgnore = 0;
    if (strcmp(token, "Dialogue") != 0) {
        PrintParseLine("%s:Ignore:%s\r\n", pszLogName, token);
        cue.bIgnore = IsLineOfTheFormat(token) ? SParsedCue::kNoCueOfFormat : SParsedCue::kUnreadable;
    }
    for (int i = 0; i < nSkipBefore; ++i) skip(',');

    // Start and end share the scan variables: a field that cannot be read
    // keeps what the previous scan left.
    int h = 0, m = 0;
    float s = 0.0f;
    keep(',');
    ScanEventTime(token, h, m, s);
    cue.lStart = EventTimeMs(h, m, s);
    keep(',');
    ScanEventTime(token, h, m, s);
    const int32_t duration = Wrap32(static_cast<int64_t>(EventTimeMs(h, m, s)) - cue.lStart);
    cue.lDuration = duration == 0 ? 100 : duration;

    for (int i = 0; i < nSkipAfter; ++i) skip(',');
    if (lineDone) {
        cue.pszText[0] = 0;
        cue.nTextLen = 0;
    } else {
        cue.nTextLen = ReadLineText(line, pos, cue.pszText);
    }
    return pos;
}

}  // namespace

size_t ReadAssEvent(char* line, SParsedCue& cue)
{
    // Layer; then Style, Name, MarginL, MarginR, MarginV, Effect.
    return ReadEventLine(line, cue, 1, 6, "FormatASS");
}

size_t ReadShortEvent(char* line, SParsedCue& cue) { return ReadEventLine(line, cue, 1, 1, "FormatSubrip"); }

extern const STextFormat kAssFormat = {
    eJSTFileTypeASS,   "ASS",        "ASS Subtitles",                          "AV_CODEC_ID_ASS",  ProbeAss,
    FindEventsSection, "CDemuxCustom::OpenFile:find [Events] err", ReadAssEvent, NextEventPartStart, nullptr,
    "the text opens with a section of an ASS/SSA script ([Script Info], [V4+ Styles], [V4 Styles] or [Events])",
};

}  // namespace sc
