// One subtitle event of a packet to one WebVTT cue: the event is split into
// its times and its text, the text's override tags become cue markup, and
// the cue is appended with its number and timing line.
#include "DemuxFF.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "BoundedCopy.h"
#include "OverrideTags.h"
#include "SubtitleTime.h"
#include "WebVttText.h"
#include "Wrap32.h"

using namespace sc;

namespace {

// Fixed working areas of one conversion.
constexpr int kCueCapacity = 1024;  // what the tag conversion may fill
constexpr size_t kCueArea = 1026;
constexpr size_t kFieldChars = 20;  // start and end field copies
constexpr size_t kSafeCueArea = WebVttSafeCapacity(kMaxCueText);
// One cue as appended: its separating line ends, its header and its text.
constexpr size_t kCueWriteArea = 2 + kCueHeaderArea + kSafeCueArea;

// Commas before the event text in each layout.
constexpr int kDialogueCommas = 9;  // "Dialogue: Layer,Start,End,Style,Name,L,R,V,Effect,Text"
constexpr int kMatroskaCommas = 8;  // "ReadOrder,Layer,Style,Name,L,R,V,Effect,Text"

constexpr std::string_view kDialogue = "Dialogue";

// A mov_text sample opens with the length of its text, 16 bits big-endian.
constexpr size_t kMovTextLengthField = 2;

// Codecs whose packets current FFmpeg hands out as one event each, text
// only, with the times in the packet and no line end after the text.
bool IsBareTextCodec(int nCodecId)
{
    return nCodecId == AV_CODEC_ID_SUBRIP || nCodecId == AV_CODEC_ID_MOV_TEXT || nCodecId == AV_CODEC_ID_WEBVTT ||
           nCodecId == AV_CODEC_ID_TEXT;
}

bool IsOneEventPerPacket(int nCodecId) { return nCodecId == AV_CODEC_ID_ASS || IsBareTextCodec(nCodecId); }

// Position just after the nth comma of text, or npos when there are fewer.
// A packet holds one event and nothing after it, so its fields are found by
// their commas alone; a file's event lines are read with the token rule
// instead (formats/AssFormat.cpp), which also ends a field at a line end.
size_t AfterComma(std::string_view text, int nth)
{
    size_t pos = 0;
    for (int i = 0; i < nth; ++i) {
        const size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) return std::string_view::npos;
        pos = comma + 1;
    }
    return pos;
}

// A piece of a text that need not be terminated, cut to fit cap bytes with
// its terminator.
void CopyPiece(char* dst, size_t cap, std::string_view piece)
{
    CFixedArea(dst, cap).AppendCut(piece, eCut::eCharacter);
}

// At most kFieldChars characters of text from pos on; an empty field when
// pos lies past the text. A field may run on into the next one: the time
// parser reads only the leading time.
void CopyField(char* dst, std::string_view text, size_t pos)
{
    CopyPiece(dst, kFieldChars + 1, pos < text.size() ? text.substr(pos) : std::string_view());
}

// Appends "\n\n", the cue number and the timing line.
void AppendCueHeader(CFixedArea& out, int32_t nNumber, int32_t lStart, int32_t lEnd)
{
    char szHeader[kCueHeaderArea];
    out.Append("\n\n");
    out.Append(
        std::string_view(szHeader, FormatCueHeader(szHeader, sizeof(szHeader), nNumber, lStart, lEnd, '.')));
}

}  // namespace

void RemoveAllSpace(char* pszStr, unsigned long nLen)
{
    if (pszStr == nullptr || pszStr[0] == '\0') return;
    char szKept[kMaxCueText];
    size_t n = 0;
    for (const char* p = pszStr; *p != '\0' && *p != '\r' && *p != '\n' && n + 1 < sizeof(szKept); ++p) {
        if (*p != ' ') szKept[n++] = *p;
    }
    szKept[n] = '\0';
    // The padding up to nLen is part of the contract: callers size their
    // areas for it.
    strncpy(pszStr, szKept, nLen);
}

// A stream's event times are read as integers (0:00:08.03 is 8030 ms), as
// players of streams read them; the same fields in a file are read in
// single-precision seconds (EventTimeMs, formats/AssFormat.cpp: 8029 ms), as
// players of files do. Both are what hosts have always been given.
int SsaParseTime(char* pszTime)
{
    if (pszTime == nullptr) return 0;
    RemoveAllSpace(pszTime, kFieldChars);
    // A cleaned text of 20 characters has no terminator.
    const std::string_view text(pszTime, strnlen(pszTime, kFieldChars));
    const size_t colon1 = text.find(':');
    if (colon1 == std::string_view::npos) return 0;
    const size_t colon2 = text.find(':', colon1 + 1);
    if (colon2 == std::string_view::npos) return 0;
    const size_t dot = text.find('.', colon2 + 1);
    if (dot == std::string_view::npos) return 0;

    const int64_t llHours = LeadingInteger(text.substr(0, colon1).substr(0, 10));
    const int64_t llMinutes = LeadingInteger(text.substr(colon1 + 1, colon2 - colon1 - 1).substr(0, 10));
    const int64_t llSeconds = LeadingInteger(text.substr(colon2 + 1, dot - colon2 - 1).substr(0, 10));
    // The fraction is a decimal fraction of a second: SSA writes hundredths,
    // so its digits are read as the first three places of milliseconds.
    int64_t llMs = 0;
    int nPlace = 100;
    for (size_t i = dot + 1; i < text.size() && nPlace > 0; ++i, nPlace /= 10) {
        const char c = text[i];
        if (c < '0' || c > '9') break;
        llMs += (c - '0') * nPlace;
    }
    return Wrap32((llHours * 3600 + llMinutes * 60 + llSeconds) * 1000 + llMs);
}

char* CDemuxFF::ASS2VTT(char* src, int, char* dst, int cap) { return ConvertOverrideTags(src, dst, cap); }

bool CDemuxFF::PayloadText(const uint8_t* pData, int nSize, std::string_view* pText) const
{
    const size_t nPayload = pData != nullptr && nSize > 0 ? static_cast<size_t>(nSize) : 0;
    const char* pChars = reinterpret_cast<const char*>(pData);
    if (m_nCodecId != AV_CODEC_ID_MOV_TEXT) {
        // The cue settings and identifier of a WebVTT cue come as side
        // data: the payload is the cue text alone.
        *pText = nPayload > 0 ? std::string_view(pChars, nPayload) : std::string_view();
        return true;
    }
    if (nPayload < kMovTextLengthField) return false;
    const size_t nLength = static_cast<size_t>(pData[0]) << 8 | pData[1];
    // The style boxes after the text are left out; a length that runs past
    // the sample ends the text with the sample.
    const size_t nText = std::min(nLength, nPayload - kMovTextLengthField);
    // A sample without text only ends the one before it: it is no event.
    if (nText == 0) return false;
    *pText = std::string_view(pChars + kMovTextLengthField, nText);
    return true;
}

char* CDemuxFF::FindAssSubpicText(char* pszText, int nLen, char* pszCueText, int nCueCap, char* pszStart,
                                  char* pszEnd)
{
    if (pszText == nullptr || nLen <= 0) return nullptr;
    // A payload need not be terminated: nothing past nLen is read.
    const size_t nText = strnlen(pszText, static_cast<size_t>(nLen));
    const std::string_view text(pszText, nText);

    // The event text from pos on, up to nEnd, through the tag conversion:
    // the whole of it, so that a cut falls in the text a viewer reads and
    // never inside an override block.
    auto convert = [&](size_t pos, size_t nEnd) {
        ConvertOverrideTagsLength(text.substr(pos, nEnd - pos), pszCueText, nCueCap);
    };
    auto noText = [&] {
        if (nCueCap > 0) pszCueText[0] = '\0';
    };

    // Current FFmpeg hands out one event per packet for these, with the
    // times in the packet only.
    if (IsBareTextCodec(m_nCodecId)) {
        convert(0, nText);
        return nullptr;
    }
    if (m_nCodecId == AV_CODEC_ID_ASS) {
        const size_t body = AfterComma(text, kMatroskaCommas);
        if (body == std::string_view::npos)
            noText();
        else
            convert(body, nText);
        return nullptr;
    }

    if (text.find(kDialogue) == std::string_view::npos) return nullptr;
    CopyField(pszStart, text, AfterComma(text, 1));
    CopyField(pszEnd, text, AfterComma(text, 2));
    const size_t body = AfterComma(text, kDialogueCommas);
    if (body == std::string_view::npos) {
        // Too few fields for an event text: nothing of it is shown, and no
        // later event can be told apart either.
        noText();
        return nullptr;
    }
    const size_t next = text.find(kDialogue, body);
    if (next == std::string_view::npos) {
        convert(body, nText);
        return nullptr;
    }
    convert(body, next);
    return pszText + next;
}

char* CDemuxFF::ChangeToWebVTT(char* pszText, int nLen, long long llStart, long long llEnd, char* pszOut)
{
    char szCue[kCueArea] = {};
    char szStartField[kFieldChars + 1] = {};
    char szEndField[kFieldChars + 1] = {};

    char* pNext = FindAssSubpicText(pszText, nLen, szCue, kCueCapacity, szStartField, szEndField);
    ++m_llCueCount;

    int32_t lStart;
    int32_t lEnd;
    if (m_nCodecId == AV_CODEC_ID_SSA) {
        lStart = SsaParseTime(szStartField);
        lEnd = SsaParseTime(szEndField);
    } else {
        lStart = Wrap32(llStart);
        lEnd = Wrap32(llEnd);
    }
    // An event without a duration, or one that ends before it starts, is
    // shown for the shortest time rather than not at all.
    lEnd = Wrap32(EndAfterStart(lStart, lEnd));
    if (pszOut == nullptr) return pNext;
    // The caller's area has room for one more cue after its text.
    CFixedArea out(pszOut + strlen(pszOut), kCueWriteArea);

    // The text is written so that a WebVTT parser keeps all of it: a stray
    // "<" or "-->" or an empty line would otherwise cut the cue short.
    char szSafe[kSafeCueArea];
    const size_t nSafe = MakeWebVttSafe(szCue, szSafe, sizeof(szSafe));

    // An event with the times of the previous header continues that cue, so
    // its own number never shows.
    m_bEventContinues = lStart == m_lPrevStart && lEnd == m_lPrevEnd;
    if (m_bEventContinues) {
        // These packets carry no line end after their text, so a continuing
        // event starts a line of its own, unless the cue so far ends in a
        // line end already: a second one would make an empty line, and an
        // empty line ends the cue.
        if (IsOneEventPerPacket(m_nCodecId) && nSafe > 0 && !m_bCueAtLineStart) out.Append("\n");
    } else {
        m_nHeaderNumber = Wrap32(m_llCueCount);
        AppendCueHeader(out, m_nHeaderNumber, lStart, lEnd);
        m_lPrevStart = lStart;
        m_lPrevEnd = lEnd;
        m_bCueAtLineStart = true;
    }

    out.AppendCut(std::string_view(szSafe, nSafe), eCut::eCharacter);
    if (nSafe > 0) m_bCueAtLineStart = szSafe[nSafe - 1] == '\n' || szSafe[nSafe - 1] == '\r';
    return pNext;
}
