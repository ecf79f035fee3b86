#include "TextFormat.h"

#include <cstdio>

namespace sc {

namespace {

// The order the type tests run in: the tags and section names that open a
// file come before the time-line shapes, and the loosest shape comes last.
const STextFormat* const kFormats[] = {&kAssFormat,      &kSamiFormat, &kWebVttFormat,    &kSubRipFormat,
                                       &kMicroDvdFormat, &kMpl2Format, &kTimedLinesFormat};

}  // namespace

const STextFormat* FindTextFormat(int nType)
{
    for (const STextFormat* format : kFormats)
        if (format->nType == nType) return format;
    return nullptr;
}

const STextFormat* ProbeTextFormat(const char* text)
{
    for (const STextFormat* format : kFormats)
        if (format->Probe(text)) return format;
    return nullptr;
}

void InfoReply(const STextFormat& format, char* out)
{
    snprintf(out, kInfoReplyRoom,
             "{\"errCode\":0,\"subtitle\":[{\"index\":3,\"language\":\"\",\"title\":\"%s\",\"text\"=1}]}",
             format.pszReplyTitle);
}

}  // namespace sc
