#include "Charset.h"

#include <strings.h>

#include <memory>

#include <uchardet/uchardet.h>

#include "BoundedCopy.h"
#include "TextConversion.h"

using namespace sc;

namespace {
struct UchardetDeleter {
    void operator()(uchardet* p) const { uchardet_delete(p); }
};

struct Superset {
    const char* label;
    const char* superset;
};

// Labels that the detector gives (and their common aliases) whose real
// files are written in a wider set: the browsers' mapping, where the C
// library's converter has that wider set.
const Superset kSupersets[] = {
    {"ASCII", "WINDOWS-1252"},     {"US-ASCII", "WINDOWS-1252"}, {"ISO-8859-1", "WINDOWS-1252"},
    {"ISO-8859-9", "WINDOWS-1254"}, {"ISO-8859-11", "WINDOWS-874"}, {"TIS-620", "WINDOWS-874"},
    {"BIG5", "BIG5-HKSCS"},        {"GB2312", "GB18030"},        {"GBK", "GB18030"},
    {"X-GBK", "GB18030"},          {"EUC-KR", "CP949"},          {"SHIFT_JIS", "CP932"},
    {"EUC-JP", "EUC-JP-MS"},
};

}  // namespace

void DetectCharsetName(const char* pData, size_t nLen, char* pszName, size_t nPiece)
{
    pszName[0] = 0;
    std::unique_ptr<uchardet, UchardetDeleter> detector(uchardet_new());
    if (!detector) return;
    if (nPiece == 0) nPiece = kCharsetPiece;
    for (size_t done = 0; done < nLen; done += nPiece)
        uchardet_handle_data(detector.get(), pData + done, nLen - done < nPiece ? nLen - done : nPiece);
    uchardet_data_end(detector.get());
    CopyCharsetName(pszName, uchardet_get_charset(detector.get()));
}

void DetectTextCharset(const char* pData, size_t nLen, bool bSample, char* pszName, const CUtf8Scan* pScan)
{
    DetectCharsetName(pData, nLen, pszName);
    if (strcasecmp(pszName, "UTF-8") == 0) return;
    const bool bUtf8 = pScan != nullptr && !bSample ? pScan->Valid() == nLen && pScan->BeyondAscii()
                                                     : IsUtf8BeyondAscii(pData, nLen, bSample);
    if (bUtf8) CopyCharsetName(pszName, "UTF-8");
}

const char* SupersetCharset(const char* pszName)
{
    for (const Superset& s : kSupersets)
        if (strcasecmp(pszName, s.label) == 0) return s.superset;
    return nullptr;
}
