// The commands on media files: streams, live.
#include "SubconvCommands.h"
#include "SubconvSupport.h"

#include "DemuxFFMpeg.h"
#include "LiveLogLines.h"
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
#include <unistd.h>

namespace subconv {

namespace {

// ---- the streams of a media file ------------------------------------------

struct StreamInfo {
    // The index the demuxer reports for the stream. It is printed in the first column by streams,
    // matched against --stream and handed to the converter.
    int nSelector;
    // Kept as FFmpeg's numeric id because IsLiveCodec decides by it; the name below is for output
    // only.
    int nCodec;
    bool bSubtitle;
    std::string type;   // FFmpeg's media type name
    std::string codec;  // FFmpeg's codec name
};

// FFmpeg's own messages belong to -v, like the library's lines.
void QuietFFmpeg(const Context& ctx)
{
    CSingleFFMpegDemuxer::SetLogLevel(ctx.bVerbose ? AV_LOG_WARNING : AV_LOG_QUIET);
}

// Every stream of the file, in file order, as the library's media demuxer
// opens it, with FFmpeg's names for its media type and codec; false when it
// cannot open the file.
bool ReadStreams(std::wstring& wide, std::vector<StreamInfo>& streams)
{
    CSingleFFMpegDemuxer demuxer;
    demuxer.CreateDemuxer();
    // A return of 0 means opened. The call wants a writable wchar_t pointer, which is why the name
    // arrives as a non-const string.
    const bool bOpen = demuxer.OpenDemuxer(&wide[0]) == 0;
    // bOpen in the condition skips the listing after a failed open but still lets control reach
    // the cleanup below.
    for (int i = 0; bOpen && i < demuxer.GetStreamCount(); ++i) {
        int nIndex = 0, nType = 0, nCodec = 0;
        demuxer.GetStreamAt(i, &nIndex, &nType, &nCodec);
        const char* pszType = CSingleFFMpegDemuxer::MediaTypeName(nType);
        const char* pszCodec = CSingleFFMpegDemuxer::CodecName(nCodec);
        // A null name is replaced before it reaches std::string, which must not be built from a
        // null pointer.
        streams.push_back({nIndex, nCodec, nType == AVMEDIA_TYPE_SUBTITLE,
                           pszType != nullptr ? pszType : "unknown", pszCodec != nullptr ? pszCodec : "unknown"});
    }
    demuxer.DestoryDemuxer();
    return bOpen;
}

// Takes the whole text as a decimal number from llMin to llMax. On failure llValue keeps its old
// value, so a caller's default survives. Leading white space and a plus sign are refused here
// because strtoll would accept them; a minus sign passes on and is left to the range check, so
// "-1" fails when llMin is 0.
bool ParseNumber(const std::string& text, long long llMin, long long llMax, long long& llValue)
{
    if (text.empty() || text[0] == '+' || isspace(static_cast<unsigned char>(text[0]))) return false;
    char* stop = nullptr;
    // strtoll reports overflow through errno and does not reset it on success, so an older error
    // would look like a bad number.
    errno = 0;
    const long long v = strtoll(text.c_str(), &stop, 10);
    // stop must have reached the terminator: "12ms" stops at 'm', and "abc" converts nothing and
    // stops at 'a', so both are refused.
    if (*stop != '\0' || errno != 0 || v < llMin || v > llMax) return false;
    llValue = v;
    return true;
}

// The media file of a command: readable, its name in wide form, its streams.
int OpenMedia(const Context& ctx, const std::string& path, std::wstring& wide, std::vector<StreamInfo>& streams)
{
    const std::string problem = ReadProblem(path);
    if (!problem.empty()) return Fail(path, ResultText(eJSTErrOpen) + ": " + problem);
    if (!WidePath(path, wide)) return kExitError;
    // Has to come before ReadStreams, because opening the file is what makes FFmpeg write
    // messages.
    QuietFFmpeg(ctx);
    if (!ReadStreams(wide, streams)) {
        // FFmpeg that cannot be loaded is no fault of the file.
        std::string reason;
        if (LatestLibraryLine(kFFmpegNotLoadedLine, reason)) {
            return Fail(path, "FFmpeg could not be loaded: " + reason);
        }
        return Fail(path, "not a media file FFmpeg can read");
    }
    return kExitOk;
}

// ---- streams --------------------------------------------------------------

int RunStreams(Context& ctx, const std::vector<std::string>& args)
{
    std::map<std::string, std::string> options;
    std::vector<std::string> operands;
    if (!ParseWords("streams", args, {}, options, operands)) return kExitUsage;
    if (operands.size() != 1) return UsageError("streams", "streams takes one MEDIA file");
    const std::string& path = operands[0];
    if (path.empty()) return UsageError("streams", "empty file name");
    std::wstring wide;
    std::vector<StreamInfo> streams;
    const int rc = OpenMedia(ctx, path, wide, streams);
    if (rc != kExitOk) return rc;
    for (const StreamInfo& s : streams) {
        if (IsLiveCodec(s.nCodec)) {
            fprintf(ctx.out, "%-3d %-10s %-10s (live)\n", s.nSelector, s.type.c_str(), s.codec.c_str());
        } else {
            fprintf(ctx.out, "%-3d %-10s %s\n", s.nSelector, s.type.c_str(), s.codec.c_str());
        }
    }
    return kExitOk;
}

// ---- live -----------------------------------------------------------------

// Every cue of the delivered batches as one WebVTT document: one header, the
// cues in order, and a cue that a batch opens again with the header of the
// previous batch's last cue (its text goes on there) merged into that cue.
class LiveDocument {
public:
    // Cuts a batch at its empty lines and hands each block to AddGroup, leaving out everything up
    // to the first empty line. "WEBVTT", an empty line, "1", "00:01.000 --> 00:02.000", "Hi" gives
    // one group of three lines. Between calls only m_cues is kept, and that is what lets a cue
    // continue across batches.
    void Add(const char* pszBatch)
    {
        std::vector<std::string> group;
        bool bHeader = true;  // the batch's own "WEBVTT" lines come first
        const char* p = pszBatch;
        for (;;) {
            const char* end = strchr(p, '\n');
            std::string line = end != nullptr ? std::string(p, end) : std::string(p);
            // Lines may end in CR LF; without this an empty line would hold a '\r' and no longer
            // separate cues.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) {
                if (!bHeader) AddGroup(group);
                bHeader = false;
                group.clear();
            } else if (!bHeader) {
                group.push_back(line);
            }
            // Tested after the line has been handled, so a last line without a line feed still
            // counts.
            if (end == nullptr) break;
            p = end + 1;
        }
        // Delivers a last cue that no empty line follows. When the batch ends in a line feed, the
        // empty piece after it has already delivered the cue, and the empty group passed here is
        // ignored.
        if (!bHeader) AddGroup(group);
    }

    // Each cue is preceded by an empty line, so the document ends right after the last cue's text.
    // With no cues the result is just the WEBVTT line, still a valid file.
    std::string Text() const
    {
        std::string text = "WEBVTT\n";
        for (const Cue& cue : m_cues) {
            text += "\n";
            if (!cue.number.empty()) text += cue.number + "\n";
            text += cue.timing + "\n";
            for (const std::string& line : cue.lines) text += line + "\n";
        }
        return text;
    }

private:
    // timing holds the whole header line as delivered, with any settings after the end time.
    // number is empty for a cue without an identifier line.
    struct Cue {
        std::string number;
        std::string timing;
        std::vector<std::string> lines;
    };

    // Turns one block into a cue, or adds it to the last one. If a batch ends with cue "7",
    // "00:10.000 --> 00:12.000", "Hello" and the next opens with the same two header lines and
    // "world", the result is one cue with the lines "Hello" and "world".
    void AddGroup(const std::vector<std::string>& group)
    {
        if (group.empty()) return;
        Cue cue;
        // Index of the first text line: 2 after an identifier and a timing line, 1 after a timing
        // line alone.
        size_t nText = 0;
        if (group.size() >= 2 && group[1].find("-->") != std::string::npos) {
            cue.number = group[0];
            cue.timing = group[1];
            nText = 2;
        } else if (group[0].find("-->") != std::string::npos) {
            cue.timing = group[0];
            nText = 1;
        } else if (!m_cues.empty()) {
            // Text without a header can only go on the cue before it.
            nText = 0;
            // Such a block arises when a cue's text contains an empty line; the text is kept but
            // the empty line itself is not.
            m_cues.back().lines.insert(m_cues.back().lines.end(), group.begin(), group.end());
            return;
        } else {
            return;
        }
        cue.lines.assign(group.begin() + static_cast<long>(nText), group.end());
        // Only the last cue is compared, and both number and timing must match, so a repeat
        // further back stays a cue of its own. Two cues without a number count as equal when their
        // timing lines are the same.
        if (!m_cues.empty() && m_cues.back().number == cue.number && m_cues.back().timing == cue.timing) {
            Cue& last = m_cues.back();
            last.lines.insert(last.lines.end(), cue.lines.begin(), cue.lines.end());
            return;
        }
        m_cues.push_back(cue);
    }

    std::vector<Cue> m_cues;
};

// The start stamp of the last cue header in a batch, or empty.
std::string LastCueStart(const char* pszBatch)
{
    const std::string text = pszBatch;
    // Searches from the end for the last arrow, then back to the start of its line. A batch ending
    // in "00:01:05.000 --> 00:01:08.000" and its text gives "00:01:05.000".
    const size_t arrow = text.rfind(" --> ");
    if (arrow == std::string::npos) return std::string();
    const size_t lineStart = text.rfind('\n', arrow);
    return text.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                       arrow - (lineStart == std::string::npos ? 0 : lineStart + 1));
}

// What the worker tells the waiting command: deliveries go straight to the
// output (or into the document), the two log lines end the wait.
class LiveRun {
public:
    // A null pDocument selects direct output. Neither pointer nor reference is owned, so both
    // objects must outlive the run.
    LiveRun(Context& ctx, LiveDocument* pDocument) : m_ctx(ctx), m_pDocument(pDocument) {}

    static void CallBack(const char* pszText, void* pUser)
    {
        LiveRun* self = static_cast<LiveRun*>(pUser);
        // Only the worker writes to the output while the command waits.
        ++self->m_nDeliveries;
        if (self->m_pDocument != nullptr) {
            self->m_pDocument->Add(pszText);
        } else {
            self->m_status.Around([self, pszText] {
                FILE* out = self->m_ctx.out;
                // The empty line goes before every batch but the first, so none trails after the
                // last. Batches "A\n" and "B" come out as "A\n\nB\n".
                if (self->m_nDeliveries > 1) fputc('\n', out);
                const size_t n = strlen(pszText);
                fwrite(pszText, 1, n, out);
                // The length is tested first because an empty batch has no last character to look
                // at.
                if (n == 0 || pszText[n - 1] != '\n') fputc('\n', out);
                // Makes a batch visible on arrival even when the output is a pipe, which stdio
                // normally buffers in blocks.
                fflush(out);
            });
        }
        if (self->m_status.Enabled()) {
            const std::string start = LastCueStart(pszText);
            self->m_status.Show("subconv: live: batch " + std::to_string(self->m_nDeliveries) +
                                (start.empty() ? "" : ", cues up to " + start) + "; reading on");
        }
    }

    // Log lines are the only signal that conversion has ended. The marks are searched as
    // substrings, so if the library's wording and these constants drift apart, WaitForTheEnd never
    // returns.
    static void Sink(const char* pszLine, void* pUser)
    {
        LiveRun* self = static_cast<LiveRun*>(pUser);
        if (self->m_ctx.bVerbose) self->m_status.Message(pszLine);
        // The flags are set under the mutex that the waiter holds while testing them, so a line
        // arriving between its test and its sleep is not missed.
        std::lock_guard<std::mutex> lock(self->m_mutex);
        if (strstr(pszLine, kLiveEndOfStreamMark) != nullptr) {
            self->m_bDrained = true;
        } else if (strstr(pszLine, kLiveWorkerOverMark) != nullptr) {
            self->m_bOver = true;
        }
        // Wakes the waiter for unrelated lines too; its predicate sends it back to sleep.
        self->m_cv.notify_all();
    }

    // Until the stream is drained or the worker has ended by itself; true
    // when drained.
    bool WaitForTheEnd()
    {
        // The flags are never reset, so an end logged before this call makes it return at once. If
        // both are set, drained wins.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_bDrained || m_bOver; });
        return m_bDrained;
    }

    void ClearStatus() { m_status.Clear(); }

private:
    Context& m_ctx;
    LiveDocument* m_pDocument;
    StatusLine m_status;
    int m_nDeliveries = 0;
    // Guards m_bDrained and m_bOver, which the sink writes and the waiting command reads.
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bDrained = false;
    bool m_bOver = false;
};

// The log sink and the converter for the life of one command.
class LiveSession {
public:
    LiveSession(LiveRun& run, std::wstring& wide, int nStream)
    {
        // Installed before the converter starts, so that no line the worker writes early,
        // including one that ends the wait, is lost.
        TaviLogSetSink(&LiveRun::Sink, &run);
        m_hLive = JSTStartInterSub(&wide[0], nStream, &LiveRun::CallBack, &run);
    }
    ~LiveSession()
    {
        // Joins the worker: every delivery has been made afterwards.
        JSTInterSubDestroy(m_hLive);
        // Removed only after the destroy call, so lines written during shutdown still reach the
        // run, and no pointer to it stays behind.
        TaviLogSetSink(nullptr, nullptr);
    }
    // A copy would destroy the same handle twice.
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    void* Handle() const { return m_hLive; }

private:
    void* m_hLive = nullptr;
};

// unique_ptr does not call its deleter for null, so fclose gets a real file. The result of fclose
// is dropped here, which is why the success path in RunLive closes the file itself.
struct FileClose {
    void operator()(FILE* f) const { fclose(f); }
};

int RunLive(Context& ctx, const std::vector<std::string>& args)
{
    std::map<std::string, std::string> options;
    std::vector<std::string> operands;
    if (!ParseWords("live", args,
                    {{"--stream", "a stream number"}, {"--seek", "a time in ms"}, {"-o", "a FILE.vtt"}}, options,
                    operands)) {
        return kExitUsage;
    }
    // -1 stands for no --stream given; the minimum of 0 below keeps a user from entering it.
    long long llStream = -1;
    long long llSeek = 0;
    const bool bSeek = options.count("--seek") != 0;
    // INT_MAX is the limit because the number is later cast to int for the converter.
    if (options.count("--stream") != 0 && !ParseNumber(options["--stream"], 0, INT_MAX, llStream)) {
        return UsageError("live", "bad stream number '" + options["--stream"] + "'");
    }
    // The upper bound leaves room to multiply the milliseconds by 1000 without overflowing a
    // signed 64-bit value.
    if (bSeek && !ParseNumber(options["--seek"], 0, LLONG_MAX / 1000, llSeek)) {
        return UsageError("live", "bad time '" + options["--seek"] + "' (ms)");
    }
    if (operands.empty() || operands[0].empty()) return UsageError("live", "live needs a MEDIA file");
    if (operands.size() > 1) return UsageError("live", "live takes one MEDIA file");
    const std::string& path = operands[0];
    const bool bToFile = options.count("-o") != 0;
    const std::string outPath = bToFile ? options["-o"] : std::string();
    if (bToFile && outPath.empty()) return UsageError("live", "empty output name");

    std::wstring wide;
    std::vector<StreamInfo> streams;
    const int rc = OpenMedia(ctx, path, wide, streams);
    if (rc != kExitOk) return rc;
    if (llStream >= 0) {
        // The library reads only the low bits of a selector: a number past
        // the streams would quietly pick another one.
        const StreamInfo* pFound = nullptr;
        for (const StreamInfo& s : streams) {
            if (s.nSelector == llStream) pFound = &s;
        }
        const std::string name = "stream " + std::to_string(llStream);
        if (pFound == nullptr) {
            if (streams.empty()) return Fail(path, name + ": no such stream; the file has no streams");
            return Fail(path,
                        name + ": no such stream; the file has " + std::to_string(streams.size()) +
                            (streams.size() == 1 ? " stream (0)"
                                                 : " streams (0 to " + std::to_string(streams.size() - 1) + ")"));
        }
        if (!pFound->bSubtitle || !IsLiveCodec(pFound->nCodec)) {
            return Fail(path, name + " is " + pFound->type + " (" + pFound->codec +
                                  "): the live converter takes the streams that 'subconv streams' "
                                  "marks (live)");
        }
    } else {
        // File order decides: the first subtitle stream with a supported codec is taken, and
        // llStream stays -1 if there is none.
        for (const StreamInfo& s : streams) {
            if (s.bSubtitle && IsLiveCodec(s.nCodec)) {
                llStream = s.nSelector;
                break;
            }
        }
        if (llStream < 0) return Fail(path, "no subtitle stream that live conversion supports");
    }

    // Opened only once the stream has been accepted, so a wrong stream number does not touch an
    // existing output file.
    std::unique_ptr<FILE, FileClose> outFile;
    if (bToFile) {
        // Must precede fopen, whose "wb" mode would empty the media file before it is read.
        if (SameFile(path, outPath)) return Fail(outPath, "is the media file; name another output file");
        outFile.reset(fopen(outPath.c_str(), "wb"));
        if (!outFile) return Fail(outPath, "cannot create output file: " + ErrnoText(errno));
    }

    // document and run are declared outside the block below because the worker uses them until the
    // session's destructor has joined it.
    LiveDocument document;
    LiveRun run(ctx, bToFile ? &document : nullptr);
    bool bDrained = false;
    {
        LiveSession session(run, wide, static_cast<int>(llStream));
        // The seek is issued before play, so that conversion begins at the requested time.
        if (bSeek) JSTSeekSubpicWebVTT(session.Handle(), static_cast<unsigned long long>(llSeek));
        JSTPlaySubpicWebVTT(session.Handle());
        // The end of this block destroys the session and joins the worker. After that the document
        // can be read without a lock, and no delivery can draw the status line again.
        bDrained = run.WaitForTheEnd();
    }
    run.ClearStatus();
    if (!bDrained) {
        if (bToFile) {
            // Closes the file before it is removed, so a refused stream leaves no empty output
            // behind.
            outFile.reset();
            unlink(outPath.c_str());
        }
        return Fail(path, "stream " + std::to_string(llStream) +
                              ": not taken by the live converter (no such stream, or not a "
                              "supported subtitle codec)");
    }
    if (bToFile) {
        const std::string text = document.Text();
        // A short write is remembered rather than returned at once, so the file is closed in
        // either case.
        const bool bWritten = fwrite(text.data(), 1, text.size(), outFile.get()) == text.size();
        // release passes the file to this code, so that the deleter does not close it a second
        // time. Buffered data may reach the disk only in fclose, so its result counts as part of
        // the write.
        FILE* f = outFile.release();
        if (fclose(f) != 0 || !bWritten) return Fail(outPath, "cannot write: " + ErrnoText(errno));
    }
    return kExitOk;
}

}  // namespace

// The usage text describes the columns that RunStreams prints, so the two have to change together.
const Command kStreamsCommand = {
    "streams",
    "MEDIA",
    "list the streams of a media file",
    "Usage: subconv streams MEDIA\n"
    "\n"
    "Prints one line per stream of a media file (read with FFmpeg):\n"
    "  STREAM TYPE CODEC [(live)]\n"
    "STREAM is the number to give to 'subconv live --stream', TYPE the media\n"
    "type (video, audio, subtitle, attachment, ...), CODEC FFmpeg's codec name;\n"
    "(live) marks the streams whose codec the live converter takes.\n",
    RunStreams,
};

// The options named here are the ones RunLive passes to ParseWords; adding or renaming one means
// editing the synopsis, the help text and that table.
const Command kLiveCommand = {
    "live",
    "MEDIA [--stream N] [--seek MS] [-o FILE.vtt]",
    "convert a subtitle stream of a media file live",
    "Usage: subconv live MEDIA [--stream N] [--seek MS] [-o FILE.vtt]\n"
    "\n"
    "Runs the live WebVTT converter on one stream of MEDIA and prints every\n"
    "batch it delivers as it arrives, until the stream is drained. Each batch\n"
    "is a small WebVTT document beginning with WEBVTT; the tool ends each with\n"
    "a line feed and puts an empty line between two. Batches are about 8 KB:\n"
    "a longer stream is delivered in several, a second apart. When standard\n"
    "error is a terminal, a line there shows the batch and cue time reached.\n"
    "\n"
    "  --stream N   the stream to convert (see 'subconv streams'); by default\n"
    "               the first subtitle stream whose codec the converter takes\n"
    "  --seek MS    start at MS milliseconds instead of the beginning (the\n"
    "               input moves to the nearest point at or before MS)\n"
    "  -o FILE.vtt  write one WebVTT file of every cue delivered instead: one\n"
    "               header, the cues in order, a cue that a batch goes on\n"
    "               with written once\n"
    "\n"
    "A stream the converter does not take (video, audio, bitmap subtitles, a\n"
    "stream that does not exist) is an error.\n",
    RunLive,
};

}  // namespace subconv
