// The codecs the live converter takes, and the one test of a codec against
// them, for the converter, its tools and a host alike.
#ifndef LIVECODECS_H
#define LIVECODECS_H

#include "SCExport.h"

// Codec ids the live converter accepts, read up to the first 0 entry.
// Writable: a host may add ids in the free entries.
SC_EXPORT extern int g_supportSubpic[8];

// Whether the live converter takes a stream of the codec. 0 is no codec.
inline bool IsLiveCodec(int nCodecId)
{
    if (nCodecId == 0) return false;
    for (int nId : g_supportSubpic) {
        if (nId == 0) break;
        if (nId == nCodecId) return true;
    }
    return false;
}

#endif
