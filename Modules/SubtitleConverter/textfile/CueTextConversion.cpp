// Conversion of one cue's text into the target character set, for the
// single-cue doors of the demuxer base (the loader converts whole texts).
#include <cstdio>
#include <cstring>

#include "BoundedCopy.h"
#include "DemuxBase.h"
#include "FileHandles.h"

using namespace sc;

namespace {

constexpr size_t kConvertArea = 4096;

bool IsHandle(void* h) { return h != nullptr && h != reinterpret_cast<void*>(-1); }

}  // namespace

void CDemuxBase::StoreCueText(stSubTitle* cue, void* hIconv, char* text)
{
    if (IsHandle(hIconv))
        ConvertSubTitleEle(cue, hIconv, text, strlen(text));
    else
        CopyCueText(cue->szText, text);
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
