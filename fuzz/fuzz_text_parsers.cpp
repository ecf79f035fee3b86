// Detection, the token reader and every cue parser on arbitrary text, and
// every fast form of the token rule, the line copy, the time readings and
// the event readers against its plain twin on the same text.
//
// Input: four parameter bytes, then the text.
//   [0] the token reader's buffer size: below 200 it is 1 + byte % 40, else 1020 to 1027
//   [1] the token reader's separator
//   [2] the converter handed to the parsers (0: none, as the loader passes)
//   [3] the parser of the loader-like loop when the text's own type has none
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "DemuxBase.h"
#include "FormatReaders.h"
#include "FuzzSupport.h"
#include "FileHandles.h"
#include "SubtitleTime.h"
#include "TextLines.h"
#include "TokenReader.h"
#include "TextFormat.h"
#include "jdef.h"

using namespace sc;

namespace {

constexpr size_t kParams = 4;

typedef int (CDemuxBase::*Parser)(char*, stSubTitle*, void*);

// Opened once: opening a converter per input would dominate the run. The
// wide targets make the conversion's fixed output area the limit.
void* Converter(uint8_t selector)
{
    static const char* const kPairs[][2] = {
        {"UTF-8", "UTF-8"},   {"UTF-8", "ISO-8859-1"}, {"UTF-8", "UTF-16LE"}, {"UTF-8", "SHIFT_JIS"},
        {"UTF-8", "GB18030"}, {"UTF-16", "UTF-8"},     {"UTF-32", "UTF-8"},   {"UTF-32", "ISO-8859-1"},
    };
    constexpr size_t kCount = sizeof(kPairs) / sizeof(kPairs[0]);
    static CIconv converters[kCount];
    const size_t choice = selector % (kCount + 1);
    if (choice == 0) return nullptr;
    CIconv& conv = converters[choice - 1];
    if (!conv.IsOpen()) conv.Open(kPairs[choice - 1][0], kPairs[choice - 1][1]);
    FUZZ_CHECK(conv.IsOpen());
    return conv.Get();
}

void CheckText(const stSubTitle& cue) { FUZZ_CHECK(strnlen(cue.szText, sizeof(cue.szText)) <= kMaxCueText); }

// The token rule written out plainly, for buffers of two bytes or more (a
// one-byte buffer holds only the terminator).
std::string ModelToken(const char* text, int& pos, int size, char sep)
{
    std::string token;
    for (char c; (c = text[pos]) != 0;) {
        ++pos;
        if (c == sep || c == '\n') break;
        if (c != '\r') token += c;
        if (token.size() == static_cast<size_t>(size - 1)) break;
    }
    return token;
}

void TokenReader(CDemuxBase& base, char* text, size_t len, int size, char sep)
{
    // Exactly size bytes, so that a write past them is caught.
    std::unique_ptr<char[]> out(new char[static_cast<size_t>(size)]);
    int pos = 0;
    FUZZ_CHECK(base.GetSplitValue(nullptr, pos, out.get(), size, sep) == -1 && pos == 0);
    for (size_t calls = 0; calls <= len + 1; ++calls) {
        const int before = pos;
        const int n = base.GetSplitValue(text, pos, out.get(), size, sep);
        FUZZ_CHECK(n >= 0 && n <= size - 1);
        FUZZ_CHECK(out[static_cast<size_t>(n)] == 0 && strlen(out.get()) == static_cast<size_t>(n));
        if (size >= 2) {
            int modelPos = before;
            FUZZ_CHECK(ModelToken(text, modelPos, size, sep) == out.get() && modelPos == pos);
        }
        // The windowed reader against the byte-at-a-time one, from here.
        std::unique_ptr<char[]> plain(new char[static_cast<size_t>(size)]);
        size_t fastPos = static_cast<size_t>(before), plainPos = static_cast<size_t>(before);
        const size_t nFast = ReadToken(text, fastPos, out.get(), static_cast<size_t>(size), sep);
        const size_t nPlain = ReadTokenPlain(text, plainPos, plain.get(), static_cast<size_t>(size), sep);
        FUZZ_CHECK(nFast == nPlain && fastPos == plainPos && strcmp(out.get(), plain.get()) == 0);
        FUZZ_CHECK(pos >= before && static_cast<size_t>(pos) <= len);
        if (text[before] == 0) {
            // At the end every call gives an empty token and stays there.
            FUZZ_CHECK(n == 0 && pos == before);
            return;
        }
        FUZZ_CHECK(pos > before);
    }
    fuzzsupport::Fail("the token reader did not reach the end of the text", __FILE__, __LINE__);
}

// The time readings of one line start (and event field) against their
// plain twins.
void TimeTwins(const char* p)
{
    int32_t a1 = 7, b1 = 7, a2 = 7, b2 = 7;
    FUZZ_CHECK(ScanEventTime(p, a1) == ScanEventTimePlain(p, a2) && a1 == a2);
    a1 = b1 = a2 = b2 = 7;
    FUZZ_CHECK(ReadSubRipTimeLine(p, a1, b1) == ReadSubRipTimeLinePlain(p, a2, b2) && a1 == a2 && b1 == b2);
    a1 = b1 = a2 = b2 = 7;
    FUZZ_CHECK(ReadCommonSubRipTimeLine(p, a1, b1) == ReadCommonSubRipTimeLinePlain(p, a2, b2) && a1 == a2 &&
               b1 == b2);
    FUZZ_CHECK(IsSubRipTimeLine(p) == IsSubRipTimeLinePlain(p));
    FUZZ_CHECK(LooksLikeSubRipTimeLine(p) == LooksLikeSubRipTimeLinePlain(p));
}

// The CR-dropping copy of each of the first lines of the text (and of the
// rest of the line after a comma) against its plain twin, into a room of
// exactly room + 1 bytes.
void CopyTwinsOnText(const char* text, size_t room)
{
    std::unique_ptr<char[]> fast(new char[room + 1]), plain(new char[room + 1]);
    size_t n = 0;
    for (const char* p = text; n < 64; ++n) {
        const char* e = strchr(p, '\n');
        if (e == nullptr) e = p + strlen(p);
        for (const char* b : {p, static_cast<const char*>(memchr(p, ',', static_cast<size_t>(e - p)))}) {
            if (b == nullptr) continue;
            const size_t nFast = CopyLineText(b, e, fast.get(), room);
            FUZZ_CHECK(nFast == CopyLineTextPlain(b, e, plain.get(), room) &&
                       memcmp(fast.get(), plain.get(), nFast + 1) == 0);
        }
        if (*e == 0) break;
        p = e + 1;
    }
}

// The event readers against their plain twins at the text's start and
// after each of its first line feeds, in the state before any Format line
// and in the one of a Format line that moves the fields (from the input).
void EventTwinsOnText(char* text, uint8_t param)
{
    using Reader = size_t (*)(char*, SParsedCue&);
    const Reader pairs[][2] = {{ReadAssEvent, ReadAssEventPlain}, {ReadShortEvent, ReadShortEventPlain}};
    const uint32_t moved = 1u | (param % 4u) << 8 | (param / 4u % 4u) << 16 | (param / 16u % 16u) << 24;
    std::unique_ptr<char[]> roomFast(new char[SParsedCue::kTextRoom]), roomPlain(new char[SParsedCue::kTextRoom]);
    size_t n = 0;
    for (char* line = text; n < 64; ++n) {
        for (const auto& pair : pairs) {
            for (uint32_t state : {0u, moved}) {
                SParsedCue fast, plain;
                fast.pszText = roomFast.get();
                plain.pszText = roomPlain.get();
                fast.nReaderState = plain.nReaderState = state;
                const size_t nFast = pair[0](line, fast);
                FUZZ_CHECK(nFast == pair[1](line, plain));
                FUZZ_CHECK(fast.bIgnore == plain.bIgnore && fast.lStart == plain.lStart &&
                           fast.lDuration == plain.lDuration && fast.bEndMended == plain.bEndMended &&
                           fast.nReaderState == plain.nReaderState && fast.nTextLen == plain.nTextLen &&
                           strcmp(fast.pszText, plain.pszText) == 0);
            }
        }
        char* e = strchr(line, '\n');
        if (e == nullptr) break;
        line = e + 1;
    }
}

// At the text's start, after each line feed and after each comma (where
// event fields start), 64 at most: the plain forms copy the line they read.
void TimeTwinsOnText(const char* text)
{
    TimeTwins(text);
    size_t n = 0;
    for (const char* p = text; *p != 0 && n < 64; ++p)
        if (*p == '\n' || *p == ',') TimeTwins(p + 1), ++n;
}

// One parser on the text; the checks that hold for every text.
int ParseOne(CDemuxBase& base, Parser parser, char* text, size_t len, stSubTitle* cue, void* conv)
{
    const int used = (base.*parser)(text, cue, conv);
    FUZZ_CHECK(used >= 0 && static_cast<size_t>(used) <= len);
    // The loader stops at a call that consumes nothing; any text left must
    // therefore be consumed a little at least.
    if (text[0] != 0) FUZZ_CHECK(used > 0);
    CheckText(*cue);
    // A cue never ends at or before its start.
    FUZZ_CHECK(cue->bIgnore == 0 || cue->bIgnore == 1);
    if (cue->bIgnore == 0) {
        if (parser == &CDemuxBase::FormatSUBT)
            FUZZ_CHECK(cue->lDuration == 1000);
        else
            FUZZ_CHECK(cue->lDuration > 0);
    }
    return used;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::SilenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::SilenceStdout();
    if (size < kParams) return 0;
    const uint8_t* params = data;
    const size_t len = size - kParams;
    // A terminated copy in an allocation of its own size.
    std::unique_ptr<char[]> text(new char[len + 1]);
    memcpy(text.get(), data + kParams, len);
    text[len] = 0;
    const size_t textLen = strlen(text.get());

    CDemuxBase base;
    const int type = base.DetectSubTitleBufType(text.get());
    FUZZ_CHECK(type == eJSTFileTypeUnknown || sc::FindTextFormat(type) != nullptr);
    char* body = base.SkipBOM(text.get());
    FUZZ_CHECK(body == text.get() || body == text.get() + 2 || body == text.get() + 3);
    FUZZ_CHECK(body <= text.get() + textLen);

    const int tokenSize = params[0] < 200 ? 1 + params[0] % 40 : 1020 + (params[0] - 200) % 8;
    TokenReader(base, text.get(), textLen, tokenSize, static_cast<char>(params[1]));
    TimeTwinsOnText(text.get());
    CopyTwinsOnText(text.get(), static_cast<size_t>(tokenSize) - 1);
    CopyTwinsOnText(text.get(), kCueToken - 1);
    EventTwinsOnText(text.get(), params[1]);

    void* conv = Converter(params[2]);
    const Parser parsers[] = {&CDemuxBase::FormatASS, &CDemuxBase::FormatSRT, &CDemuxBase::FormatSUBT,
                              &CDemuxBase::FormatSubrip};
    stSubTitle cue;
    for (Parser parser : parsers) {
        memset(&cue, 0, sizeof(cue));
        ParseOne(base, parser, text.get(), textLen, &cue, conv);
    }
    if (conv != nullptr) {
        const int r = base.ConvertSubTitleEle(&cue, conv);
        FUZZ_CHECK(r == 0 || r == eJSTErrIconv);
        CheckText(cue);
        const int r2 = base.ConvertSubTitleEle(&cue, conv, text.get(), textLen);
        FUZZ_CHECK(r2 == 0 || r2 == eJSTErrIconv);
        CheckText(cue);
    }

    // The loader's loop: one record reused, each call on the text after the
    // bytes consumed so far, without a converter.
    Parser loop = parsers[params[3] % 4];
    if (type == eJSTFileTypeASS) loop = &CDemuxBase::FormatASS;
    if (type == eJSTFileTypeSRT) loop = &CDemuxBase::FormatSRT;
    if (type == eJSTFileTypeSUBT) loop = &CDemuxBase::FormatSUBT;
    memset(&cue, 0, sizeof(cue));
    char* end = text.get() + textLen;
    size_t cues = 0;
    for (char* p = SkipBlank(body); *p != 0; p = SkipBlank(p)) {
        const int used = ParseOne(base, loop, p, static_cast<size_t>(end - p), &cue, nullptr);
        if (used <= 0) break;
        p += used;
        FUZZ_CHECK(++cues <= textLen);
    }
    return 0;
}
