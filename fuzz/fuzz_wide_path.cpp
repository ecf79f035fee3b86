// The wide-path conversion on arbitrary code points, the file opener on an
// arbitrary mode, and the text replacement on arbitrary text.
//
// Input: the lowest bit of the first byte picks the routine.
//   0: the rest, four bytes (little-endian) per wchar_t, is a path and a mode.
//   1: byte 1 is the length of the searched text (modulo 64; with bit 6 set
//      no text is passed, with bit 7 set no replacement), bytes 2 and 3 the
//      length of the replacement (modulo 2048), then the searched text, the
//      replacement and the text searched in.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DemuxBase.h"
#include "FuzzSupport.h"
#include "jdef.h"
#include "jplatform.h"
#include "strconv.h"

using namespace sc;

namespace {

// Reads one UTF-8 sequence as written by the conversion (surrogates allowed);
// returns its length, 0 when it is not well formed.
size_t DecodeOne(const unsigned char* p, uint32_t* c)
{
    size_t n;
    if (p[0] < 0x80) {
        *c = p[0];
        return 1;
    }
    if ((p[0] & 0xE0) == 0xC0) {
        *c = p[0] & 0x1F;
        n = 2;
    } else if ((p[0] & 0xF0) == 0xE0) {
        *c = p[0] & 0x0F;
        n = 3;
    } else if ((p[0] & 0xF8) == 0xF0) {
        *c = p[0] & 0x07;
        n = 4;
    } else
        return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        *c = (*c << 6) | (p[i] & 0x3F);
    }
    return n;
}

void WidePath(const uint8_t* data, size_t size)
{
    const size_t units = size / 4;
    // Exactly the units and their terminator.
    std::unique_ptr<wchar_t[]> wide(new wchar_t[units + 1]);
    for (size_t i = 0; i < units; ++i) wide[i] = static_cast<wchar_t>(fuzzsupport::Le32(data + 4 * i));
    wide[units] = 0;

    std::unique_ptr<char[]> out(new char[kWidePathArea]);
    memset(out.get(), 'X', kWidePathArea);
    const size_t n = WideToUtf8(wide.get(), out.get());

    // The bytes are the code points up to the terminator, in order, each
    // whole, those past U+10FFFF as U+FFFD; a path that does not fit whole
    // is not cut but left empty.
    size_t need = 0;
    for (size_t i = 0; i < units && wide[i] != 0; ++i) {
        uint32_t c = static_cast<uint32_t>(wide[i]);
        if (c >= 0x110000) c = 0xFFFD;
        need += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    if (need > kMaxUtf8Path) {
        FUZZ_CHECK(n == kPathDoesNotFit);
        FUZZ_CHECK(out[0] == 0);
    } else {
        FUZZ_CHECK(n == need);
        FUZZ_CHECK(out[n] == 0 && strlen(out.get()) == n);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(out.get());
        size_t at = 0;
        for (size_t i = 0; i < units && wide[i] != 0; ++i) {
            uint32_t expect = static_cast<uint32_t>(wide[i]);
            if (expect >= 0x110000) expect = 0xFFFD;
            uint32_t got = 0;
            const size_t len = DecodeOne(p + at, &got);
            FUZZ_CHECK(len != 0 && got == expect);
            at += len;
        }
        FUZZ_CHECK(at == n);
    }

    // As a mode with no path the open must fail: nothing is created.
    FILE* f = reinterpret_cast<FILE*>(1);
    _wfopen_s(&f, nullptr, wide.get());
    FUZZ_CHECK(f == nullptr);
}

// The replacement as a plain model: left to right, without overlaps, then
// kept under the cue-text rule.
std::string Replaced(const std::string& str, const std::string& find, const std::string& repl)
{
    std::string out;
    size_t from = 0;
    for (size_t hit; (hit = str.find(find, from)) != std::string::npos; from = hit + find.size())
        out += str.substr(from, hit - from) + repl;
    out += str.substr(from);
    if (out.size() > kMaxCueText) out.resize(kMaxCueText - 1);
    return out;
}

std::unique_ptr<char[]> Terminated(const uint8_t* p, size_t n)
{
    std::unique_ptr<char[]> s(new char[n + 1]);
    memcpy(s.get(), p, n);
    s[n] = 0;
    return s;
}

void Replace(const uint8_t* data, size_t size)
{
    if (size < 4) return;
    const bool noFind = (data[1] & 0x40) != 0;
    const bool noRepl = (data[1] & 0x80) != 0;
    size_t findLen = data[1] % 64;
    size_t replLen = fuzzsupport::Le16(data + 2) % 2048;
    data += 4;
    size -= 4;
    if (findLen > size) findLen = size;
    std::unique_ptr<char[]> find = Terminated(data, findLen);
    data += findLen;
    size -= findLen;
    if (replLen > size) replLen = size;
    std::unique_ptr<char[]> repl = Terminated(data, replLen);
    data += replLen;
    size -= replLen;

    // The text fills a buffer of the 1025 bytes the routine asks for.
    constexpr size_t kRoom = kMaxCueText + 1;
    std::unique_ptr<char[]> str(new char[kRoom]);
    const size_t strLen = std::min(size, kMaxCueText);
    memcpy(str.get(), data, strLen);
    str[strLen] = 0;
    const std::string before(str.get());

    const int r = ReplaceStr(str.get(), noFind ? nullptr : find.get(), noRepl ? nullptr : repl.get());
    FUZZ_CHECK(strnlen(str.get(), kRoom) <= kMaxCueText);
    if (noFind || noRepl || before.empty()) {
        FUZZ_CHECK(r == -1 && before == str.get());
        return;
    }
    if (find[0] == 0) {
        // What an empty searched text does is the routine's own choice.
        FUZZ_CHECK(r == 0 || (r == -1 && before == str.get()));
        return;
    }
    FUZZ_CHECK(r == 0);
    FUZZ_CHECK(Replaced(before, find.get(), repl.get()) == str.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    if ((data[0] & 1) == 0)
        WidePath(data + 1, size - 1);
    else
        Replace(data, size);
    return 0;
}
