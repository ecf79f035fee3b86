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

// Copies n bytes of src to dst leaving out carriage returns; the number stored.
size_t CopyWithoutCR(char* dst, const char* src, size_t n)
{
    size_t stored = 0;
    while (n > 0) {
        const char* cr = static_cast<const char*>(memchr(src, '\r', n));
        const size_t run = cr != nullptr ? static_cast<size_t>(cr - src) : n;
        memcpy(dst + stored, src, run);
        stored += run;
        if (cr == nullptr) break;
        src += run + 1;
        n -= run + 1;
    }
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
        stored += CopyWithoutCR(out + stored, p, run);
        p += run;
        if (stop != nullptr) ++p;
        done = stop != nullptr || n < want || stored >= limit;
    }
    out[stored] = 0;
    pos = static_cast<size_t>(p - text);
    return stored;
}

// Moves pos past the line feed that ends its line, or onto the terminator.
void SkipLine(const char* text, size_t& pos)
{
    const char* nl = strchr(text + pos, '\n');
    pos = nl != nullptr ? static_cast<size_t>(nl + 1 - text) : pos + strlen(text + pos);
}

// Reads the rest of the line into token (kCueToken bytes). A text too long
// for the token is cut there; the rest of its line is dropped, since read
// as a line of its own it would take the next cue line with it.
size_t ReadLineText(const char* text, size_t& pos, char* token)
{
    const size_t n = ReadToken(text, pos, token, kCueToken, '\n');
    if (n == kCueToken - 1) SkipLine(text, pos);
    return n;
}

const char* NextLine(const char* p)
{
    size_t pos = 0;
    SkipLine(p, pos);
    return p + pos;
}

// A line of nothing but spaces and tabs (a CR before its line feed
// included), or the end of the text.
bool IsBlankLine(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    return *p == 0 || *p == '\n';
}

bool IsNumberLine(const char* p)
{
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    return IsBlankLine(p);
}

// A SubRip block starts at p: its time line, or its number line and then
// its time line. Whole time lines only where the line could be cue text.
bool BlockStartsAt(const char* p, bool bWholeTimeLine)
{
    bool (*isTimeLine)(const char*) = bWholeTimeLine ? IsSubRipTimeLine : LooksLikeSubRipTimeLine;
    if (isTimeLine(p)) return true;
    return IsNumberLine(p) && isTimeLine(NextLine(p));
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

size_t CDemuxBase::ReadEventLine(char* line, stSubTitle* cue, void* hIconv, int nSkipBefore, int nSkipAfter,
                                 const char* pszLogName)
{
    if (line == nullptr || cue == nullptr) return 0;
    char token[kCueToken];
    size_t pos = 0;
    // A line is read as one line: fields it lacks are empty, and never
    // taken from the next line, which is an event of its own.
    bool lineDone = false;
    auto field = [&](char sep) {
        if (lineDone) {
            token[0] = 0;
            return;
        }
        ReadToken(line, pos, token, kCueToken, sep);
        lineDone = line[pos] == 0 || line[pos - 1] == '\n';
    };
    field(':');
    cue->bIgnore = 0;
    if (strcmp(token, "Dialogue") != 0) {
        PrintParseLine("%s:Ignore:%s\r\n", pszLogName, token);
        cue->bIgnore = 1;
    }
    for (int i = 0; i < nSkipBefore; ++i) field(',');

    // Start and end share the scan variables: a field that cannot be read
    // keeps what the previous scan left.
    int h = 0, m = 0;
    float s = 0.0f;
    field(',');
    ScanEventTime(token, h, m, s);
    cue->lStart = EventTimeMs(h, m, s);
    field(',');
    ScanEventTime(token, h, m, s);
    const int32_t duration = Wrap32(static_cast<int64_t>(EventTimeMs(h, m, s)) - cue->lStart);
    cue->lDuration = duration == 0 ? 100 : duration;

    for (int i = 0; i < nSkipAfter; ++i) field(',');
    if (lineDone)
        token[0] = 0;
    else
        ReadLineText(line, pos, token);
    StoreCueText(cue, hIconv, token);
    return pos;
}

size_t CDemuxBase::ReadAssEvent(char* line, stSubTitle* cue, void* hIconv)
{
    // Layer; then Style, Name, MarginL, MarginR, MarginV, Effect.
    return ReadEventLine(line, cue, hIconv, 1, 6, "FormatASS");
}

int CDemuxBase::FormatASS(char* line, stSubTitle* cue, void* hIconv)
{
    return ConsumedAsInt(ReadAssEvent(line, cue, hIconv));
}

int CDemuxBase::FormatSubrip(char* line, stSubTitle* cue, void* hIconv)
{
    return ConsumedAsInt(ReadEventLine(line, cue, hIconv, 1, 1, "FormatSubrip"));
}

size_t CDemuxBase::ReadSubRipBlock(char* text, stSubTitle* cue, void* hIconv)
{
    if (text == nullptr || cue == nullptr) return 0;
    char joined[kCueToken];
    char line[kCueToken];
    size_t pos = 0;
    // A block that lacks its number line starts with the time line.
    if (!LooksLikeSubRipTimeLine(text)) SkipLine(text, pos);

    ReadLineText(text, pos, line);
    size_t startLen = 0, endAt = 0;
    SplitSubRipTimeLine(line, &startLen, &endAt);
    int h = 0, m = 0, s = 0, f = 0;
    const char kept = line[startLen];
    line[startLen] = 0;
    ScanSubRipTime(line, h, m, s, f);
    line[startLen] = kept;
    cue->lStart = SubRipTimeMs(h, m, s, f);
    ScanSubRipTime(line + endAt, h, m, s, f);
    const int32_t duration = Wrap32(static_cast<int64_t>(SubRipTimeMs(h, m, s, f)) - cue->lStart);
    cue->lDuration = duration <= 0 ? 100 : duration;

    // A blank line right after the time line is a cue without text; the
    // block ends there, so the next block stays a cue of its own.
    size_t used = 0;
    joined[0] = 0;
    if (IsBlankLine(text + pos)) {
        SkipLine(text, pos);
    } else if (!BlockStartsAt(text + pos, true)) {
        used = ReadLineText(text, pos, joined);
        while (text[pos] != 0) {
            if (IsBlankLine(text + pos)) {
                // A blank line (or a line of spaces) ends the block only
                // where a new block or the end of the text follows; else the
                // text goes on after it, without the blank line.
                size_t after = pos;
                while (text[after] != 0 && IsBlankLine(text + after)) SkipLine(text, after);
                if (text[after] == 0 || BlockStartsAt(text + after, false)) {
                    SkipLine(text, pos);
                    break;
                }
                pos = after;
                continue;
            }
            // Without a blank line, a whole time line (with its number
            // line) in the text is the next block.
            if (BlockStartsAt(text + pos, true)) break;
            ReadLineText(text, pos, line);
            // Lines that no longer fit are read and dropped up to the block's end.
            const size_t room = kCueToken - 1 - used;
            if (room < 2) continue;
            memcpy(joined + used, "\\N", 2);
            used += 2;
            used += BoundedCopy(joined + used, line, room - 2, room - 2);
        }
    }
    StoreCueText(cue, hIconv, joined);
    return pos;
}

int CDemuxBase::FormatSRT(char* text, stSubTitle* cue, void* hIconv)
{
    return ConsumedAsInt(ReadSubRipBlock(text, cue, hIconv));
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
