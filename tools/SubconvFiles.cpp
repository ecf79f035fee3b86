// The commands on subtitle text files: info, cues, vtt, srt.
#include "SubconvCommands.h"
#include "SubconvCueWalk.h"
#include "SubconvSource.h"
#include "SubconvOpenOptions.h"
#include "SubconvSupport.h"

#include "JSubTitle.h"
#include "STDemux.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iconv.h>
#include <set>
#include <thread>

namespace subconv {

namespace {

const char* TypeName(int nType) { return CDemuxBase::FileTypeName(nType); }

// The type of a file as the library detects it from the file's first
// bytes, or 0.
int DetectedType(std::wstring& wide)
{
    CDemuxBase probe;
    const int nType = probe.DetectSubTitleFileType(&wide[0]);
    // Folds 0 and every negative result into the one unknown value, so that callers need a single
    // comparison.
    return nType > 0 ? nType : eJSTFileTypeUnknown;
}

// Takes a whole decimal number with an optional sign and sets lMs only on success. "1500" gives
// 1500, while "1500ms" is refused because the parse stops at the "m".
bool ParseTime(const std::string& text, long& lMs)
{
    // Without this test empty text would pass as 0: strtoll would stop at once on the terminator,
    // which looks like a complete parse.
    if (text.empty()) return false;
    char* stop = nullptr;
    // strtoll sets errno on overflow but never clears it, so a value left by an earlier call would
    // look like a failure.
    errno = 0;
    long long v = strtoll(text.c_str(), &stop, 10);
    if (*stop != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    lMs = static_cast<long>(v);
    return true;
}

// ---- why a file fails -----------------------------------------------------

struct IconvHandle {
    // Owns one iconv descriptor and closes it once; copying is deleted because two owners would
    // close it twice.
    iconv_t h;
    // iconv_open takes the target set first and the source set second. An unknown set gives the
    // value -1 cast to iconv_t, which Ok() tests for.
    explicit IconvHandle(const char* to, const char* from) : h(iconv_open(to, from)) {}
    ~IconvHandle()
    {
        if (Ok()) iconv_close(h);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool Ok() const { return h != reinterpret_cast<iconv_t>(-1); }
};

// The offset of the first byte of the file that does not convert from
// charset to UTF-8 (a sequence cut at the end of the file counts), or -1 when
// iconv knows no such set or finds nothing wrong.
long long ConversionStop(const std::string& path, const char* charset)
{
    // Converts the file once more only to find the place; the converted text itself is thrown
    // away. An unreadable file also gives -1, so a caller can say only that no place was found.
    IconvHandle conv("UTF-8", charset);
    if (!conv.Ok()) return -1;
    FILE* in = fopen(path.c_str(), "rb");
    if (in == nullptr) return -1;
    // The file is held whole, which lets the result be a plain distance from its first byte and
    // keeps sequences from being split between two reads.
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), in)) > 0) bytes.append(buf, n);
    fclose(in);

    // This is valid for an empty file too: it then points at the string's terminator, nInLeft is 0
    // and the loop never runs.
    char* pIn = &bytes[0];
    size_t nInLeft = bytes.size();
    while (nInLeft > 0) {
        // Each round starts with an empty output buffer. Only the progress of pIn and nInLeft
        // carries over.
        char out[65536];
        char* pOut = out;
        size_t nOutLeft = sizeof(out);
        if (iconv(conv.h, &pIn, &nInLeft, &pOut, &nOutLeft) == static_cast<size_t>(-1)) {
            // A full output buffer is no fault of the text. iconv has already moved pIn past what
            // it converted, so the next round goes on from there.
            if (errno == E2BIG) continue;
            // On a bad or cut sequence iconv leaves pIn at its first byte. For the bytes 61 62 FF
            // read as UTF-8 this returns 2, counting from 0.
            return static_cast<long long>(pIn - bytes.data());
        }
    }
    return -1;
}

// The character set the open of the file detects, also when the open fails
// after the detection (the text-file demuxer keeps the name then); "unknown"
// when it gets that far.
std::string DetectedCharset(std::wstring& wide)
{
    // Opens the file again in a demuxer of its own, so it costs a second read and is meant for
    // failures only. The result of OpenFile is ignored because the name is wanted even when the
    // open fails.
    CDemuxCustom demux;
    // SetTagCharset takes a non-const pointer, hence the cast. It comes before OpenFile so that it
    // applies to that open.
    demux.SetTagCharset(const_cast<char*>("UTF-8"));
    demux.OpenFile(&wide[0], -1);
    return demux.m_szCharset[0] != '\0' ? demux.m_szCharset : "unknown";
}

// What a failed open or conversion of a subtitle file (code nCode) tells a
// person: what the system said, what the file looks like, where its
// character set broke; open is what the person said about the file.
std::string DescribeFailure(const std::string& path, std::wstring& wide, int nCode, const stJSTOpenOptions& open)
{
    // The order of the tests matters: eJSTErrParam has a special meaning when a shift or rate was
    // asked for, and that case must be tried before the general one below.
    if (nCode == eJSTErrOpen) {
        const std::string problem = ReadProblem(path);
        return ResultText(nCode) + (problem.empty() ? "" : ": " + problem);
    }
    // A file of a known type that fails with -1 only when moved in time
    // failed for its times.
    if (nCode == eJSTErrParam && (open.llShiftMs != 0 || open.dRateFrom > 0) && DetectedType(wide) != 0) {
        // The limit is 2147483647 ms, and divided by 86400000 ms a day that is about 24.86 days.
        // The case needs a detected type, because a file of unknown type can fail with the same
        // code for another reason.
        return "a cue time would leave the range of 32-bit milliseconds (about 24.8 days) after --shift or --rate";
    }
    if (nCode == eJSTErrParam || nCode == eJSTErrUnSupport || nCode == eJSTErrFormat) return ResultText(nCode);
    if (nCode == eJSTErrIconv) {
        // An empty szCharset means that none was named. The set is then detected again, since the
        // failed open hands back nothing but its code.
        const bool bNamed = open.szCharset[0] != '\0';
        const std::string charset = bNamed ? std::string(open.szCharset) : DetectedCharset(wide);
        std::string message = ResultText(nCode) + ": not valid " + charset;
        const long long llStop = ConversionStop(path, charset.c_str());
        // The place is left out when iconv does not know the set or finds no fault itself; the
        // message still names the set.
        if (llStop >= 0) message += " at byte " + std::to_string(llStop);
        // A person who named the set needs to hear that the name did not fit. Advice to use
        // --charset helps only when the set was detected.
        if (bNamed) return message + " (the character set named with --charset)";
        return message + " (the character set detected); name its real character set with --charset CHARSET, "
                         "or convert the file to UTF-8 first (iconv -f CHARSET -t UTF-8), or mend the bytes there";
    }
    return ResultText(nCode);
}

// ---- info -----------------------------------------------------------------

// What one file gives: the library's reply and what the open learned.
struct FileInfo {
    // What JSTGetSubTitleInfo wrote, kept as it came and shown even when the open fails.
    std::string reply;
    int nOpen = 0;  // 0 or the open's code
    int nType = eJSTFileTypeUnknown;
    // Inspect never leaves this empty: a set that could not be told is "unknown", which JsonLine
    // turns into null.
    std::string charset;
    size_t nCues = 0;
    long lFirst = 0;  // starts of the first and last cue, when there are cues
    long lLast = 0;
    std::string error;
};

// Asks the library twice, once for its short description and once by loading the whole file, so
// one can succeed where the other fails. Everything needed is copied out before the local subtitle
// object goes away.
FileInfo Inspect(const std::string& path, std::wstring& wide, const stJSTOpenOptions& open)
{
    FileInfo info;
    char reply[256];
    // Zeroed first, so that the reply reads as empty text if the call writes nothing.
    memset(reply, 0, sizeof(reply));
    JSTGetSubTitleInfo(&wide[0], reply, static_cast<int>(sizeof(reply)));
    // Ends the text inside the array even if the call filled it to the last byte.
    reply[sizeof(reply) - 1] = '\0';
    info.reply = reply;

    // A local object instead of a slot, so info needs no SlotTable.
    CJSubTitle subtitle;
    info.nOpen = subtitle.OpenSubTitleFile(&wide[0], -1, &open);
    if (info.nOpen != 0) {
        info.error = DescribeFailure(path, wide, info.nOpen, open);
        // A type that is detected but not loaded: what is known of it.
        info.nType = DetectedType(wide);
        // Detecting the set means another open, so it is done only where the set is worth telling:
        // when the text would not convert, or when the type is known but cannot be loaded.
        if (info.nOpen == eJSTErrIconv || (info.nOpen == eJSTErrUnSupport && info.nType != eJSTFileTypeUnknown)) {
            info.charset = open.szCharset[0] != '\0' ? std::string(open.szCharset) : DetectedCharset(wide);
        }
        if (info.charset.empty()) info.charset = "unknown";
        return info;
    }
    const CDemuxCustom& demux = subtitle.m_DemuxCustom;
    info.nType = demux.m_eFileType;
    info.charset = demux.m_szCharset[0] != '\0' ? demux.m_szCharset : "unknown";
    // Every cue of the list, including cues before 0 ms that no walk by
    // time reaches; the list is in start order.
    info.nCues = demux.m_listSubTitle.Size();
    // Guards the last index: with no cues, nCues - 1 would wrap round to the largest size_t.
    if (info.nCues > 0) {
        info.lFirst = demux.m_listSubTitle.StartAt(0);
        info.lLast = demux.m_listSubTitle.StartAt(info.nCues - 1);
    }
    return info;
}

// An object has either the cue fields or error and code, never both; path, type, charset and reply
// are in each. A loaded file without cues keeps the start fields as null, so the shape stays the
// same for scripts.
std::string JsonLine(const std::string& path, const FileInfo& info)
{
    std::string line = "{\"path\":" + JsonString(path);
    // After a failed open the type is given only when detection found one; otherwise it is null.
    const bool bDescribed = info.nOpen == 0 || info.nType != eJSTFileTypeUnknown;
    line += ",\"type\":" + (bDescribed ? JsonString(TypeName(info.nType)) : std::string("null"));
    line += ",\"charset\":" + (info.charset != "unknown" ? JsonString(info.charset) : "null");
    if (info.nOpen == 0) {
        line += ",\"cues\":" + std::to_string(info.nCues);
        if (info.nCues > 0) {
            line += ",\"first_start_ms\":" + std::to_string(info.lFirst) +
                    ",\"last_start_ms\":" + std::to_string(info.lLast);
        } else {
            line += ",\"first_start_ms\":null,\"last_start_ms\":null";
        }
    } else {
        line += ",\"error\":" + JsonString(info.error) + ",\"code\":" + std::to_string(info.nOpen);
    }
    // The reply goes in as a quoted string and not as a nested object, so whatever the library
    // wrote cannot break the line.
    return line + ",\"reply\":" + JsonString(info.reply) + "}";
}

// Text form and JSON form share the loop but treat failure differently: JSON reports the file and
// goes on to the next, while text form has a single file and returns at once.
int RunInfo(Context& ctx, const std::vector<std::string>& args)
{
    std::map<std::string, std::string> options;
    std::vector<std::string> operands;
    if (!ParseWords("info", args, WithOpenOptions({{"--json", nullptr}}), options, operands)) return kExitUsage;
    stJSTOpenOptions open;
    if (!BuildOpenOptions("info", options, open)) return kExitUsage;
    const bool bJson = options.count("--json") != 0;
    if (operands.empty()) return UsageError("info", "info needs a FILE");
    // The four text lines carry no file name, so the output for several files could not be told
    // apart.
    if (!bJson && operands.size() != 1) {
        return UsageError("info", "info takes one FILE (several with --json)");
    }
    for (const std::string& path : operands) {
        if (path.empty()) return UsageError("info", "empty file name");
    }
    if (!StdinAtMostOnce("info", operands)) return kExitUsage;

    int rc = kExitOk;
    for (const std::string& operand : operands) {
        SourceFile source;
        if (!source.Open(operand)) {
            rc = kExitError;
            continue;
        }
        const std::string& path = source.Path();
        std::wstring wide;
        if (!WidePath(path, wide)) {
            rc = kExitError;
            continue;
        }
        const FileInfo info = Inspect(path, wide, open);
        if (bJson) {
            // Gives the operand as it was typed, so that a script can match each object to its
            // argument.
            fprintf(ctx.out, "%s\n", JsonLine(operand, info).c_str());
            // Puts the object out before Fail speaks about the same file.
            fflush(ctx.out);
            if (info.nOpen != 0) rc = Fail(source.Name(), info.error);
            continue;
        }
        if (info.nOpen != 0) {
            // The type is known but cannot be loaded: what was learned is still printed, without a
            // cue count, and the command fails all the same.
            if (info.nOpen == eJSTErrUnSupport && info.nType != eJSTFileTypeUnknown) {
                fprintf(ctx.out, "info: %s\ntype: %s\ncharset: %s\n", info.reply.c_str(), TypeName(info.nType),
                        info.charset.c_str());
                fflush(ctx.out);
            }
            return Fail(source.Name(), info.error);
        }
        // The space after "info:" is printed only with a reply, so an empty one leaves no trailing
        // blank.
        fprintf(ctx.out, "info:%s%s\ntype: %s\ncharset: %s\ncues: %zu\n", info.reply.empty() ? "" : " ",
                info.reply.c_str(), TypeName(info.nType), info.charset.c_str(), info.nCues);
    }
    return rc;
}

// ---- cues -----------------------------------------------------------------

int RunCues(Context& ctx, const std::vector<std::string>& args)
{
    std::map<std::string, std::string> options;
    std::vector<std::string> operands;
    if (!ParseWords("cues", args, WithOpenOptions({{"--at", "a time in ms"}}), options, operands))
        return kExitUsage;
    stJSTOpenOptions open;
    if (!BuildOpenOptions("cues", options, open)) return kExitUsage;
    long lAt = 0;
    const bool bAt = options.count("--at") != 0;
    // The map is indexed only after count has found the option, as operator[] would add a missing
    // key. A bad time is refused before the file is touched.
    if (bAt && !ParseTime(options["--at"], lAt)) {
        return UsageError("cues", "bad time '" + options["--at"] + "' (ms)");
    }
    if (operands.empty() || operands[0].empty()) return UsageError("cues", "cues needs a FILE");
    if (operands.size() > 1) return UsageError("cues", "cues takes one FILE");
    SourceFile source;
    if (!source.Open(operands[0])) return kExitError;
    const std::string& path = source.Path();
    std::wstring wide;
    if (!WidePath(path, wide)) return kExitError;

    // Declared before the open, so that every return below closes the slot, including the one for
    // a failed open.
    SlotTable table;
    const int slot = JSTOpenSubTitleFileEx(&wide[0], -1, &open);
    // A negative result is the library's error code; anything else is the slot number.
    if (slot < 0) return Fail(source.Name(), DescribeFailure(path, wide, slot, open));

    // Called for each cue while the walk runs, so a walk that fails midway has already printed the
    // cues before that point.
    const CueFn print = [&ctx](const stSubTitle& cue) {
        const long lEnd = static_cast<long>(cue.lStart) + cue.lDuration;
        fprintf(ctx.out, "%s --> %s  %s\n", FormatMs(cue.lStart).c_str(), FormatMs(lEnd).c_str(),
                OneLine(cue.szText).c_str());
    };
    int r;
    if (bAt) {
        long lStart = 0;
        r = WalkGroup(slot, lAt, print, lStart);
        // WalkAll turns the end of the cues into 0 itself, but WalkGroup hands the code on.
        // Without this line, a time after the last cue would be an error instead of empty output.
        if (r == eJSTErrNoSubTitle) r = 0;  // nothing to show from there on
    } else {
        r = WalkAll(slot, print);
    }
    if (r != 0) return Fail(source.Name(), ResultText(r));
    return kExitOk;
}

// ---- vtt / srt ------------------------------------------------------------

struct Format {
    // The command word goes into usage errors and progress lines. The extension also steers the
    // code: it makes default output names and recognizes a source that is already in the format.
    const char* command;
    const char* ext;   // ".vtt"
    const char* name;  // "WebVTT"
    eSubTitleType type;
};

// One conversion of src into the file dst; "" on success, else the message
// for the line "subconv: FILE: message" with the file it names in `what`.
std::string ConvertOne(const Format& fmt, const stJSTOpenOptions& open, const std::string& src,
                       const std::string& dst, std::string& what)
{
    // Blames the source until a fault is found to lie with the output. ConvertSingle compares this
    // value with the source path to choose the name it shows.
    what = src;
    std::wstring wsrc;
    std::wstring wdst;
    if (!Utf8ToWide(src, wsrc)) return "path is not valid UTF-8";
    if (!Utf8ToWide(dst, wdst)) {
        what = dst;
        return "path is not valid UTF-8";
    }
    const int r = JSTMakeSubtitleEx(&wsrc[0], &wdst[0], fmt.type, &open);
    if (r == 0) return std::string();
    // The same code means an unreadable source or an output that cannot be
    // created; only a readable source points at the output.
    if (r == eJSTErrOpen && ReadProblem(src).empty()) {
        // The source can be read, so the open error must come from the output. The cause is looked
        // for first in the library's own log lines and then in the state of the directory.
        what = dst;
        // The library's line says what failed and why: "cannot write
        // PATH:No space left on device".
        std::string rest;
        // For dst "a.vtt" and a full disk, the head is "CJSubTitle::MakeSubtitle:cannot write
        // a.vtt:" and the rest "No space left on device", giving "cannot write output file: No
        // space left on device". These heads must match the library's wording exactly. They
        // contain dst, so a line about another output has a different head.
        for (const char* pszStep : {"create", "write", "replace"}) {
            const std::string head = std::string("CJSubTitle::MakeSubtitle:cannot ") + pszStep + " " + dst + ":";
            if (LatestLibraryLine(head, rest)) return std::string("cannot ") + pszStep + " output file: " + rest;
        }
        if (LatestLibraryLine("CJSubTitle::MakeSubtitle:" + dst + " is the source file", rest)) {
            return "is the source file; name another output file";
        }
        // "out/a.vtt" gives "out/" and a bare "a.vtt" gives ".". The slash is kept so that
        // "/a.vtt" gives "/" and not an empty name.
        const size_t slash = dst.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : dst.substr(0, slash + 1);
        // A directory that is there answers with the text for EISDIR, which explains nothing and
        // is dropped. Any other text, such as that of a missing directory, is the likely cause and
        // is added.
        const std::string problem = ReadProblem(dir);
        return "cannot create output file" +
               (problem.empty() || problem == ErrnoText(EISDIR) ? "" : ": " + problem);
    }
    return DescribeFailure(src, wsrc, r, open);
}

// What a source that already ends in the target's extension was meant for:
// a file of that type can be rewritten, but not onto itself.
int SameFormatAnswer(const Format& fmt, const std::string& src)
{
    // Only the wording depends on the detected type; both ways end in a usage error. A path that
    // is not valid UTF-8 counts as an unknown type.
    std::wstring wide;
    const int nType = Utf8ToWide(src, wide) ? DetectedType(wide) : eJSTFileTypeUnknown;
    if (nType != eJSTFileTypeUnknown) {
        return UsageError(fmt.command, src + ": is " + TypeName(nType) + " already; to rewrite it as " + fmt.name +
                                           ", name the output file (DST)");
    }
    return UsageError(fmt.command,
                      src + ": already ends in " + fmt.ext + "; name the output file (DST) to convert it");
}

// Settles the output name first, then opens the source, converts, and copies to standard output if
// that was asked for. dst comes by value because it is filled in here when empty.
int ConvertSingle(Context& ctx, const Format& fmt, const stJSTOpenOptions& open, const std::string& operand,
                  std::string dst)
{
    // What comes from a pipe goes on into one by default.
    if (dst.empty() && SourceFile::IsStdin(operand)) dst = "-";
    if (dst.empty()) {
        // Replacing the extension of "a.srt" with ".srt" would name the source itself, so the
        // person has to choose a name.
        if (EndsWith(operand, fmt.ext)) return SameFormatAnswer(fmt, operand);
        dst = DefaultOutputPath(operand, fmt.ext);
    }
    SourceFile source;
    if (!source.Open(operand)) return kExitError;
    const std::string& src = source.Path();
    const bool bToStdout = dst == "-";
    // Checked again here because a default name was not yet known when Convert compared the two
    // paths.
    if (!bToStdout && SameFile(src, dst)) {
        return Fail(dst, "is the source file; name another output file");
    }
    // The library writes to a named file, not to a stream, so output for standard output goes
    // through this scratch file. One that could not be made matters only in that case.
    TempFile temp;
    if (bToStdout && !temp.Ok()) return Fail("", "cannot create a scratch file in $TMPDIR");
    std::string what;
    const std::string message = ConvertOne(fmt, open, src, bToStdout ? temp.Path() : dst, what);
    // A fault of the source is reported under source.Name(), a fault of the output under the
    // output's own path.
    if (!message.empty()) return Fail(what == src ? source.Name() : what, message);
    if (bToStdout) {
        // Starts as a line feed, so no extra one is printed if the copy sets no last byte.
        char chLast = '\n';
        if (!CopyFileTo(temp.Path(), ctx.out, &chLast)) return Fail(temp.Path(), "cannot read converted file");
        // The file has no final line feed; a shell prompt would run on after
        // it on a terminal. Only a terminal gets one: piped bytes stay the file's.
        if (chLast != '\n' && IsTerminal(ctx.out)) fputc('\n', ctx.out);
        fflush(ctx.out);
    }
    return kExitOk;
}

// Filled in before the threads start; after that only the worker that took its index touches a
// job, so the fields need no lock.
struct Job {
    std::string src;
    std::string dst;
    std::string error;  // set before the run when the job cannot be done
    std::string what;
};

// Every source to its own output, N at a time. The conversions share
// nothing: each makes its own subtitle object.
int ConvertMany(const Format& fmt, const stJSTOpenOptions& open, const std::vector<std::string>& sources,
                const std::string& dir, unsigned nJobs)
{
    // ReadProblem answers with the EISDIR text for a directory, and here that is the wanted
    // answer. An empty answer means a readable file that is not a directory.
    if (!dir.empty()) {
        const std::string problem = ReadProblem(dir);
        if (problem != ErrnoText(EISDIR)) {
            return Fail(dir, problem.empty() ? "not a directory" : problem);
        }
    }
    // Sized once and never grown, so the references the workers hold stay valid.
    std::vector<Job> jobs(sources.size());
    // Each output as the file it names on disk -> the source it is for.
    std::map<std::string, std::string> outputs;
    // All output names are settled before any thread starts. Clashes can therefore be found
    // without locking, and which source wins depends on the argument order, not on timing.
    for (size_t i = 0; i < sources.size(); ++i) {
        Job& job = jobs[i];
        job.src = sources[i];
        job.what = job.src;
        const std::string beside = DefaultOutputPath(job.src, fmt.ext);
        // Only the base name is kept under -o, so "a/x.ass" and "b/x.ass" both lead to "x.vtt" in
        // that directory; the second is refused below.
        job.dst = dir.empty() ? beside : dir + "/" + BaseName(beside);
        if (job.src.empty()) {
            job.error = "empty file name";
        } else if ((dir.empty() && EndsWith(job.src, fmt.ext)) || SameFile(job.src, job.dst)) {
            // Its output would be the source itself.
            job.error = "its output " + job.dst + " would be the source file";
        } else {
            const std::string identity = OutputIdentity(job.dst);
            // emplace leaves an existing entry alone, so the first source keeps the output and the
            // lookup names it in the later one's error. A job refused above never gets here and
            // claims no output.
            if (!outputs.emplace(identity, job.src).second) {
                job.error = "its output " + job.dst + " is also that of " + outputs[identity];
            }
        }
    }

    StatusLine status;
    const double t0 = NowSeconds();
    // Index of the next job to hand out. It ends above the number of jobs, because each worker
    // takes one index too many before it stops.
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::atomic<size_t> failed{0};
    const size_t total = jobs.size();
    // Reads only the atomic counters and values fixed before the threads start, so any worker may
    // call it.
    auto progress = [&] {
        char line[128];
        snprintf(line, sizeof(line), "subconv: %s: %zu/%zu files, %.1f s", fmt.command, done.load(), total,
                 NowSeconds() - t0);
        return std::string(line);
    };
    auto work = [&] {
        for (;;) {
            // fetch_add gives each index to exactly one worker, whatever the number of threads.
            const size_t i = next.fetch_add(1);
            if (i >= total) return;
            Job& job = jobs[i];
            // A job that already has an error is not converted, but it still runs through the
            // counting and the message below, so done reaches the total.
            if (job.error.empty()) job.error = ConvertOne(fmt, open, job.src, job.dst, job.what);
            ++done;
            if (!job.error.empty()) {
                ++failed;
                status.Message("subconv: " + job.what + ": " + job.error);
            }
            if (status.Enabled()) status.Show(progress());
        }
    };
    // Threads beyond the number of files would find nothing to do: 8 jobs for 3 files become 3.
    if (nJobs > total) nJobs = static_cast<unsigned>(total);
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread works too: 4 jobs start 3 threads, and 1 job starts
    // none.
    for (unsigned k = 1; k < nJobs; ++k) threads.emplace_back(work);
    work();
    // The workers use locals of this function by reference, so all must have ended before the
    // totals are read and the function returns.
    for (std::thread& t : threads) t.join();
    // Takes the progress line away before the summary is printed.
    status.Clear();

    char summary[160];
    // For 10 files of which 2 failed this reads "8 of 10 files converted, 2 failed". Jobs refused
    // before the run count as failed.
    snprintf(summary, sizeof(summary), "subconv: %s: %zu of %zu files converted, %zu failed, %.2f s", fmt.command,
             total - failed.load(), total, failed.load(), NowSeconds() - t0);
    fprintf(stderr, "%s\n", summary);
    return failed.load() == 0 ? kExitOk : kExitError;
}

// Serves both vtt and srt and decides between one SRC with an optional DST and a list of sources.
int Convert(Context& ctx, const std::vector<std::string>& args, const Format& fmt)
{
    std::map<std::string, std::string> options;
    std::vector<std::string> operands;
    if (!ParseWords(fmt.command, args, WithOpenOptions({{"-j", "a number of jobs"}, {"-o", "a directory"}}),
                    options, operands)) {
        return kExitUsage;
    }
    stJSTOpenOptions open;
    if (!BuildOpenOptions(fmt.command, options, open)) return kExitUsage;
    // Two plain names are read as SRC and DST. Either option, or a third name, makes all of them
    // sources.
    const bool bMany = options.count("-j") != 0 || options.count("-o") != 0 || operands.size() > 2;
    if (operands.empty()) return UsageError(fmt.command, std::string(fmt.command) + " needs a SRC");
    if (bMany && std::any_of(operands.begin(), operands.end(), SourceFile::IsStdin)) {
        return UsageError(fmt.command, std::string("standard input (-) is converted alone: subconv ") +
                                           fmt.command + " - [DST]");
    }
    if (!bMany) {
        const std::string& src = operands[0];
        if (src.empty()) return UsageError(fmt.command, "empty file name");
        std::string dst;
        if (operands.size() == 2) {
            dst = operands[1];
            if (dst.empty()) return UsageError(fmt.command, "empty output name");
            // The "-" of standard input is not a path, so it is kept out of the comparison.
            if (!SourceFile::IsStdin(src) && SameFile(src, dst)) {
                return Fail(dst, "is the source file; name another output file");
            }
            // Two sources given without -o would have the second overwritten.
            if (dst != "-" && !EndsWith(dst, fmt.ext) && ReadProblem(dst).empty()) {
                // An empty answer from ReadProblem means that the file is there and can be read.
                // "vtt a.ass b.ass" stops here when b.ass exists, while "vtt a.ass old.vtt" passes
                // and replaces old.vtt.
                return UsageError(fmt.command, dst + ": exists and does not end in " + fmt.ext +
                                                   "; to convert both files give -o DIR");
            }
        }
        return ConvertSingle(ctx, fmt, open, src, dst);
    }

    unsigned nJobs = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the number is not known.
    if (nJobs == 0) nJobs = 1;
    if (options.count("-j") != 0) {
        const std::string& text = options["-j"];
        char* stop = nullptr;
        errno = 0;
        const long v = strtol(text.c_str(), &stop, 10);
        // The whole text must be a number from 1 to 1024: "4x", "0", "1025" and an empty value are
        // all refused. The upper limit also makes the cast to unsigned lossless.
        if (text.empty() || *stop != '\0' || errno != 0 || v < 1 || v > 1024) {
            return UsageError(fmt.command, "bad number of jobs '" + text + "' (1 to 1024)");
        }
        nJobs = static_cast<unsigned>(v);
    }
    std::string dir;
    if (options.count("-o") != 0) {
        dir = options["-o"];
        // An empty name must not reach ConvertMany, which takes it to mean that outputs go beside
        // their sources. The loop below turns "out//" into "out" but leaves "/" as it is.
        if (dir.empty()) return UsageError(fmt.command, "empty directory name");
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    }
    return ConvertMany(fmt, open, operands, dir, nJobs);
}

// The command word must be the same as in kVttCommand, because messages name the command by this
// one.
const Format kVttFormat = {"vtt", ".vtt", "WebVTT", eSubTitleTypeVTT};
const Format kSrtFormat = {"srt", ".srt", "SubRip", eSubTitleTypeSRT};

// Command::run has no parameter for a format, so each command gets a small function that passes
// its own.
int RunVtt(Context& ctx, const std::vector<std::string>& args) { return Convert(ctx, args, kVttFormat); }

int RunSrt(Context& ctx, const std::vector<std::string>& args) { return Convert(ctx, args, kSrtFormat); }

}  // namespace

// The help lists the lines of RunInfo and the JSON fields of JsonLine, which scripts rely on, so a
// change there belongs here too.
const Command kInfoCommand = {
    "info",
    "[--json] " SUBCONV_OPEN_SYNOPSIS " FILE...",
    "type, character set and number of cues of a subtitle file",
    "Usage: subconv info [OPTIONS] FILE\n"
    "       subconv info --json [OPTIONS] FILE...\n"
    "\n"
    "Prints four lines about a subtitle text file:\n"
    "  info: JSON      the library's description of the file type (may be empty)\n"
    "  type: TYPE      ASS, SubRip, SAMI, WebVTT, MicroDVD, MPL2 or h:mm:ss:text\n"
    "  charset: NAME   character set detected over the whole file\n"
    "  cues: N         number of cues loaded (cues before 0 ms included)\n"
    "FILE '-' reads standard input.\n"
    "\n"
    "With --json, one JSON object per FILE on a line of its own, for scripts:\n"
    "  path, type, charset, cues, first_start_ms, last_start_ms (null without\n"
    "  cues) and reply (the library's description, as a string); a file that\n"
    "  cannot be loaded has error and code instead of the cue fields, and the\n"
    "  exit status is then 1.\n"
    "\n" SUBCONV_OPEN_HELP,
    RunInfo,
};

// The promise that negative starts are left out rests on the default start of 0 in WalkAll; with
// --at a negative time can reach them.
const Command kCuesCommand = {
    "cues",
    "FILE [--at MS] " SUBCONV_OPEN_SYNOPSIS,
    "list the cues of a subtitle file in time order",
    "Usage: subconv cues FILE [--at MS] [OPTIONS]\n"
    "\n"
    "Prints one line per cue:\n"
    "  START --> END  TEXT\n"
    "with times as hh:mm:ss,mmm and the text as loaded (UTF-8, ASS override\n"
    "tags kept); line breaks (\\N) are shown as \" | \".\n"
    "\n"
    "Without --at, every cue that starts at 0 ms or later, in time order; cues\n"
    "with a negative start are never reached (info counts them). FILE '-' reads\n"
    "standard input.\n"
    "With --at MS, the cues a player shows next from MS on: the first cue that\n"
    "starts at or after MS and the further cues with the same start. Nothing is\n"
    "printed if no cue starts from MS on.\n"
    "\n" SUBCONV_OPEN_HELP,
    RunCues,
};

// The rules for DST given here are kept in three places: Convert, ConvertSingle and ConvertMany.
const Command kVttCommand = {
    "vtt",
    SUBCONV_OPEN_SYNOPSIS " SRC [DST] | [-j N] [-o DIR] SRC...",
    "convert subtitle files to WebVTT",
    "Usage: subconv vtt [OPTIONS] SRC [DST]\n"
    "       subconv vtt [OPTIONS] [-j N] [-o DIR] SRC...\n"
    "\n"
    "Writes the whole of SRC (ASS, SubRip, SAMI, WebVTT, MicroDVD, MPL2 or\n"
    "h:mm:ss:text) as a WebVTT file (a WebVTT SRC is written anew: safe text,\n"
    "our stamps).\n"
    "DST defaults to SRC with its extension replaced by .vtt (appended if SRC\n"
    "has none); '-' writes to standard output. An existing DST is replaced;\n"
    "DST may not be SRC itself, nor an existing file not ending in .vtt (that\n"
    "looks like a second source). SRC '-' reads standard input, and its\n"
    "output goes to standard output unless DST is given.\n"
    "\n"
    "With -j, -o or more than two names, every SRC is converted: its output\n"
    "goes beside it, or into DIR with -o. N conversions run at a time (by\n"
    "default as many as there are cores). Each failure is one line\n"
    "'subconv: FILE: message'; a summary ends the run, and while it runs a\n"
    "progress line shows on standard error when that is a terminal. The exit\n"
    "status is 1 if any file failed.\n"
    "\n" SUBCONV_OPEN_HELP,
    RunVtt,
};

// The help refers to that of vtt for many files, because both commands run through the same
// Convert. Without -o a source ending in .srt would be its own output, which ConvertMany refuses.
const Command kSrtCommand = {
    "srt",
    SUBCONV_OPEN_SYNOPSIS " SRC [DST] | [-j N] [-o DIR] SRC...",
    "convert subtitle files to SubRip",
    "Usage: subconv srt [OPTIONS] SRC [DST]\n"
    "       subconv srt [OPTIONS] [-j N] [-o DIR] SRC...\n"
    "\n"
    "Writes the whole of SRC (ASS, SubRip, SAMI, WebVTT, MicroDVD, MPL2 or\n"
    "h:mm:ss:text) as a SubRip file.\n"
    "DST defaults to SRC with its extension replaced by .srt (appended if SRC\n"
    "has none); for a SRC that already ends in .srt, DST must be given. '-'\n"
    "writes to standard output. An existing DST is replaced; DST may not be\n"
    "SRC itself, nor an existing file not ending in .srt. SRC '-' reads\n"
    "standard input, and its output goes to standard output unless DST is given.\n"
    "\n"
    "Many files at once as with 'subconv vtt': -j N, -o DIR, SRC...; a SRC\n"
    "ending in .srt needs -o DIR there.\n"
    "\n" SUBCONV_OPEN_HELP,
    RunSrt,
};

}  // namespace subconv
