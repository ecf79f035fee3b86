// The override-tag conversion with both capacity rules, into a buffer of
// exactly the capacity.
//
// Input: two bytes of capacity (little-endian, taken modulo 2100, so 0 and
// capacities past the cue-text limit both occur), one byte whose lowest bit
// picks the rule, then the cue text.
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "JSubTitle.h"
#include "OverrideTags.h"
#include "jdef.h"

namespace {

constexpr size_t kParams = 3;

void CheckOutput(const char* dst, size_t cap)
{
    if (cap == 0) return;
    const size_t n = strnlen(dst, cap);
    FUZZ_CHECK(n < cap);
    FUZZ_CHECK(n <= kMaxCueText);
    // Every line-break mark left in the output is turned into a line feed.
    FUZZ_CHECK(strstr(dst, "\\N") == nullptr && strstr(dst, "\\n") == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kParams) return 0;
    const size_t cap = fuzzsupport::Le16(data) % 2100;
    const size_t len = size - kParams;
    std::unique_ptr<char[]> src(new char[len + 1]);
    memcpy(src.get(), data + kParams, len);
    src[len] = 0;

    // The output must not depend on what the buffer held: the writers reuse
    // theirs from cue to cue.
    std::unique_ptr<char[]> dst(new char[cap]);
    std::unique_ptr<char[]> again(new char[cap]);
    memset(dst.get(), 'X', cap);
    memset(again.get(), 0, cap);
    FUZZ_CHECK(ConvertOverrideTags(src.get(), dst.get(), static_cast<int>(cap)) == dst.get());
    CheckOutput(dst.get(), cap);
    ConvertOverrideTags(src.get(), again.get(), static_cast<int>(cap));
    if (cap > 0) FUZZ_CHECK(strcmp(dst.get(), again.get()) == 0);

    // The file writer's entry, on its own rule.
    memset(dst.get(), 'Y', cap);
    FUZZ_CHECK(CJSubTitle::ASS2VTT(src.get(), 0, dst.get(), static_cast<int>(cap)) == dst.get());
    CheckOutput(dst.get(), cap);
    return 0;
}
