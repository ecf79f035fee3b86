// live_cues: runs the live converter over every supported subtitle stream of
// the given media files, writes each batch it delivers as a WebVTT file of
// its own and, for the browser test, a JSON list of the cues a viewer should
// see in each batch.
//
// Usage: live_cues OUTDIR EXPECTED_JSON MEDIA...
//
// The expected cues come from the packets, read here with libavformat, not
// from the converter: each packet of the stream is one event, its times are
// the packet's pts and duration in ms (100 ms without a duration), its text the payload (for ASS the part
// after the eighth comma, the fields before it being ReadOrder to Effect; for
// mov_text the text after the sample's 16-bit length, without the style
// boxes, and a sample without text is no event at all).
// Every event takes the next cue number; an event with the start and end of
// the cue before it continues that cue, and its number is never shown. The
// deliveries only decide which batch a cue is expected in: the cue numbers
// of the headers in each batch. Every expected cue must be in exactly one
// batch and no batch may hold a cue nobody expected; otherwise live_cues
// says so and exits with 1, after writing all files.
//
// Streams of other codecs the converter accepts are listed under "skipped":
// there is no expectation for them here.
#include "DemuxFFMpeg.h"
#include "FileHandles.h"
#include "HtmlReferences.h"
#include "LiveLogLines.h"
#include "STDemux.h"
#include "SubconvSupport.h"
#include "TaviLog.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "BrowserJson.h"
#include "UnseenText.h"

using namespace sc;

namespace {

struct FormatClose {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatClose>;

struct Cue {
    int nNumber;
    long long llStart;
    long long llEnd;
    std::string text;
    // The viewer text of each event of the cue: a cue whose events fill more
    // than one batch opens the next batch again with its header, so each
    // batch shows some of them.
    std::vector<std::string> parts;
};

size_t NonEmptyLines(const std::string& text)
{
    size_t n = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) ++n;
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return n;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

// Length of the SubRip formatting tag at text[pos] ("<i>", "</b>", "<B>",
// "<font color=\"red\">", "<FONT COLOR=...>", names in any letter case),
// or 0 when that "<" is text.
size_t FormattingTagLength(const std::string& text, size_t pos)
{
    size_t p = pos + 1;
    const bool bEnd = p < text.size() && text[p] == '/';
    if (bEnd) ++p;
    size_t nameEnd = p;
    while (nameEnd < text.size() && isalpha(static_cast<unsigned char>(text[nameEnd]))) ++nameEnd;
    std::string name = text.substr(p, nameEnd - p);
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (name != "b" && name != "i" && name != "u" && name != "font") return 0;
    if (nameEnd < text.size() && text[nameEnd] == '>') return nameEnd + 1 - pos;
    if (bEnd || name != "font" || nameEnd >= text.size() || text[nameEnd] != ' ') return 0;
    const size_t close = text.find('>', nameEnd);
    return close == std::string::npos ? 0 : close + 1 - pos;
}

// What a viewer reads of an event text: override blocks ("{\an8}") do not
// show, both line-break marks break the line, bold, italic, underline and
// font tags of SubRip style are formatting, not text, character
// references read as their characters, and control characters and lines of
// only spaces are not seen.
std::string ViewerText(const std::string& raw)
{
    std::string text;
    size_t pos = 0;
    for (size_t open = raw.find("{\\"); open != std::string::npos; open = raw.find("{\\", pos)) {
        const size_t close = raw.find('}', open);
        if (close == std::string::npos) break;
        text += raw.substr(pos, open - pos);
        pos = close + 1;
    }
    text += raw.substr(pos);
    ReplaceAll(text, "\\N", "\n");
    ReplaceAll(text, "\\n", "\n");
    std::string shown;
    for (size_t i = 0; i < text.size();) {
        const size_t n = text[i] == '<' ? FormattingTagLength(text, i) : 0;
        if (n > 0)
            i += n;
        else
            shown += text[i++];
    }
    return WithoutUnseen(DecodeHtmlReferences(shown));
}

// The codecs whose packets hold one event each, text only.
bool IsOneEventCodec(AVCodecID eCodec)
{
    return eCodec == AV_CODEC_ID_ASS || eCodec == AV_CODEC_ID_SUBRIP || eCodec == AV_CODEC_ID_MOV_TEXT ||
           eCodec == AV_CODEC_ID_WEBVTT || eCodec == AV_CODEC_ID_TEXT;
}

// Position just after the nth comma of text, or npos.
size_t AfterComma(const std::string& text, int nth)
{
    size_t pos = 0;
    for (int i = 0; i < nth; ++i) {
        const size_t comma = text.find(',', pos);
        if (comma == std::string::npos) return std::string::npos;
        pos = comma + 1;
    }
    return pos;
}

// The cues of one stream as a viewer should get them, numbered as the
// converter numbers them.
std::vector<Cue> ExpectedCues(const std::string& path, int nIndex, AVCodecID eCodec)
{
    std::vector<Cue> cues;
    AVFormatContext* pRaw = nullptr;
    if (avformat_open_input(&pRaw, path.c_str(), nullptr, nullptr) < 0) return cues;
    FormatPtr fmt(pRaw);
    if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return cues;
    const AVRational tb = fmt->streams[nIndex]->time_base;
    const AVRational ms = {1, 1000};

    AVPacketPtr packet(av_packet_alloc());
    int nEvent = 0;
    long long llPrevStart = -1;
    long long llPrevEnd = -1;
    while (packet && av_read_frame(fmt.get(), packet.get()) >= 0) {
        if (packet->stream_index == nIndex) {
            // The converter reads the payload as text up to its first NUL.
            const char* pData = reinterpret_cast<const char*>(packet->data);
            const std::string payload =
                pData == nullptr ? std::string()
                                 : std::string(pData, strnlen(pData, static_cast<size_t>(packet->size)));
            std::string raw = payload;
            if (eCodec == AV_CODEC_ID_ASS) {
                const size_t body = AfterComma(payload, 8);
                raw = body == std::string::npos ? std::string() : payload.substr(body);
            }
            if (eCodec == AV_CODEC_ID_MOV_TEXT) {
                // The text's 16-bit big-endian length, the text, style boxes.
                const size_t nSize = pData == nullptr ? 0 : static_cast<size_t>(packet->size);
                const size_t nLength = nSize < 2 ? 0 : size_t{packet->data[0]} << 8 | packet->data[1];
                const size_t nText = nSize < 2 ? 0 : std::min(nLength, nSize - 2);
                if (nText == 0) {
                    av_packet_unref(packet.get());
                    continue;
                }
                raw.assign(pData + 2, strnlen(pData + 2, nText));
            }
            const long long llStart = av_rescale_q(packet->pts, tb, ms);
            // A packet without a duration gives its event the shortest time.
            const long long llDuration = av_rescale_q(packet->duration, tb, ms);
            const long long llEnd = llStart + (llDuration > 0 ? llDuration : 100);
            ++nEvent;
            if (!cues.empty() && llStart == llPrevStart && llEnd == llPrevEnd) {
                cues.back().text += "\n" + ViewerText(raw);
                cues.back().parts.push_back(ViewerText(raw));
            } else {
                cues.push_back({nEvent, llStart, llEnd, ViewerText(raw), {ViewerText(raw)}});
                llPrevStart = llStart;
                llPrevEnd = llEnd;
            }
        }
        av_packet_unref(packet.get());
    }
    return cues;
}

// One live conversion: the batches of the callback and the log lines of the
// sink, and the wait for the line that ends the stream.
class LiveRun {
public:
    static void CallBack(const char* pszText, void* pUser)
    {
        LiveRun* self = static_cast<LiveRun*>(pUser);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_batches.push_back(pszText);
    }
    static void Sink(const char* pszLine, void* pUser)
    {
        LiveRun* self = static_cast<LiveRun*>(pUser);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        // Either the stream was read to its end, or the worker gave up.
        const std::string line = pszLine;
        if (line.find(kLiveEndOfStreamMark) != std::string::npos ||
            line.find(kLiveWorkerOverMark) != std::string::npos)
            self->m_bEnded = true;
        self->m_cv.notify_all();
    }

    // Plays the stream to its end; false if it did not end in time. After
    // the destroy every batch has been delivered.
    bool Run(const std::string& path, int nStream)
    {
        std::wstring wide;
        if (!subconv::WidePath(path, wide)) return false;
        TaviLogSetSink(&LiveRun::Sink, this);
        void* hLive = JSTStartInterSub(&wide[0], nStream, &LiveRun::CallBack, this);
        JSTPlaySubpicWebVTT(hLive);
        bool bEnded;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Hang protection only: each batch costs the converter a second.
            bEnded = m_cv.wait_for(lock, std::chrono::minutes(5), [this] { return m_bEnded; });
        }
        JSTInterSubDestroy(hLive);
        TaviLogSetSink(nullptr, nullptr);
        return bEnded;
    }

    std::vector<std::string> Batches()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_batches;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_batches;
    bool m_bEnded = false;
};

// Whether text[pos] starts a WebVTT time stamp followed by the arrow
// ("00:00:01.000 --> ").
bool IsTimingAt(const std::string& text, size_t pos)
{
    auto digits = [&](size_t& p, size_t nMin, size_t nMax) {
        size_t n = 0;
        while (p < text.size() && n < nMax && isdigit(static_cast<unsigned char>(text[p]))) ++p, ++n;
        return n >= nMin;
    };
    size_t p = pos;
    return digits(p, 2, 10) && text.compare(p++, 1, ":") == 0 && digits(p, 2, 2) &&
           text.compare(p++, 1, ":") == 0 && digits(p, 2, 2) && text.compare(p++, 1, ".") == 0 &&
           digits(p, 3, 3) && text.compare(p, 5, " --> ") == 0;
}

// The cues of a batch: the number of each header (a number alone on the
// line after an empty line, followed by a timing line) and how many lines
// with text follow its timing line.
std::vector<std::pair<int, size_t>> HeaderBlocks(const std::string& batch)
{
    std::vector<std::pair<int, size_t>> blocks;
    std::vector<size_t> textStarts;
    for (size_t gap = batch.find("\n\n"); gap != std::string::npos; gap = batch.find("\n\n", gap + 1)) {
        size_t p = gap + 2;
        int nNumber = 0;
        size_t nDigits = 0;
        while (p < batch.size() && nDigits < 9 && isdigit(static_cast<unsigned char>(batch[p])))
            nNumber = nNumber * 10 + (batch[p++] - '0'), ++nDigits;
        if (nDigits > 0 && p < batch.size() && batch[p] == '\n' && IsTimingAt(batch, p + 1)) {
            if (!textStarts.empty()) {
                blocks.back().second = NonEmptyLines(batch.substr(textStarts.back(), gap - textStarts.back()));
            }
            blocks.emplace_back(nNumber, 0);
            textStarts.push_back(batch.find('\n', p + 1) + 1);
        }
    }
    if (!textStarts.empty() && textStarts.back() <= batch.size())
        blocks.back().second = NonEmptyLines(batch.substr(textStarts.back()));
    return blocks;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "Usage: live_cues OUTDIR EXPECTED_JSON MEDIA...\n");
        return 2;
    }
    av_log_set_level(AV_LOG_QUIET);
    const std::string outDir = argv[1];
    CFile json(fopen(argv[2], "wb"));
    if (json.Get() == nullptr) {
        fprintf(stderr, "live_cues: cannot write %s\n", argv[2]);
        return 1;
    }
    FILE* f = json.Get();
    fputs("{\n\"files\": [", f);
    std::string skipped;
    int nFiles = 0;
    int nStreams = 0;
    bool bFaults = false;

    for (int i = 3; i < argc; ++i) {
        const std::string media = argv[i];
        std::vector<std::pair<int, AVCodecID>> streams;
        {
            AVFormatContext* pRaw = nullptr;
            if (avformat_open_input(&pRaw, media.c_str(), nullptr, nullptr) < 0) {
                fprintf(stderr, "live_cues: %s does not open\n", media.c_str());
                bFaults = true;
                continue;
            }
            FormatPtr fmt(pRaw);
            avformat_find_stream_info(fmt.get(), nullptr);
            for (unsigned s = 0; s < fmt->nb_streams; ++s) {
                const AVCodecParameters* par = fmt->streams[s]->codecpar;
                if (par->codec_type == AVMEDIA_TYPE_SUBTITLE && IsLiveCodec(par->codec_id))
                    streams.emplace_back(fmt->streams[s]->index, par->codec_id);
            }
        }

        for (const auto& [nIndex, eCodec] : streams) {
            const std::string source = media + " stream " + std::to_string(nIndex);
            if (!IsOneEventCodec(eCodec)) {
                skipped += std::string(skipped.empty() ? "\n" : ",\n") + "{\"source\": " + JsonString(source) +
                           ", \"codec\": " + JsonString(avcodec_get_name(eCodec)) + "}";
                continue;
            }
            ++nStreams;
            const std::vector<Cue> cues = ExpectedCues(media, nIndex, eCodec);
            LiveRun run;
            if (!run.Run(media, nIndex)) {
                fprintf(stderr, "live_cues: %s: the converter did not reach the end\n", source.c_str());
                bFaults = true;
            }
            const std::vector<std::string> batches = run.Batches();

            // Which batches each cue number is in, with the lines of text it
            // shows there; a cue may go on into the following batches.
            std::map<int, std::vector<std::pair<size_t, size_t>>> batchesOf;
            for (size_t b = 0; b < batches.size(); ++b) {
                if (batches[b].compare(0, 8, "WEBVTT\n\n") != 0) {
                    fprintf(stderr, "live_cues: %s: batch %zu does not begin with the WebVTT header\n",
                            source.c_str(), b + 1);
                    bFaults = true;
                }
                for (const auto& [n, lines] : HeaderBlocks(batches[b])) {
                    auto& where = batchesOf[n];
                    if (!where.empty() && where.back().first + 1 != b) {
                        fprintf(stderr, "live_cues: %s: cue %d in batches %zu and %zu\n", source.c_str(), n,
                                where.back().first + 1, b + 1);
                        bFaults = true;
                    }
                    where.emplace_back(b, lines);
                }
            }
            std::set<int> expectedNumbers;
            std::vector<std::vector<Cue>> perBatch(batches.size());
            for (const Cue& cue : cues) {
                expectedNumbers.insert(cue.nNumber);
                const auto it = batchesOf.find(cue.nNumber);
                if (it == batchesOf.end()) {
                    fprintf(stderr, "live_cues: %s: cue %d (%lld-%lld ms, %s) is in no batch\n", source.c_str(),
                            cue.nNumber, cue.llStart, cue.llEnd, JsonString(cue.text).c_str());
                    bFaults = true;
                    continue;
                }
                if (it->second.size() == 1) {
                    perBatch[it->second[0].first].push_back(cue);
                    continue;
                }
                // Events go to the batches in order, each batch taking as
                // many as its lines of text hold.
                size_t part = 0;
                for (size_t k = 0; k < it->second.size(); ++k) {
                    Cue piece{cue.nNumber, cue.llStart, cue.llEnd, std::string(), {}};
                    size_t lines = 0;
                    const bool last = k + 1 == it->second.size();
                    while (part < cue.parts.size() &&
                           (last || lines + NonEmptyLines(cue.parts[part]) <= it->second[k].second)) {
                        lines += NonEmptyLines(cue.parts[part]);
                        piece.text += (piece.text.empty() ? "" : "\n") + cue.parts[part++];
                    }
                    perBatch[it->second[k].first].push_back(piece);
                }
            }
            for (const auto& [n, where] : batchesOf) {
                if (expectedNumbers.count(n) == 0) {
                    fprintf(stderr, "live_cues: %s: batch %zu holds cue %d, which no packet makes\n",
                            source.c_str(), where.front().first + 1, n);
                    bFaults = true;
                }
            }

            for (size_t b = 0; b < batches.size(); ++b) {
                char suffix[48];
                snprintf(suffix, sizeof(suffix), "-s%d-%zu.vtt", nIndex, b + 1);
                const std::string name = std::to_string(i - 2) + "-" + BaseName(media) + suffix;
                CFile vtt(fopen((outDir + "/" + name).c_str(), "wb"));
                if (vtt.Get() == nullptr ||
                    fwrite(batches[b].data(), 1, batches[b].size(), vtt.Get()) != batches[b].size()) {
                    fprintf(stderr, "live_cues: cannot write %s\n", name.c_str());
                    return 1;
                }
                fprintf(f, "%s\n{\"vtt\": %s, \"source\": %s, \"cues\": [", nFiles++ == 0 ? "" : ",",
                        JsonString(name).c_str(),
                        JsonString(source + ", batch " + std::to_string(b + 1) + " of " +
                                   std::to_string(batches.size()))
                            .c_str());
                for (size_t k = 0; k < perBatch[b].size(); ++k) {
                    const Cue& cue = perBatch[b][k];
                    fprintf(f, "%s\n  {\"id\": \"%d\", \"start\": %lld, \"end\": %lld, \"text\": %s}",
                            k == 0 ? "" : ",", cue.nNumber, cue.llStart, cue.llEnd, JsonString(cue.text).c_str());
                }
                fputs("]}", f);
            }
        }
    }
    fprintf(f, "\n],\n\"skipped\": [%s\n]\n}\n", skipped.c_str());
    fprintf(stderr, "live_cues: %d batches of %d streams written\n", nFiles, nStreams);
    return bFaults ? 1 : 0;
}
