#include "DemuxBase.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "BoundedCopy.h"
#include "Charset.h"
#include "DeferredLines.h"
#include "SubtitleTime.h"
#include "Wrap32.h"
#include "jplatform.h"
#include "strconv.h"

using namespace sc;

namespace {

constexpr size_t kDetectBytes = 1000;
constexpr size_t kDetectOutput = 2000;
constexpr int kTypeToken = 32;
constexpr int kCueToken = 1024;
constexpr size_t kConvertArea = 4096;


bool IsDetectSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Copies the bytes from b up to e (a line end, or the end of a run)
// leaving out carriage returns, at most nMax of them, and terminates out;
// the number stored.
size_t CopyLineText(const char* b, const char* e, char* out, size_t nMax)
{
    size_t stored = 0;
    size_t n = static_cast<size_t>(e - b);
    while (n > 0 && stored < nMax) {
        const char* cr = static_cast<const char*>(memchr(b, '\r', n));
        const size_t run = cr != nullptr ? static_cast<size_t>(cr - b) : n;
        const size_t take = std::min(run, nMax - stored);
        memcpy(out + stored, b, take);
        stored += take;
        if (cr == nullptr) break;
        b += run + 1;
        n -= run + 1;
    }
    out[stored] = 0;
    return stored;
}

// The token rule on positions that cannot wrap: a text of any length. The
// fields of an event line end within a few characters, so a token's start
// is read one character at a time; a longer token is then taken a window at
// a time, never further than it could still reach, so that reading a short
// token of a long line stays short.
size_t ReadToken(const char* text, size_t& pos, char* out, size_t len, char sep)
{
    if (len == 0) return 0;
    constexpr int kByByte = 12;
    constexpr size_t kWindow = 256;
    const char* p = text + pos;
    const size_t limit = len - 1;
    size_t stored = 0;
    bool done = false;
    if (limit > kByByte) {
        // The first bytes cannot fill the token: a byte above the control
        // range that is not the separator is stored without more tests.
        for (int k = 0; k < kByByte; ++k) {
            const char c = *p;
            if (static_cast<unsigned char>(c) > '\r' && c != sep) {
                out[stored++] = c;
                ++p;
                continue;
            }
            if (c == 0) {
                done = true;
                break;
            }
            ++p;
            if (c == sep || c == '\n') {
                done = true;
                break;
            }
            if (c != '\r') out[stored++] = c;
        }
    } else {
        for (int k = 0; k < kByByte && !done; ++k) {
            const char c = *p;
            done = true;
            if (c == 0) break;  // later calls see the NUL again and return empty tokens
            ++p;
            if (c == sep || c == '\n') break;
            if (c != '\r' && stored < limit) out[stored++] = c;
            // A full token ends at once: a separator right after it is read by
            // the next call, as an empty token.
            done = stored >= limit;
        }
    }
    while (!done) {
        const size_t want = std::min(limit - stored, kWindow);
        const size_t n = strnlen(p, want);
        const char* stop = static_cast<const char*>(memchr(p, '\n', n));
        const char* hit = static_cast<const char*>(memchr(p, sep, stop != nullptr ? static_cast<size_t>(stop - p) : n));
        if (hit != nullptr) stop = hit;
        const size_t run = stop != nullptr ? static_cast<size_t>(stop - p) : n;
        stored += CopyLineText(p, p + run, out + stored, limit - stored);
        p += run;
        if (stop != nullptr) ++p;
        done = stop != nullptr || n < want || stored >= limit;
    }
    out[stored] = 0;
    pos = static_cast<size_t>(p - text);
    return stored;
}

// The line feed that ends the line at p, or the text's terminator.
const char* LineEnd(const char* p)
{
#ifdef __GLIBC__
    return strchrnul(p, '\n');
#else
    const char* nl = strchr(p, '\n');
    return nl != nullptr ? nl : p + strlen(p);
#endif
}

// The first byte after a line that ends at lineEnd.
const char* AfterLine(const char* lineEnd) { return *lineEnd == '\n' ? lineEnd + 1 : lineEnd; }

// Moves pos past the line feed that ends its line, or onto the terminator.
void SkipLine(const char* text, size_t& pos) { pos = static_cast<size_t>(AfterLine(LineEnd(text + pos)) - text); }

// Reads the rest of the line into token (kCueToken bytes). A text too long
// for the token is cut there; the rest of its line is dropped, since read
// as a line of its own it would take the next cue line with it. This is the
// token rule with a line-feed separator followed by a skip of the line, on
// a line whose end is known: the token stores the line's bytes but its
// carriage returns, until it is full.
size_t ReadLineText(const char* text, const char* lineEnd, size_t& pos, char* token)
{
    const size_t n = CopyLineText(text + pos, lineEnd, token, kCueToken - 1);
    pos = static_cast<size_t>(AfterLine(lineEnd) - text);
    return n;
}

size_t ReadLineText(const char* text, size_t& pos, char* token)
{
    return ReadLineText(text, LineEnd(text + pos), pos, token);
}

// The token rule (kCueToken bytes, separator sep, neither a line feed nor
// NUL) for the short fields of an event line, which are read a byte at a
// time. A field that ends (at sep, a line feed or the terminator) within
// kCueToken - 2 bytes cannot fill the token, so the rule does no more than
// keep its bytes but carriage returns and step over its end; only a longer
// field is left to the general reader. A field read only to be skipped is
// not stored (token is then only the general reader's buffer).
void ReadField(const char* line, size_t& pos, char* token, char sep, bool bKeep)
{
    const char* p = line + pos;
    const char* const limit = p + (kCueToken - 2);
    // No byte above both the separator and a carriage return needs a test
    // of its own: letters and most digits pass with one comparison.
    const unsigned char plain = std::max(static_cast<unsigned char>(sep), static_cast<unsigned char>('\r'));
    size_t stored = 0;
    for (; p < limit; ++p) {
        const char c = *p;
        if (static_cast<unsigned char>(c) > plain) {
            if (bKeep) token[stored++] = c;
            continue;
        }
        if (c == sep || c == '\n' || c == 0) {
            if (bKeep) token[stored] = 0;
            pos = static_cast<size_t>(p - line) + (c != 0 ? 1 : 0);
            return;
        }
        if (bKeep && c != '\r') token[stored++] = c;
    }
    ReadToken(line, pos, token, kCueToken, sep);
}

const char* NextLine(const char* p) { return AfterLine(LineEnd(p)); }

// The end of the line at p when it holds nothing but spaces and tabs (a CR
// before its line feed included), or is the end of the text; else null.
// Such a line holds no other byte, so its end is the line's end.
const char* BlankLineEnd(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    return *p == 0 || *p == '\n' ? p : nullptr;
}

// The end of the line at p when it is a cue number line; else null.
const char* NumberLineEnd(const char* p)
{
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return nullptr;
    while (*p >= '0' && *p <= '9') ++p;
    return BlankLineEnd(p);
}

// A SubRip block starts at p: its time line, or its number line and then
// its time line. Whole time lines only where the line could be cue text.
// A number line has neither the colons of a stamp nor a dash, so it is
// never a time line of either kind: the line after it is the one to test.
bool BlockStartsAt(const char* p, bool bWholeTimeLine)
{
    bool (*isTimeLine)(const char*) = bWholeTimeLine ? IsSubRipTimeLine : LooksLikeSubRipTimeLine;
    if (const char* numberEnd = NumberLineEnd(p)) return isTimeLine(AfterLine(numberEnd));
    return isTimeLine(p);
}

int ConsumedAsInt(size_t n) { return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

bool IsHandle(void* h) { return h != nullptr && h != reinterpret_cast<void*>(-1); }

}  // namespace

int ReplaceStr(char* str, const char* find, const char* repl)
{
    if (str == nullptr || find == nullptr || repl == nullptr || str[0] == 0 || find[0] == 0) return -1;
    // Only the first 1025 characters of the result decide what is stored
    // (1024 whole, else the first 1023), so the result is built in a fixed
    // area and the rest is never produced.
    char result[kMaxCueText + 2];
    CFixedArea out(result, sizeof(result));
    const size_t findLen = strlen(find);
    const std::string_view replacement(repl);
    const char* scan = str;
    bool replaced = false;
    while (out.Room() > 0) {
        const char* hit = strstr(scan, find);
        if (hit == nullptr) break;
        replaced = true;
        out.AppendCut(std::string_view(scan, static_cast<size_t>(hit - scan)), eCut::eAnyByte);
        out.AppendCut(replacement, eCut::eAnyByte);
        scan = hit + findLen;
    }
    if (!replaced) {
        // Nothing to replace: only the cue-text limit applies.
        if (strnlen(str, kMaxCueText + 1) > kMaxCueText) str[kMaxCueText - 1] = 0;
        return 0;
    }
    out.AppendCut(std::string_view(scan, strnlen(scan, out.Room() + 1)), eCut::eAnyByte);
    CopyCueText(str, result);
    return 0;
}

CDemuxBase::CDemuxBase() : m_nDemuxType(0)
{
    memset(m_szCharset, 0, sizeof(m_szCharset));
    memset(m_szTagCharset, 0, sizeof(m_szTagCharset));
}

CDemuxBase::~CDemuxBase()
{
    memset(m_szCharset, 0, sizeof(m_szCharset));
    m_hIconv.Close();
}

int CDemuxBase::OpenFile(wchar_t*, int) { return eJSTErrUnSupport; }

int CDemuxBase::CloseFile()
{
    memset(m_szCharset, 0, sizeof(m_szCharset));
    m_hIconv.Close();
    return 0;
}

int CDemuxBase::GetSubTitleByTime(long, stSubTitle**) { return eJSTErrUnSupport; }
int CDemuxBase::GetNearbySubTitle(long, stSubTitle**, long*) { return eJSTErrUnSupport; }
int CDemuxBase::GetRemainSubTitle(stSubTitle**) { return eJSTErrUnSupport; }

int CDemuxBase::SetTagCharset(char* charset)
{
    CopyCharsetName(m_szTagCharset, charset);
    return 0;
}

char* CDemuxBase::SkipBOM(char* text)
{
    if (text == nullptr) return text;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(text);
    if (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) return text + 3;
    if (u[0] == 0xFF && u[1] == 0xFE) return text + 2;
    return text;
}

int CDemuxBase::GetSplitValue(char* text, int& pos, char* out, int len, char sep)
{
    if (text == nullptr || pos < 0) return -1;
    if (len <= 0) return 0;
    size_t at = static_cast<size_t>(pos);
    const size_t n = ReadToken(text, at, out, static_cast<size_t>(len), sep);
    // Only a run of carriage returns reaches past the int range; the
    // position then stays at its end of it, inside the text.
    pos = ConsumedAsInt(at);
    return static_cast<int>(n);
}

int CDemuxBase::DetectSubTitleBufType(char* text)
{
    if (text == nullptr) return eJSTFileTypeUnknown;
    char* p = SkipBOM(text);
    while (IsDetectSpace(static_cast<unsigned char>(*p))) ++p;
    if (*p == 0) return eJSTFileTypeUnknown;
    // Scripts that leave out their info section start with another one.
    static const char* const kAssSections[] = {"[Script Info]", "[V4+ Styles]", "[V4 Styles]", "[Events]"};
    for (const char* section : kAssSections)
        if (strncmp(p, section, strlen(section)) == 0) return eJSTFileTypeASS;
    if (strncmp(p, "<SAMI>", 6) == 0) return eJSTFileTypeSMI;

    // SubRip: the time line first or after the cue number line.
    if (IsSubRipTimeLine(p) || IsSubRipTimeLine(NextLine(p))) return eJSTFileTypeSRT;

    // Positions count from the first character after the white space.
    char token[kTypeToken];
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t n = ReadToken(p, pos, token, kTypeToken, ':');
        if (n < 1 || n > 2) return eJSTFileTypeUnknown;
    }
    // A line with an arrow is a SubRip time line the SubRip rules refused,
    // never an h:mm:ss:text line.
    const char* end = p[pos - 1] == '\n' ? p + pos : NextLine(p + pos);
    static const char kArrow[] = "-->";
    if (std::search(static_cast<const char*>(p), end, kArrow, kArrow + 3) != end) return eJSTFileTypeUnknown;
    return eJSTFileTypeSUBT;
}

int CDemuxBase::DetectSubTitleFileType(wchar_t* lpszFile)
{
    size_t nRead = 0;
    return DetectSubTitleFileType(lpszFile, &nRead);
}

int CDemuxBase::DetectSubTitleFileType(wchar_t* lpszFile, size_t* pnBytesRead)
{
    if (pnBytesRead != nullptr) *pnBytesRead = 0;
    if (lpszFile == nullptr || lpszFile[0] == 0) return -1;
    char path[kWidePathArea];
    WideToUtf8(lpszFile, path);
    CFile file(OpenRegularFile(path));
    if (file.Get() == nullptr) return -1;
    char head[1024] = {0};
    const size_t nRead = fread(head, 1, kDetectBytes, file.Get());
    file.Close();
    if (pnBytesRead != nullptr) *pnBytesRead = nRead;

    // The whole 1000-byte head is examined, zero bytes after a short file included.
    char charset[32];
    DetectTextCharset(head, kDetectBytes, true, charset);
    if (charset[0] == 0) CopyCharsetName(charset, "UTF-8");
    printf("CDemuxBase::DetectSubTitleFileType:charset=%s\r\n", charset);

    CIconv conv;
    const long handle = conv.Open("UTF-8", charset);
    printf("CDemuxBase::DetectSubTitleFileType:iconv_open(%s,%s)->%ld\r\n", "UTF-8", charset, handle);
    char text[kDetectOutput + 1] = {0};
    if (conv.IsOpen()) {
        char* in = head;
        size_t inLeft = kDetectBytes;
        char* out = text;
        size_t outLeft = kDetectOutput;
        // An invalid or cut sequence stops the conversion: what came before it is examined.
        iconv(conv.Get(), &in, &inLeft, &out, &outLeft);
        printf("CDemuxBase::DetectSubTitleFileType:iconv:%d->%ld\r\n", static_cast<int>(kDetectOutput),
               static_cast<long>(outLeft));
    }
    return DetectSubTitleBufType(text);
}

void CDemuxBase::StoreCueText(stSubTitle* cue, void* hIconv, char* text)
{
    if (IsHandle(hIconv))
        ConvertSubTitleEle(cue, hIconv, text, strlen(text));
    else
        CopyCueText(cue->szText, text);
}

int CDemuxBase::FormatInto(char* text, stSubTitle* cue, void* hIconv,
                           size_t (CDemuxBase::*parser)(char*, SParsedCue&))
{
    if (text == nullptr || cue == nullptr) return 0;
    char buffer[SParsedCue::kTextRoom];
    SParsedCue parsed;
    parsed.bIgnore = cue->bIgnore;  // left as it was by the parsers that do not set it
    parsed.lStart = cue->lStart;
    parsed.lDuration = cue->lDuration;
    parsed.pszText = buffer;
    const size_t used = (this->*parser)(text, parsed);
    cue->bIgnore = parsed.bIgnore;
    cue->lStart = parsed.lStart;
    cue->lDuration = parsed.lDuration;
    StoreCueText(cue, hIconv, buffer);
    return ConsumedAsInt(used);
}

size_t CDemuxBase::ReadEventLine(char* line, SParsedCue& cue, int nSkipBefore, int nSkipAfter,
                                 const char* pszLogName)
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
        cue.bIgnore = 1;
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

size_t CDemuxBase::ReadAssEvent(char* line, SParsedCue& cue)
{
    // Layer; then Style, Name, MarginL, MarginR, MarginV, Effect.
    return ReadEventLine(line, cue, 1, 6, "FormatASS");
}

size_t CDemuxBase::ReadSubripEvent(char* line, SParsedCue& cue)
{
    return ReadEventLine(line, cue, 1, 1, "FormatSubrip");
}

int CDemuxBase::FormatASS(char* line, stSubTitle* cue, void* hIconv)
{
    return FormatInto(line, cue, hIconv, &CDemuxBase::ReadAssEvent);
}

int CDemuxBase::FormatSubrip(char* line, stSubTitle* cue, void* hIconv)
{
    return FormatInto(line, cue, hIconv, &CDemuxBase::ReadSubripEvent);
}

size_t CDemuxBase::ReadSubRipBlock(char* text, SParsedCue& cue)
{
    size_t pos = 0;
    // A block that lacks its number line starts with the time line. A
    // number line never looks like a time line (it has no dash), so it is
    // stepped over where it was recognised.
    if (const char* numberEnd = NumberLineEnd(text))
        pos = static_cast<size_t>(AfterLine(numberEnd) - text);
    else if (!LooksLikeSubRipTimeLine(text))
        SkipLine(text, pos);

    int h = 0, m = 0, s = 0, f = 0;
    SubRipStamp start, end;
    if (const size_t n = ReadPlainSubRipTimeLine(text + pos, start, end)) {
        pos += n;
        cue.lStart = SubRipTimeMs(start.h, start.m, start.s, start.f);
        h = end.h, m = end.m, s = end.s, f = end.f;
    } else {
        char line[kCueToken];
        ReadLineText(text, pos, line);
        size_t startLen = 0, endAt = 0;
        SplitSubRipTimeLine(line, &startLen, &endAt);
        const char kept = line[startLen];
        line[startLen] = 0;
        ScanSubRipTime(line, h, m, s, f);
        line[startLen] = kept;
        cue.lStart = SubRipTimeMs(h, m, s, f);
        ScanSubRipTime(line + endAt, h, m, s, f);
    }
    const int32_t duration = Wrap32(static_cast<int64_t>(SubRipTimeMs(h, m, s, f)) - cue.lStart);
    cue.lDuration = duration <= 0 ? 100 : duration;

    // The text lines are joined with "\N" straight into the cue's text,
    // which never takes more than kCueToken - 1 bytes.
    char* joined = cue.pszText;
    size_t used = 0;
    joined[0] = 0;
    // A blank line right after the time line is a cue without text; the
    // block ends there, so the next block stays a cue of its own.
    if (const char* blankEnd = BlankLineEnd(text + pos)) {
        pos = static_cast<size_t>(AfterLine(blankEnd) - text);
    } else if (!BlockStartsAt(text + pos, true)) {
        used = ReadLineText(text, pos, joined);
        while (text[pos] != 0) {
            if (const char* firstBlankEnd = BlankLineEnd(text + pos)) {
                // A blank line (or a line of spaces) ends the block only
                // where a new block or the end of the text follows; else the
                // text goes on after it, without the blank line.
                const char* after = AfterLine(firstBlankEnd);
                while (*after != 0) {
                    const char* e = BlankLineEnd(after);
                    if (e == nullptr) break;
                    after = AfterLine(e);
                }
                if (*after == 0 || BlockStartsAt(after, false)) {
                    pos = static_cast<size_t>(AfterLine(firstBlankEnd) - text);
                    break;
                }
                pos = static_cast<size_t>(after - text);
                continue;
            }
            // Without a blank line, a whole time line (with its number
            // line) in the text is the next block.
            if (BlockStartsAt(text + pos, true)) break;
            const char* lineEnd = LineEnd(text + pos);
            // Lines that no longer fit are read and dropped up to the
            // block's end; a line that fits in part keeps its first bytes,
            // as a token of the line cut to the room left would.
            const size_t room = kCueToken - 1 - used;
            if (room >= 2) {
                memcpy(joined + used, "\\N", 2);
                used += 2;
                used += CopyLineText(text + pos, lineEnd, joined + used, room - 2);
            }
            pos = static_cast<size_t>(AfterLine(lineEnd) - text);
        }
    }
    cue.nTextLen = used;
    return pos;
}

int CDemuxBase::FormatSRT(char* text, stSubTitle* cue, void* hIconv)
{
    return FormatInto(text, cue, hIconv, &CDemuxBase::ReadSubRipBlock);
}

size_t CDemuxBase::ReadTimedLine(char* line, stSubTitle* cue, void* hIconv)
{
    if (line == nullptr || cue == nullptr) return 0;
    char token[kCueToken];
    size_t pos = 0;
    int64_t secs = 0;
    const int64_t scale[3] = {3600, 60, 1};
    for (int i = 0; i < 3; ++i) {
        ReadToken(line, pos, token, kCueToken, ':');
        secs += static_cast<int64_t>(LeadingInt(token)) * scale[i];
    }
    cue->lStart = Wrap32(static_cast<int64_t>(Wrap32(secs)) * 1000);
    cue->lDuration = 1000;  // replaced from the following line by the loader
    ReadLineText(line, pos, token);
    StoreCueText(cue, hIconv, token);
    ReplaceStr(cue->szText, "|", "\\N");
    return pos;
}

int CDemuxBase::FormatSUBT(char* line, stSubTitle* cue, void* hIconv)
{
    return ConsumedAsInt(ReadTimedLine(line, cue, hIconv));
}

int CDemuxBase::ConvertSubTitleEle(stSubTitle* cue, void* hIconv, char* src, unsigned long len)
{
    return ConvertIntoCue(cue, hIconv, src, len, "ConvertSubTitleEle2");
}

int CDemuxBase::ConvertSubTitleEle(stSubTitle* cue, void* hIconv)
{
    if (cue == nullptr) return eJSTErrIconv;
    return ConvertIntoCue(cue, hIconv, cue->szText, strnlen(cue->szText, sizeof(cue->szText)),
                          "ConvertSubTitleEle1");
}

int CDemuxBase::ConvertIntoCue(stSubTitle* cue, void* hIconv, char* src, size_t len, const char* pszLogName)
{
    if (cue == nullptr || src == nullptr || !IsHandle(hIconv)) return eJSTErrIconv;
    iconv_t cd = static_cast<iconv_t>(hIconv);
    // Converted into an area of its own first, so src may be the cue's own text.
    char area[kConvertArea + 1] = {0};
    char* in = src;
    size_t inLeft = len;
    char* out = area;
    size_t outLeft = kConvertArea;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // start from the initial shift state
    if (iconv(cd, &in, &inLeft, &out, &outLeft) != 0) {
        printf("CDemuxBase::%s:iconv err:%ld,%.*s\r\n", pszLogName, static_cast<long>(inLeft),
               static_cast<int>(inLeft), in);
        return eJSTErrIconv;
    }
    CopyCueText(cue->szText, area);
    return 0;
}
