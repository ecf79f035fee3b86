/*
 * Fills a complete SOpenOptions from a host's record: defaults go in first, then whatever the
 * record's stated size fully covers replaces them, so a shorter record leaves the rest at
 * defaults.
 */
#include "OpenOptions.h"

#include <cstddef>
#include <cstring>

#include "BoundedCopy.h"

namespace sc {

bool ReadOpenOptions(const stJSTOpenOptions* pRecord, SOpenOptions& options)
{
    options = SOpenOptions();
    if (pRecord == nullptr) return true;
    const size_t size = pRecord->nSize;
    if (size < sizeof(pRecord->nSize)) return false;
    // A field is read only when the host's record reaches its end.
    auto has = [size](size_t offset, size_t bytes) { return offset + bytes <= size; };
    if (has(offsetof(stJSTOpenOptions, szCharset), sizeof(pRecord->szCharset))) {
        // The extra zero byte ends the name even when the host filled the whole field without a
        // terminator.
        char name[sizeof(pRecord->szCharset) + 1] = {0};
        memcpy(name, pRecord->szCharset, sizeof(pRecord->szCharset));
        CopyCharsetName(options.szCharset, name);
    }
    if (has(offsetof(stJSTOpenOptions, dFrameRate), sizeof(double))) options.dFrameRate = pRecord->dFrameRate;
    if (has(offsetof(stJSTOpenOptions, llShiftMs), sizeof(int64_t))) options.llShiftMs = pRecord->llShiftMs;
    // Both rates or neither: a record ending before dRateTo does leaves both 0, so no re-timing.
    if (has(offsetof(stJSTOpenOptions, dRateTo), sizeof(double))) {
        options.dRateFrom = pRecord->dRateFrom;
        options.dRateTo = pRecord->dRateTo;
    }
    // The callback is taken only together with its user pointer.
    if (has(offsetof(stJSTOpenOptions, pParseNoteUser), sizeof(void*))) {
        options.pfnParseNote = pRecord->pfnParseNote;
        options.pParseNoteUser = pRecord->pParseNoteUser;
    }
    return true;
}

}  // namespace sc
