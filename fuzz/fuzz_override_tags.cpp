// The override-tag conversion with both capacity rules, into a buffer of
// exactly the capacity; then the WebVTT pass of the source and of what the
// conversion made.
//
// Input: two bytes of capacity (little-endian, taken modulo 2100, so 0 and
// capacities past the cue-text limit both occur), one byte whose lowest bit
// picks the rule, then the cue text.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "JSubTitle.h"
#include "OverrideTags.h"
#include "WebVttText.h"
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

// <b>, <i> and <u> of WebVTT text are properly nested and all closed. Every
// "<" of it begins a tag, which runs to the next ">".
bool WellNested(const std::string& text)
{
    std::string open;
    for (size_t i = text.find('<'); i != std::string::npos; i = text.find('<', i + 1)) {
        const size_t close = text.find('>', i);
        if (close == std::string::npos) return false;
        const std::string tag = text.substr(i + 1, close - i - 1);
        if (tag == "b" || tag == "i" || tag == "u") open += tag;
        if (tag == "/b" || tag == "/i" || tag == "/u") {
            if (open.empty() || open.back() != tag[1]) return false;
            open.pop_back();
        }
        i = close;
    }
    return open.empty();
}

// The WebVTT pass of text never needs more room than its capacity rule says.
void CheckWebVtt(const char* text)
{
    const size_t n = strlen(text);
    std::vector<char> out(WebVttSafeCapacity(n) + 64);
    const size_t written = MakeWebVttSafe(text, out.data(), out.size());
    FUZZ_CHECK(written < WebVttSafeCapacity(n));
    FUZZ_CHECK(WellNested(std::string(out.data(), written)));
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

    // The file writer uses a text with no "{" and no backslash that is
    // shorter than a cue text where it lies: the conversion must give it
    // back as it is.
    const size_t n = strlen(src.get());
    if (n < kMaxCueText && strpbrk(src.get(), "{\\") == nullptr) {
        std::unique_ptr<char[]> same(new char[kMaxCueText]);
        FUZZ_CHECK(ConvertOverrideTagsLength(src.get(), same.get(), static_cast<int>(kMaxCueText)) == n);
        FUZZ_CHECK(memcmp(same.get(), src.get(), n + 1) == 0);
    }

    CheckWebVtt(src.get());
    if (cap > 0) CheckWebVtt(dst.get());
    return 0;
}
