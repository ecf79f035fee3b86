// What a caller said about a text file it opens: the host's options record
// read field by field up to the size it was built with.
#ifndef OPENOPTIONS_H
#define OPENOPTIONS_H

#include <cstdint>

#include "jdef.h"

namespace sc {

struct SOpenOptions {
    char szCharset[32] = {0};  // "": detected
    double dFrameRate = 0;     // MicroDVD frames per second when the file names none; 0: the default
    int64_t llShiftMs = 0;
    double dRateFrom = 0;  // both 0: no re-timing
    double dRateTo = 0;
    JSTParseNoteCallBack pfnParseNote = nullptr;
    void* pParseNoteUser = nullptr;
};

// The options of a host's record (null: none). False for a record whose
// size is too small to hold even its size field.
bool ReadOpenOptions(const stJSTOpenOptions* pRecord, SOpenOptions& options);

}  // namespace sc

#endif
