// The override-tag conversion with both capacity rules, into a buffer of
// exactly the capacity; then the WebVTT pass of the source and of what the
// conversion made; then the cue text writer, for both outputs, against its
// plain twin.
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
#include "TextStops.h"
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

// The WebVTT pass of text never needs more room than its capacity rule says,
// and writes what its plain twin writes.
void CheckWebVtt(const char* text)
{
    const size_t n = strlen(text);
    std::vector<char> out(WebVttSafeCapacity(n) + 64);
    const size_t written = MakeWebVttSafe(text, out.data(), out.size());
    FUZZ_CHECK(written < WebVttSafeCapacity(n));
    FUZZ_CHECK(WellNested(std::string(out.data(), written)));
    std::vector<char> plain(out.size());
    FUZZ_CHECK(MakeWebVttSafePlain(text, plain.data(), plain.size()) == written);
    FUZZ_CHECK(memcmp(out.data(), plain.data(), written + 1) == 0);
}

// The cue text writer against its plain twin for both outputs, in a room of
// cap bytes, with the bytes (NUL bytes included) cut into two texts at
// their middle; and the stop walk against the byte walk.
void CheckWriterTwins(const char* bytes, size_t len, size_t cap)
{
    // Each text is terminated where it ends, as the writer wants it.
    const std::string first(bytes, len / 2);
    const std::string second(bytes + len / 2, len - len / 2);
    for (bool bWebVtt : {true, false}) {
        std::vector<char> fast(cap + 1, 'X'), plain(cap + 1, 'X');
        CCueTextWriter a(fast.data(), cap, bWebVtt);
        CCueTextWriter b(plain.data(), cap, bWebVtt, CCueTextWriter::eWalk::ePlain);
        for (const std::string* text : {&first, &second}) {
            a.Add(text->c_str(), text->size());
            b.Add(text->c_str(), text->size());
        }
        FUZZ_CHECK(a.Length() == b.Length());
        FUZZ_CHECK(fast == plain);
        for (size_t from = 0; from < len && from < 32; ++from)
            FUZZ_CHECK(sc::TextStopSpan(bytes + from, bytes + len, bWebVtt) ==
                       sc::TextStopSpanPlain(bytes + from, bytes + len, bWebVtt));
    }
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
    CheckWriterTwins(reinterpret_cast<const char*>(data + kParams), len, cap);
    return 0;
}
