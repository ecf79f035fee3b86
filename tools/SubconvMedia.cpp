// The commands on media files: streams, live.
#include "SubconvCommands.h"
#include "SubconvSupport.h"

#include "DemuxFFMpeg.h"
#include "STDemux.h"
#include "TaviLog.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace subconv {

namespace {

// ---- the streams of a media file ------------------------------------------

struct StreamInfo {
    int nSelector;
    AVMediaType eType;
    AVCodecID eCodec;
};

// FFmpeg's own messages belong to -v, like the library's lines.
void QuietFFmpeg(const Context& ctx)
{
    CSingleFFMpegDemuxer::SetLogLevel(ctx.bVerbose ? AV_LOG_WARNING : AV_LOG_QUIET);
}

// Every stream of the file, in file order; false when FFmpeg cannot open it.
bool ReadStreams(const std::string& path, std::vector<StreamInfo>& streams)
{
    std::wstring wide;
    if (!Utf8ToWide(path, wide)) return false;
    CSingleFFMpegDemuxer input;
    input.CreateDemuxer();
    const bool bOpen = input.OpenDemuxer(&wide[0]) == 0;
    for (int i = 0; bOpen && i < input.GetStreamCount(); ++i) {
        int nIndex = 0, nType = 0, nCodec = 0;
        input.GetStreamAt(i, &nIndex, &nType, &nCodec);
        streams.push_back({nIndex, static_cast<AVMediaType>(nType), static_cast<AVCodecID>(nCodec)});
    }
    input.DestoryDemuxer();
    return bOpen;
}

// Whether the live converter takes the codec: its list ends at the first 0.
bool IsLiveCodec(AVCodecID eCodec)
{
    for (int nId : g_supportSubpic) {
        if (nId == 0) break;
        if (nId == static_cast<int>(eCodec)) return true;
    }
    return false;
}

const char* TypeName(AVMediaType eType)
{
    const char* pszName = CSingleFFMpegDemuxer::MediaTypeName(eType);
    return pszName != nullptr ? pszName : "unknown";
}

const char* CodecName(AVCodecID eCodec)
{
    const char* pszName = CSingleFFMpegDemuxer::CodecName(eCodec);
    return pszName != nullptr ? pszName : "unknown";
}

bool ParseNumber(const std::string& text, long long llMin, long long llMax, long long& llValue)
{
    if (text.empty() || text[0] == '+' || isspace(static_cast<unsigned char>(text[0]))) return false;
    char* stop = nullptr;
    errno = 0;
    const long long v = strtoll(text.c_str(), &stop, 10);
    if (*stop != '\0' || errno != 0 || v < llMin || v > llMax) return false;
    llValue = v;
    return true;
}

// The value of "--name V" or "--name=V" at args[i]; i moves past it. False
// when args[i] is not that option; a missing value gives an empty one.
bool OptionValue(const std::vector<std::string>& args, size_t& i, const std::string& name,
                 std::string& value, bool& bMissing)
{
    const std::string& a = args[i];
    bMissing = false;
    if (a == name) {
        if (i + 1 >= args.size()) {
            bMissing = true;
            return true;
        }
        value = args[++i];
        return true;
    }
    if (a.compare(0, name.size() + 1, name + "=") == 0) {
        value = a.substr(name.size() + 1);
        return true;
    }
    return false;
}

// ---- streams --------------------------------------------------------------

int RunStreams(Context& ctx, const std::vector<std::string>& args)
{
    std::vector<std::string> operands;
    bool bOptionsDone = false;
    for (const std::string& a : args) {
        if (!bOptionsDone && a == "--") {
            bOptionsDone = true;
        } else if (!bOptionsDone && a.size() > 1 && a[0] == '-') {
            return UsageError("streams", "unknown option " + a);
        } else {
            operands.push_back(a);
        }
    }
    if (operands.size() != 1) return UsageError("streams", "streams takes one MEDIA file");
    const std::string& path = operands[0];
    if (path.empty()) return UsageError("streams", "empty file name");
    if (!IsReadableFile(path)) return Fail(path, "cannot open file");

    QuietFFmpeg(ctx);
    std::vector<StreamInfo> streams;
    if (!ReadStreams(path, streams)) return Fail(path, "not a media file FFmpeg can read");
    for (const StreamInfo& s : streams) {
        if (IsLiveCodec(s.eCodec)) {
            fprintf(ctx.out, "%-3d %-10s %-10s (live)\n", s.nSelector, TypeName(s.eType),
                    CodecName(s.eCodec));
        } else {
            fprintf(ctx.out, "%-3d %-10s %s\n", s.nSelector, TypeName(s.eType),
                    CodecName(s.eCodec));
        }
    }
    return kExitOk;
}

// ---- live -----------------------------------------------------------------

// What the worker tells the waiting command: deliveries go straight to the
// output, the two log lines end the wait.
class LiveRun {
public:
    explicit LiveRun(Context& ctx) : m_ctx(ctx) {}

    static void CallBack(const char* pszText, void* pUser)
    {
        LiveRun* self = static_cast<LiveRun*>(pUser);
        // Only the worker writes to the output while the command waits.
        if (self->m_nDeliveries++ > 0) fputc('\n', self->m_ctx.out);
        const size_t n = strlen(pszText);
        fwrite(pszText, 1, n, self->m_ctx.out);
        if (n == 0 || pszText[n - 1] != '\n') fputc('\n', self->m_ctx.out);
        fflush(self->m_ctx.out);
    }

    static void Sink(const char* pszLine, void* pUser)
    {
        LiveRun* self = static_cast<LiveRun*>(pUser);
        if (self->m_ctx.bVerbose) {
            fputs(pszLine, stderr);
            fflush(stderr);
        }
        std::lock_guard<std::mutex> lock(self->m_mutex);
        if (strstr(pszLine, "Can't get CompressFrame exit") != nullptr) {
            self->m_bDrained = true;
        } else if (const char* pszOver = strstr(pszLine, "SubtitleComverter Over")) {
            const char* pszValue = strstr(pszOver, "= ");
            self->m_nSupported = pszValue != nullptr ? atoi(pszValue + 2) : 0;
            self->m_bOver = true;
        }
        self->m_cv.notify_all();
    }

    // Until the stream is drained or the worker has ended by itself; true
    // when drained.
    bool WaitForTheEnd()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_bDrained || m_bOver; });
        return m_bDrained;
    }

private:
    Context& m_ctx;
    int m_nDeliveries = 0;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bDrained = false;
    bool m_bOver = false;
    int m_nSupported = -1;
};

// The log sink and the converter for the life of one command.
class LiveSession {
public:
    LiveSession(LiveRun& run, std::wstring& wide, int nStream)
    {
        TaviLogSetSink(&LiveRun::Sink, &run);
        m_hLive = JSTStartInterSub(&wide[0], nStream, &LiveRun::CallBack, &run);
    }
    ~LiveSession()
    {
        // Joins the worker: every delivery has been made afterwards.
        JSTInterSubDestroy(m_hLive);
        TaviLogSetSink(nullptr, nullptr);
    }
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    void* Handle() const { return m_hLive; }

private:
    void* m_hLive = nullptr;
};

int RunLive(Context& ctx, const std::vector<std::string>& args)
{
    std::string path;
    bool bStream = false;
    long long llStream = 0;
    bool bSeek = false;
    long long llSeek = 0;
    bool bOptionsDone = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string value;
        bool bMissing = false;
        if (!bOptionsDone && a == "--") {
            bOptionsDone = true;
        } else if (!bOptionsDone && OptionValue(args, i, "--stream", value, bMissing)) {
            if (bMissing) return UsageError("live", "--stream needs a stream number");
            if (!ParseNumber(value, 0, INT_MAX, llStream))
                return UsageError("live", "bad stream number '" + value + "'");
            bStream = true;
        } else if (!bOptionsDone && OptionValue(args, i, "--seek", value, bMissing)) {
            if (bMissing) return UsageError("live", "--seek needs a time in ms");
            if (!ParseNumber(value, 0, LLONG_MAX / 1000, llSeek))
                return UsageError("live", "bad time '" + value + "' (ms)");
            bSeek = true;
        } else if (!bOptionsDone && a.size() > 1 && a[0] == '-') {
            return UsageError("live", "unknown option " + a);
        } else if (path.empty()) {
            path = a;
        } else {
            return UsageError("live", "live takes one MEDIA file");
        }
    }
    if (path.empty()) return UsageError("live", "live needs a MEDIA file");
    if (!IsReadableFile(path)) return Fail(path, "cannot open file");
    std::wstring wide;
    if (!WidePath(path, wide)) return kExitError;

    QuietFFmpeg(ctx);
    if (!bStream) {
        std::vector<StreamInfo> streams;
        if (!ReadStreams(path, streams)) return Fail(path, "not a media file FFmpeg can read");
        for (const StreamInfo& s : streams) {
            if (s.eType == AVMEDIA_TYPE_SUBTITLE && IsLiveCodec(s.eCodec)) {
                llStream = s.nSelector;
                bStream = true;
                break;
            }
        }
        if (!bStream) return Fail(path, "no subtitle stream that live conversion supports");
    }

    LiveRun run(ctx);
    bool bDrained = false;
    {
        LiveSession session(run, wide, static_cast<int>(llStream));
        if (bSeek) JSTSeekSubpicWebVTT(session.Handle(), static_cast<unsigned long long>(llSeek));
        JSTPlaySubpicWebVTT(session.Handle());
        bDrained = run.WaitForTheEnd();
    }
    if (!bDrained) {
        return Fail(path, "stream " + std::to_string(llStream) +
                              ": not taken by the live converter (no such stream, or not a "
                              "supported subtitle codec)");
    }
    return kExitOk;
}

}  // namespace

const Command kStreamsCommand = {
    "streams", "MEDIA", "list the streams of a media file",
    "Usage: subconv streams MEDIA\n"
    "\n"
    "Prints one line per stream of a media file (read with FFmpeg):\n"
    "  STREAM TYPE CODEC [(live)]\n"
    "STREAM is the number to give to 'subconv live --stream', TYPE the media\n"
    "type (video, audio, subtitle, attachment, ...), CODEC FFmpeg's codec name;\n"
    "(live) marks the streams whose codec the live converter takes.\n",
    RunStreams,
};

const Command kLiveCommand = {
    "live", "MEDIA [--stream N] [--seek MS]", "convert a subtitle stream of a media file live",
    "Usage: subconv live MEDIA [--stream N] [--seek MS]\n"
    "\n"
    "Runs the live WebVTT converter on one stream of MEDIA and prints every\n"
    "batch it delivers as it arrives, until the stream is drained. Each batch\n"
    "is a small WebVTT document beginning with WEBVTT; the tool ends each with\n"
    "a line feed and puts an empty line between two. Batches are about 8 KB:\n"
    "a longer stream is delivered in several, a second apart.\n"
    "\n"
    "  --stream N   the stream to convert (see 'subconv streams'); by default\n"
    "               the first subtitle stream whose codec the converter takes\n"
    "  --seek MS    start at MS milliseconds instead of the beginning (the\n"
    "               input moves to the nearest point at or before MS)\n"
    "\n"
    "A stream the converter does not take (video, audio, bitmap subtitles, a\n"
    "stream that does not exist) is an error.\n",
    RunLive,
};

}  // namespace subconv
