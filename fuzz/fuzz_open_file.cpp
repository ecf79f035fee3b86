// A subtitle file of arbitrary bytes, taken the whole way a host takes it:
// described, opened (detection, character set, conversion, parsing, sort),
// queried, converted to WebVTT and SubRip, closed.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CueList.h"
#include "FuzzSupport.h"
#include "JSubTitle.h"
#include "STDemux.h"
#include "TextConversion.h"
#include "jdef.h"

using fuzzsupport::Le32;

namespace {

struct Cue {
    int32_t start;
    int32_t index;
};

void CheckCue(const stSubTitle* cue)
{
    FUZZ_CHECK(cue != nullptr);
    FUZZ_CHECK(strnlen(cue->szText, sizeof(cue->szText)) <= kMaxCueText);
    FUZZ_CHECK(cue->bIgnore == 0);
    FUZZ_CHECK(cue->lReserved == 0);
}

// Every cue in list order, gathered as the file writer gathers them: the
// first cue at or after a time, then those that start with it. maxCues bounds
// a walk that would never end.
std::vector<Cue> WalkAll(long slot, size_t maxCues)
{
    std::vector<Cue> cues;
    long t = INT32_MIN;
    for (;;) {
        stSubTitle* cue = nullptr;
        long delta = -1;
        int r = JSTGetNearbySubTitle(slot, t, &cue, &delta);
        if (r == eJSTErrNoSubTitle) break;
        FUZZ_CHECK(r == 0);
        CheckCue(cue);
        FUZZ_CHECK(delta >= 0 && delta == cue->lStart - t);
        cues.push_back({cue->lStart, cue->nIndex});
        while ((r = JSTGetRemainSubTitle(slot, &cue)) == 0) {
            CheckCue(cue);
            FUZZ_CHECK(cue->lStart == cues.back().start);
            cues.push_back({cue->lStart, cue->nIndex});
            FUZZ_CHECK(cues.size() <= maxCues);
        }
        FUZZ_CHECK(r == eJSTErrNoSubTitle);
        FUZZ_CHECK(cues.size() <= maxCues);
        if (cues.back().start == INT32_MAX) break;
        t = static_cast<long>(cues.back().start) + 1;
    }
    return cues;
}

// Sorted by start, equal starts in file order, and every stored cue seen
// exactly once (nIndex numbers the stored cues from 0).
void CheckOrder(const std::vector<Cue>& cues)
{
    std::vector<bool> seen(cues.size(), false);
    for (size_t i = 0; i < cues.size(); ++i) {
        if (i > 0) {
            FUZZ_CHECK(cues[i - 1].start <= cues[i].start);
            if (cues[i - 1].start == cues[i].start) FUZZ_CHECK(cues[i - 1].index < cues[i].index);
        }
        FUZZ_CHECK(cues[i].index >= 0 && static_cast<size_t>(cues[i].index) < cues.size());
        FUZZ_CHECK(!seen[static_cast<size_t>(cues[i].index)]);
        seen[static_cast<size_t>(cues[i].index)] = true;
    }
}

long Clamp32(int64_t t)
{
    return static_cast<long>(std::min<int64_t>(std::max<int64_t>(t, INT32_MIN), INT32_MAX));
}

// The answers of the queries follow from the sorted list alone, wherever a
// previous query left the cursor.
void QueryAt(long slot, long t, const std::vector<Cue>& cues)
{
    auto first = std::lower_bound(cues.begin(), cues.end(), t, [](const Cue& c, long v) { return c.start < v; });
    const size_t group = static_cast<size_t>(std::count_if(
        cues.begin(), cues.end(), [&](const Cue& c) { return first != cues.end() && c.start == first->start; }));

    stSubTitle* cue = nullptr;
    long delta = -1;
    int r = JSTGetNearbySubTitle(slot, t, &cue, &delta);
    if (first == cues.end()) {
        FUZZ_CHECK(r == eJSTErrNoSubTitle);
    } else {
        FUZZ_CHECK(r == 0);
        CheckCue(cue);
        FUZZ_CHECK(cue->lStart == first->start);
        // Far from the cues the distance may not fit a long: then any answer
        // is taken, as long as computing it was defined.
        long expected = 0;
        if (!__builtin_sub_overflow(static_cast<long>(first->start), t, &expected)) FUZZ_CHECK(delta == expected);
        size_t more = 0;
        while (JSTGetRemainSubTitle(slot, &cue) == 0) {
            CheckCue(cue);
            FUZZ_CHECK(cue->lStart == first->start);
            FUZZ_CHECK(++more < group);
        }
    }

    CJSubTitle* object = g_arSTObj[slot];
    FUZZ_CHECK(object != nullptr);
    const bool exact = first != cues.end() && first->start == t;
    r = object->GetSubTitleByTime(t, &cue);
    FUZZ_CHECK(exact ? r == 0 : r == eJSTErrNoSubTitle);
    if (r == 0) {
        CheckCue(cue);
        FUZZ_CHECK(cue->lStart == t);
        size_t more = 0;
        while (JSTGetRemainSubTitle(slot, &cue) == 0) {
            FUZZ_CHECK(cue->lStart == t);
            FUZZ_CHECK(++more < group);
        }
    }
}

bool IsTimeStamp(const std::string& s, size_t at, size_t* end)
{
    // hh:mm:ss.mmm, with two or more digits of hours.
    size_t p = at;
    while (p < s.size() && isdigit(static_cast<unsigned char>(s[p]))) ++p;
    if (p - at < 2) return false;
    const char* rest = ":dd:dd.ddd";
    for (const char* r = rest; *r != 0; ++r, ++p) {
        if (p >= s.size()) return false;
        if (*r == 'd' ? !isdigit(static_cast<unsigned char>(s[p])) : s[p] != *r) return false;
    }
    *end = p;
    return true;
}

// What a WebVTT reader needs to show every cue whole: the header, then
// blocks of a number, a timing line and text lines that are not empty and
// hold no "-->"; an empty line ends a block.
void CheckWebVtt(const std::string& vtt)
{
    FUZZ_CHECK(vtt.compare(0, 6, "WEBVTT") == 0);
    FUZZ_CHECK(vtt.find('\r') == std::string::npos);
    std::vector<std::string> lines;
    for (size_t from = 0;;) {
        const size_t nl = vtt.find('\n', from);
        lines.push_back(vtt.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
        if (nl == std::string::npos) break;
        from = nl + 1;
    }
    FUZZ_CHECK(lines[0] == "WEBVTT");
    long block = 0;
    size_t i = 1;
    while (i < lines.size()) {
        if (lines[i].empty()) {
            ++i;
            continue;
        }
        FUZZ_CHECK(lines[i] == std::to_string(++block));
        FUZZ_CHECK(i + 1 < lines.size());
        const std::string& timing = lines[i + 1];
        size_t end = 0;
        FUZZ_CHECK(IsTimeStamp(timing, 0, &end) && timing.compare(end, 5, " --> ") == 0);
        size_t end2 = 0;
        FUZZ_CHECK(IsTimeStamp(timing, end + 5, &end2) && end2 == timing.size());
        for (i += 2; i < lines.size() && !lines[i].empty(); ++i)
            FUZZ_CHECK(lines[i].find("-->") == std::string::npos);
    }
}

bool IsOpenFailure(int r)
{
    return r == eJSTErrParam || r == eJSTErrOpen || r == eJSTErrEmptyFile || r == eJSTErrFormat ||
           r == eJSTErrUnSupport || r == eJSTErrIconv;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::SilenceStdout();
    JSTInitLib();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::SilenceStdout();
    // The UTF-8 check the open makes of the raw bytes: the fast form, each
    // of its scanners that runs here, and its plain twin agree on every
    // input, and the scanners' blocks stop at the block that holds the end
    // of the prefix.
    {
        const char* bytes = reinterpret_cast<const char*>(data);
        bool fastBeyond = false, plainBeyond = false;
        const size_t plain = ValidUtf8PrefixPlain(bytes, size, &plainBeyond);
        FUZZ_CHECK(ValidUtf8Prefix(bytes, size, &fastBeyond) == plain);
        FUZZ_CHECK(fastBeyond == plainBeyond);
        for (EUtf8Scanner scanner : {EUtf8Scanner::Words, EUtf8Scanner::Ssse3, EUtf8Scanner::Avx2}) {
            if (!Utf8ScannerRuns(scanner)) continue;
            bool beyond = false;
            size_t blocks = 0;
            FUZZ_CHECK(ValidUtf8PrefixBy(scanner, bytes, size, &beyond, &blocks) == plain);
            FUZZ_CHECK(beyond == plainBeyond);
            if (scanner == EUtf8Scanner::Words) continue;  // it has no blocks
            FUZZ_CHECK(blocks <= plain + 3 && blocks % kUtf8ScanBlock == 0);
            FUZZ_CHECK(plain < blocks + kUtf8ScanBlock || size - blocks < kUtf8ScanBlock);
        }
    }
    // The order the cue list sorts starts in, by radix and by comparison,
    // of the input read as starts.
    {
        std::vector<int32_t> starts(size / 4);
        if (!starts.empty()) memcpy(starts.data(), data, starts.size() * 4);
        FUZZ_CHECK(CCueList::StartOrder(starts.data(), starts.size()) ==
                   CCueList::StartOrderPlain(starts.data(), starts.size()));
    }
    const std::string& dir = fuzzsupport::ScratchDir();
    const std::string srcPath = dir + "/input.sub";
    FUZZ_CHECK(fuzzsupport::WriteBytes(srcPath, data, size));
    std::wstring src = fuzzsupport::WidePath(srcPath);
    std::wstring vtt = fuzzsupport::WidePath(dir + "/output.vtt");
    std::wstring srt = fuzzsupport::WidePath(dir + "/output.srt");

    // The reply is cut to the caller's size, which is taken from the input.
    const int infoLen = static_cast<int>(size % 97);
    std::unique_ptr<char[]> info(new char[static_cast<size_t>(infoLen)]);
    const int described = JSTGetSubTitleInfo(&src[0], info.get(), infoLen);
    FUZZ_CHECK(described == 0 || described == eJSTErrParam || described == eJSTErrOpen ||
               described == eJSTErrEmptyFile || described == eJSTErrFormat);
    if (infoLen > 0) FUZZ_CHECK(strnlen(info.get(), static_cast<size_t>(infoLen)) < static_cast<size_t>(infoLen));

    const int opened = JSTOpenSubTitleFile(&src[0], -1);
    // A failed open that kept its slot would show here as eJSTErrNoFreeSlot
    // after sixteen inputs.
    FUZZ_CHECK(opened == 0 || IsOpenFailure(opened));
    if (opened == 0) {
        const long slot = opened;
        // Each parser call consumes at least one byte of a text at most twice
        // the file's length.
        const std::vector<Cue> cues = WalkAll(slot, 2 * size + 2);
        CheckOrder(cues);

        // Times the host may pass: cue times lie in 32 bits, a host's long
        // may be wider. The last bytes of the input give a few.
        std::vector<long> times = {0, 1, -1, 999, 1000, INT32_MAX, INT32_MIN};
        if (size >= 8) {
            times.push_back(static_cast<int32_t>(Le32(data + size - 8)));
            times.push_back(static_cast<int32_t>(Le32(data + size - 4)));
        }
        if (size >= 16) {
            for (size_t at : {size - 16, size - 8})
                times.push_back(static_cast<long>(static_cast<uint64_t>(Le32(data + at)) |
                                                  (static_cast<uint64_t>(Le32(data + at + 4)) << 32)));
        }
        if (!cues.empty()) {
            for (size_t i : {cues.size() - 1, size_t(0), cues.size() / 2}) {
                times.push_back(Clamp32(static_cast<int64_t>(cues[i].start) + 1));
                times.push_back(cues[i].start);
                times.push_back(Clamp32(static_cast<int64_t>(cues[i].start) - 1));
            }
        }
        for (long t : times) QueryAt(slot, t, cues);

        stSubTitle* cue = nullptr;
        FUZZ_CHECK(JSTGetNearbySubTitle(slot, 0, nullptr, nullptr) == eJSTErrParam);
        FUZZ_CHECK(JSTGetRemainSubTitle(slot, nullptr) == eJSTErrParam);
        FUZZ_CHECK(JSTClose(slot) == 0);
        FUZZ_CHECK(JSTGetRemainSubTitle(slot, &cue) == eJSTErrNoObject);
    }

    // The writers open the source the same way, so they fail the same way.
    const int expected = opened >= 0 ? 0 : opened;
    FUZZ_CHECK(JSTMakeVTT(&src[0], &vtt[0]) == expected);
    if (expected == 0) CheckWebVtt(fuzzsupport::ReadBytes(dir + "/output.vtt"));
    FUZZ_CHECK(JSTMakeSRT(&src[0], &srt[0]) == expected);
    return 0;
}
