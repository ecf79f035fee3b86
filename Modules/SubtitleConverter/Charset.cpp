/*
 * Feeds the sample to uchardet in pieces and copies the name out before the detector is freed.
 */
#include "Charset.h"

#include <memory>

#include <uchardet/uchardet.h>

#include "BoundedCopy.h"

namespace {
struct UchardetDeleter {
    void operator()(uchardet* p) const { uchardet_delete(p); }
};
}  // namespace

void DetectCharsetName(const char* pData, size_t nLen, char* pszName, size_t nPiece)
{
    pszName[0] = 0;
    std::unique_ptr<uchardet, UchardetDeleter> detector(uchardet_new());
    if (!detector) return;
    // A zero step would never advance the loop.
    if (nPiece == 0) nPiece = kCharsetPiece;
    // By default 150000 bytes go in as 65536, 65536 and 18928.
    for (size_t done = 0; done < nLen; done += nPiece)
        uchardet_handle_data(detector.get(), pData + done, nLen - done < nPiece ? nLen - done : nPiece);
    uchardet_data_end(detector.get());
    CopyCharsetName(pszName, uchardet_get_charset(detector.get()));
}
