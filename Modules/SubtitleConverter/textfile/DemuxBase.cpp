// The demuxer base: its character-set state, the virtual interface the
// text and media demuxers fill, and the single-cue doors onto the format
// readers and the token rule that hosts and tests call.
#include "DemuxBase.h"

#include <climits>
#include <cstring>

#include "BoundedCopy.h"
#include "Charset.h"
#include "FormatReaders.h"
#include "TextFormat.h"
#include "TextLines.h"
#include "TokenReader.h"

using namespace sc;

namespace {

int ConsumedAsInt(size_t n) { return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

}  // namespace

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

int CDemuxBase::FormatInto(char* text, stSubTitle* cue, void* hIconv, BlockReader reader)
{
    if (text == nullptr || cue == nullptr) return 0;
    char buffer[SParsedCue::kTextRoom];
    buffer[0] = 0;
    SParsedCue parsed;
    parsed.bIgnore = cue->bIgnore;  // left as it was by the readers that do not set it
    parsed.lStart = cue->lStart;
    parsed.lDuration = cue->lDuration;
    parsed.pszText = buffer;
    const size_t used = reader(text, parsed);
    cue->bIgnore = parsed.bIgnore != 0 ? 1 : 0;  // the record says only whether the line holds a cue
    cue->lStart = parsed.lStart;
    cue->lDuration = parsed.lDuration;
    StoreCueText(cue, hIconv, buffer);
    return ConsumedAsInt(used);
}

int CDemuxBase::FormatASS(char* line, stSubTitle* cue, void* hIconv)
{
    return FormatInto(line, cue, hIconv, ReadAssEvent);
}

int CDemuxBase::FormatSubrip(char* line, stSubTitle* cue, void* hIconv)
{
    return FormatInto(line, cue, hIconv, ReadShortEvent);
}

int CDemuxBase::FormatSRT(char* text, stSubTitle* cue, void* hIconv)
{
    return FormatInto(text, cue, hIconv, ReadSubRipBlock);
}

int CDemuxBase::FormatSUBT(char* line, stSubTitle* cue, void* hIconv)
{
    if (line == nullptr || cue == nullptr) return 0;
    char token[kCueToken];
    const size_t used = ReadTimedLineParts(line, cue->lStart, token);
    // A line without its time carries no cue.
    cue->bIgnore = used == 0 ? 1 : 0;
    if (used == 0) return ConsumedAsInt(static_cast<size_t>(NextLine(line) - line));
    cue->lDuration = 1000;  // the loader takes it from the next later time
    StoreCueText(cue, hIconv, token);
    ReplaceStr(cue->szText, "|", "\\N");
    return ConsumedAsInt(used);
}

const char* CDemuxBase::FileTypeReason(int nType)
{
    const STextFormat* format = FindTextFormat(nType);
    return format != nullptr && format->pszProbeReason != nullptr ? format->pszProbeReason : "";
}

const char* CDemuxBase::FileTypeName(int nType)
{
    const STextFormat* format = FindTextFormat(nType);
    return format != nullptr ? format->pszName : "unknown";
}
