// The live path's event conversion on arbitrary packets: every packet
// layout (SSA "Dialogue" events, Matroska ASS events, SubRip, mov_text,
// WebVTT and raw text cues) with arbitrary packet times, plus the SSA time
// parser and the space remover on their own.
//
// Input: one byte choosing the layout, 8 bytes of start and 4 of duration
// (little-endian), then the packet payload. The payload is read as the
// converter reads it (a mov_text sample's text after its length field), and
// both the payload and its text are handed over without a terminator in
// blocks of exactly their size.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DemuxFF.h"
#include "FuzzSupport.h"

namespace {

constexpr size_t kParams = 13;
const int kCodecs[] = {AV_CODEC_ID_SSA,      AV_CODEC_ID_ASS,    AV_CODEC_ID_SUBRIP, AV_CODEC_ID_SRT,
                       AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_WEBVTT, AV_CODEC_ID_TEXT};
constexpr size_t kCodecCount = sizeof(kCodecs) / sizeof(kCodecs[0]);

void CheckWebVtt(const char* out)
{
    // Each line of a cue's text is safe for a WebVTT reader: only the timing
    // lines the converter writes hold an arrow.
    const std::string text = out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.find("-->") != std::string::npos) {
            FUZZ_CHECK(line.size() >= 29 && line.find(" --> ") != std::string::npos &&
                       line.find_first_not_of("0123456789:. ->") == std::string::npos);
        }
        start = end + 1;
    }
}

// Whether the text holds an empty line (CR LF counts as one line end).
bool HasEmptyLine(const std::string& text)
{
    bool lineStart = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r') {
            lineStart = false;
            continue;
        }
        if (lineStart) return true;
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        lineStart = true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kParams) return 0;
    const int codec = kCodecs[data[0] % kCodecCount];
    const int64_t start = static_cast<int64_t>(static_cast<uint64_t>(fuzzsupport::Le32(data + 1)) |
                                               (static_cast<uint64_t>(fuzzsupport::Le32(data + 5)) << 32));
    const int32_t duration = static_cast<int32_t>(fuzzsupport::Le32(data + 9));
    const size_t len = size - kParams;

    CDemuxFF converter;
    converter.m_nCodecId = codec;
    std::unique_ptr<uint8_t[]> packet(new uint8_t[len]);
    memcpy(packet.get(), data + kParams, len);
    std::string_view text;
    const bool event = converter.PayloadText(len > 0 ? packet.get() : nullptr, static_cast<int>(len), &text);
    if (event) {
        const char* packetStart = reinterpret_cast<const char*>(packet.get());
        FUZZ_CHECK(text.empty() || (text.data() >= packetStart && text.data() + text.size() <= packetStart + len));
    }
    const size_t textLen = event ? text.size() : 0;
    if (textLen > 0) {
        std::unique_ptr<char[]> payload(new char[textLen]);
        memcpy(payload.get(), text.data(), textLen);
        std::vector<char> out(65536, 0);
        const char* end = payload.get() + textLen;
        size_t events = 0;
        // Each event's text is appended to the previous ones, as a batch is.
        for (char* p = payload.get(); p != nullptr && events < textLen + 1; ++events) {
            FUZZ_CHECK(p >= payload.get() && p < end);
            out[0] = 0;
            // The end wraps like the converter's own 64-bit sum.
            const int64_t stop =
                static_cast<int64_t>(static_cast<uint64_t>(start) + static_cast<uint64_t>(int64_t{duration}));
            char* next = converter.ChangeToWebVTT(p, static_cast<int>(end - p), start, stop, out.data());
            FUZZ_CHECK(strnlen(out.data(), out.size()) < out.size());
            CheckWebVtt(out.data());
            FUZZ_CHECK(next == nullptr || next > p);
            p = next;
        }
        FUZZ_CHECK(events <= textLen + 1);
        FUZZ_CHECK(converter.m_llCueCount == static_cast<long long>(events));

        if (codec != AV_CODEC_ID_SSA && codec != AV_CODEC_ID_SRT) {
            // The same event again with the same times continues the cue:
            // the two texts meet without an empty line, which would end it.
            std::string cue = out.data();
            out[0] = 0;
            const int64_t stop =
                static_cast<int64_t>(static_cast<uint64_t>(start) + static_cast<uint64_t>(int64_t{duration}));
            converter.ChangeToWebVTT(payload.get(), static_cast<int>(textLen), start, stop, out.data());
            cue += out.data();
            // The text follows the timing line; an event with the times
            // the converter starts with continues a cue it never wrote.
            const size_t timing = cue.find(" --> ");
            const size_t body = timing == std::string::npos ? 0 : cue.find('\n', timing);
            FUZZ_CHECK(body != std::string::npos);
            FUZZ_CHECK(!HasEmptyLine(cue.substr(body)));
        }
    }

    // The two helpers take a terminated text and write within the 20 bytes
    // they are given.
    for (int helper = 0; helper < 2; ++helper) {
        char field[22];
        memset(field, 0, sizeof(field));
        memcpy(field, data + kParams, len < 20 ? len : 20);
        field[21] = '#';
        if (helper == 0)
            SsaParseTime(field);
        else
            RemoveAllSpace(field, 20);
        FUZZ_CHECK(field[20] == 0 && field[21] == '#');
    }
    return 0;
}
