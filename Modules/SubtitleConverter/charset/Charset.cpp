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
    {"ASCII", "WINDOWS-1252"},
    {"US-ASCII", "WINDOWS-1252"},
    {"ISO-8859-1", "WINDOWS-1252"},
    {"ISO-8859-9", "WINDOWS-1254"},
    {"ISO-8859-11", "WINDOWS-874"},
    {"TIS-620", "WINDOWS-874"},
    {"BIG5", "BIG5-HKSCS"},
    {"GB2312", "GB18030"},
    {"GBK", "GB18030"},
    {"X-GBK", "GB18030"},
    {"EUC-KR", "CP949"},
    {"SHIFT_JIS", "CP932"},
    {"EUC-JP", "EUC-JP-MS"},
};

// How much of a text the UTF-16 test looks at.
constexpr size_t kUtf16Probe = 4096;

// "UTF-16LE" or "UTF-16BE" for UTF-16 text without a byte order mark, else
// null: among its first units, at least 16 hold one NUL byte, nearly all of
// those on the same side, and few units are two NULs (UTF-32 has as many
// of those). Zero bytes at the end (a short file's padded head) are not
// looked at; no 8-bit text has NUL bytes at all.
const char* Utf16WithoutMark(const char* pData, size_t nLen)
{
    size_t n = nLen < kUtf16Probe ? nLen : kUtf16Probe;
    while (n > 0 && pData[n - 1] == 0) --n;
    size_t nHighZero = 0, nLowZero = 0, nBothZero = 0;
    for (size_t i = 0; i + 1 < n; i += 2) {
        const bool bFirst = pData[i] == 0, bSecond = pData[i + 1] == 0;
        nBothZero += bFirst && bSecond;
        nHighZero += bSecond && !bFirst;
        nLowZero += bFirst && !bSecond;
    }
    const size_t nOne = nHighZero + nLowZero;
    if (nOne < 16 || nBothZero * 8 > nOne) return nullptr;
    if (nLowZero * 16 <= nHighZero) return "UTF-16LE";
    if (nHighZero * 16 <= nLowZero) return "UTF-16BE";
    return nullptr;
}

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
    if (strncasecmp(pszName, "UTF-16", 6) != 0 && strncasecmp(pszName, "UTF-32", 6) != 0) {
        if (const char* utf16 = Utf16WithoutMark(pData, nLen)) {
            CopyCharsetName(pszName, utf16);
            return;
        }
    }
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
