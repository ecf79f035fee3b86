// The replacement the line-break marks and the "|" of timed lines go
// through: the result is kept under the cue-text limit.
#include <cstring>
#include <string_view>

#include "BoundedCopy.h"
#include "DemuxBase.h"

using namespace sc;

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
