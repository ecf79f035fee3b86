// The commands on subtitle text files: info, cues, vtt, srt.
#include "SubconvCommands.h"
#include "SubconvSupport.h"

#include "STDemux.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace subconv {

namespace {

// The slot table for the life of one command: whatever a command opened,
// including slots left occupied by a failed open, is closed at the end.
class SlotTable {
public:
    SlotTable() { JSTInitLib(); }
    ~SlotTable() { JSTCleanLib(); }
    SlotTable(const SlotTable&) = delete;
    SlotTable& operator=(const SlotTable&) = delete;
};

using CueFn = std::function<void(const stSubTitle&)>;

// Hands every cue of the group that the player shows first from lTime on to
// fn: the first cue starting at or after lTime, then the further cues with
// the same start. Returns 0 with the group's start in lStart, or the nearby
// query's result (-15: no cue from lTime on).
int WalkGroup(long lSlot, long lTime, const CueFn& fn, long& lStart)
{
    stSubTitle* pCue = nullptr;
    long lDelta = 0;
    int r = JSTGetNearbySubTitle(lSlot, lTime, &pCue, &lDelta);
    if (r != 0) return r;
    if (pCue == nullptr) return eJSTErrNoSubTitle;
    lStart = pCue->lStart;
    fn(*pCue);
    while (JSTGetRemainSubTitle(lSlot, &pCue) == 0 && pCue != nullptr) fn(*pCue);
    return 0;
}

// Every cue with a start of 0 or later, in time order. The nearby query finds
// the first cue starting at or after a time, so after the group at start S
// the walk goes on at S + 1; the cursor is then just past that group, and
// the next group is found without a search from the first cue.
int WalkAll(long lSlot, const CueFn& fn)
{
    long lTime = 0;
    for (;;) {
        long lStart = 0;
        int r = WalkGroup(lSlot, lTime, fn, lStart);
        if (r == eJSTErrNoSubTitle) return 0;
        if (r != 0) return r;
        // A start before the asked time would make the walk go round again;
        // a start at the top of the 32-bit range has nothing after it.
        if (lStart < lTime || lStart >= INT32_MAX) return 0;
        lTime = lStart + 1;
    }
}

// Opens the file into a slot; the library's lines of the open go to log.
int OpenCaptured(const Context& ctx, std::wstring& wide, std::string& log)
{
    LibraryCapture capture(ctx);
    int slot = JSTOpenSubTitleFile(&wide[0], -1);
    log = capture.Take();
    return slot;
}

const char* TypeName(int nType)
{
    switch (nType) {
    case eJSTFileTypeASS: return "ASS";
    case eJSTFileTypeSRT: return "SubRip";
    case eJSTFileTypeSMI: return "SAMI";
    case eJSTFileTypeSUBT: return "h:mm:ss:text";
    default: return "unknown";
    }
}

// The type named by the title of an info reply, or 0.
int TypeFromReply(const std::string& reply)
{
    if (reply.find("\"title\":\"ASS Subtitles\"") != std::string::npos) return eJSTFileTypeASS;
    if (reply.find("\"title\":\"SRT Subtitles\"") != std::string::npos) return eJSTFileTypeSRT;
    if (reply.find("\"title\":\"SMI Subtitles\"") != std::string::npos) return eJSTFileTypeSMI;
    return eJSTFileTypeUnknown;
}

// The line a successful open logs after parsing, e.g.
// "GetSubtitleByDirect:m_eFileType==AV_CODEC_ID_SRT(2),SubTitle Count=3".
bool ParseCountLine(const std::string& log, int& nType, long& lCount)
{
    std::string value;
    if (!FindLogValue(log, "GetSubtitleByDirect:m_eFileType==", value)) return false;
    const std::string mark = "),SubTitle Count=";
    const size_t end = value.find(mark);
    if (end == std::string::npos) return false;
    const size_t open = value.rfind('(', end);
    if (open == std::string::npos) return false;
    char* stop = nullptr;
    nType = static_cast<int>(strtol(value.c_str() + open + 1, &stop, 10));
    if (stop != value.c_str() + end) return false;
    lCount = strtol(value.c_str() + end + mark.size(), &stop, 10);
    return *stop == '\0';
}

// The arguments of a command without options of its own: "-" is an operand,
// "--" ends the options, any other word starting with '-' is refused.
bool Operands(const char* command, const std::vector<std::string>& args,
              std::vector<std::string>& operands)
{
    bool bOptionsDone = false;
    for (const std::string& a : args) {
        if (!bOptionsDone && a == "--") {
            bOptionsDone = true;
        } else if (!bOptionsDone && a.size() > 1 && a[0] == '-') {
            UsageError(command, "unknown option " + a);
            return false;
        } else {
            operands.push_back(a);
        }
    }
    return true;
}

bool ParseTime(const std::string& text, long& lMs)
{
    if (text.empty()) return false;
    char* stop = nullptr;
    errno = 0;
    long long v = strtoll(text.c_str(), &stop, 10);
    if (*stop != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    lMs = static_cast<long>(v);
    return true;
}

// ---- info -----------------------------------------------------------------

int RunInfo(Context& ctx, const std::vector<std::string>& args)
{
    std::vector<std::string> operands;
    if (!Operands("info", args, operands)) return kExitUsage;
    if (operands.size() != 1) return UsageError("info", "info takes one FILE");
    const std::string& path = operands[0];
    if (path.empty()) return UsageError("info", "empty file name");
    std::wstring wide;
    if (!WidePath(path, wide)) return kExitError;

    char reply[256];
    memset(reply, 0, sizeof(reply));
    {
        LibraryCapture capture(ctx);
        JSTGetSubTitleInfo(&wide[0], reply, static_cast<int>(sizeof(reply)));
    }
    reply[sizeof(reply) - 1] = '\0';
    const std::string info = reply;

    SlotTable table;
    std::string log;
    const int slot = OpenCaptured(ctx, wide, log);

    // The charset of the whole file, as the open detected it (the detection
    // of the type logs one of the first 1000 bytes only, under another name).
    std::string charset;
    if (!FindLogValue(log, "CDemuxCustom::OpenFile:charset=", charset)) charset = "unknown";

    if (slot < 0) {
        // A SAMI file is described but not loaded: show what is known of it.
        const int nType = TypeFromReply(info);
        if (slot == eJSTErrUnSupport && nType != eJSTFileTypeUnknown) {
            fprintf(ctx.out, "info: %s\ntype: %s\ncharset: %s\n", info.c_str(), TypeName(nType),
                    charset.c_str());
            fflush(ctx.out);
        }
        std::string message = ResultText(slot);
        if (slot == eJSTErrUnSupport && nType != eJSTFileTypeUnknown) {
            message += std::string(" (") + TypeName(nType) + ")";
        }
        return Fail(path, message);
    }

    // The count comes from the open's own count line: it is the size of the
    // cue list, including cues before 0 ms that no walk by time reaches. The
    // walk is the fallback should that line ever be missing.
    int nType = eJSTFileTypeUnknown;
    long lCount = 0;
    if (!ParseCountLine(log, nType, lCount)) {
        nType = TypeFromReply(info);
        lCount = 0;
        int r = WalkAll(slot, [&lCount](const stSubTitle&) { ++lCount; });
        if (r != 0) return Fail(path, ResultText(r));
    }
    fprintf(ctx.out, "info:%s%s\ntype: %s\ncharset: %s\ncues: %ld\n", info.empty() ? "" : " ",
            info.c_str(), TypeName(nType), charset.c_str(), lCount);
    return kExitOk;
}

// ---- cues -----------------------------------------------------------------

int RunCues(Context& ctx, const std::vector<std::string>& args)
{
    std::string path;
    bool bAt = false;
    long lAt = 0;
    bool bOptionsDone = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!bOptionsDone && a == "--") {
            bOptionsDone = true;
        } else if (!bOptionsDone && (a == "--at" || a.compare(0, 5, "--at=") == 0)) {
            std::string value;
            if (a == "--at") {
                if (i + 1 >= args.size()) return UsageError("cues", "--at needs a time in ms");
                value = args[++i];
            } else {
                value = a.substr(5);
            }
            if (!ParseTime(value, lAt)) return UsageError("cues", "bad time '" + value + "' (ms)");
            bAt = true;
        } else if (!bOptionsDone && a.size() > 1 && a[0] == '-') {
            return UsageError("cues", "unknown option " + a);
        } else if (path.empty()) {
            path = a;
        } else {
            return UsageError("cues", "cues takes one FILE");
        }
    }
    if (path.empty()) return UsageError("cues", "cues needs a FILE");
    std::wstring wide;
    if (!WidePath(path, wide)) return kExitError;

    SlotTable table;
    std::string log;
    const int slot = OpenCaptured(ctx, wide, log);
    if (slot < 0) return Fail(path, ResultText(slot));

    const CueFn print = [&ctx](const stSubTitle& cue) {
        const long lEnd = static_cast<long>(cue.lStart) + cue.lDuration;
        fprintf(ctx.out, "%s --> %s  %s\n", FormatMs(cue.lStart).c_str(), FormatMs(lEnd).c_str(),
                OneLine(cue.szText).c_str());
    };
    int r;
    if (bAt) {
        long lStart = 0;
        r = WalkGroup(slot, lAt, print, lStart);
        if (r == eJSTErrNoSubTitle) r = 0;  // nothing to show from there on
    } else {
        r = WalkAll(slot, print);
    }
    if (r != 0) return Fail(path, ResultText(r));
    return kExitOk;
}

// ---- vtt / srt ------------------------------------------------------------

using MakeFn = int (*)(wchar_t*, wchar_t*);

int Convert(Context& ctx, const std::vector<std::string>& args, const char* command,
            const std::string& ext, MakeFn make)
{
    std::vector<std::string> operands;
    if (!Operands(command, args, operands)) return kExitUsage;
    if (operands.empty() || operands.size() > 2) {
        return UsageError(command, std::string(command) + " takes SRC [DST]");
    }
    const std::string& src = operands[0];
    if (src.empty()) return UsageError(command, "empty file name");
    std::string dst;
    if (operands.size() == 2) {
        dst = operands[1];
        if (dst.empty()) return UsageError(command, "empty output name");
    } else {
        if (EndsWith(src, ext)) {
            return UsageError(command, src + ": already ends in " + ext +
                                           "; name the output file (DST) to convert it");
        }
        dst = DefaultOutputPath(src, ext);
    }
    const bool bToStdout = dst == "-";
    if (!bToStdout && SameFile(src, dst)) {
        return Fail(dst, "is the source file; name another output file");
    }

    TempFile temp;
    if (bToStdout && !temp.Ok()) return Fail("", "cannot create a scratch file in $TMPDIR");
    const std::string& target = bToStdout ? temp.Path() : dst;

    std::wstring wsrc;
    std::wstring wdst;
    if (!WidePath(src, wsrc) || !WidePath(target, wdst)) return kExitError;

    const int r = make(&wsrc[0], &wdst[0]);
    if (r == eJSTErrOpen) {
        // The same code means an unreadable source or an output that cannot
        // be created; only a readable source points at the output.
        if (!IsReadableFile(src)) return Fail(src, ResultText(r));
        return Fail(bToStdout ? temp.Path() : dst, "cannot create output file");
    }
    if (r != 0) return Fail(src, ResultText(r));

    if (bToStdout) {
        if (!CopyFileTo(temp.Path(), ctx.out)) return Fail(temp.Path(), "cannot read converted file");
        fflush(ctx.out);
    }
    return kExitOk;
}

int RunVtt(Context& ctx, const std::vector<std::string>& args)
{
    return Convert(ctx, args, "vtt", ".vtt", JSTMakeVTT);
}

int RunSrt(Context& ctx, const std::vector<std::string>& args)
{
    return Convert(ctx, args, "srt", ".srt", JSTMakeSRT);
}

}  // namespace

const Command kInfoCommand = {
    "info", "FILE", "type, character set and number of cues of a subtitle file",
    "Usage: subconv info FILE\n"
    "\n"
    "Prints four lines about a subtitle text file:\n"
    "  info: JSON      the library's description of the file type (may be empty)\n"
    "  type: TYPE      ASS, SubRip, SAMI or h:mm:ss:text\n"
    "  charset: NAME   character set detected over the whole file\n"
    "  cues: N         number of cues loaded (cues before 0 ms included)\n"
    "A SAMI file is described but cannot be loaded: the first three lines are\n"
    "printed, then an error.\n",
    RunInfo,
};

const Command kCuesCommand = {
    "cues", "FILE [--at MS]", "list the cues of a subtitle file in time order",
    "Usage: subconv cues FILE [--at MS]\n"
    "\n"
    "Prints one line per cue:\n"
    "  START --> END  TEXT\n"
    "with times as hh:mm:ss,mmm and the text as loaded (UTF-8, ASS override\n"
    "tags kept); line breaks (\\N) are shown as \" | \".\n"
    "\n"
    "Without --at, every cue that starts at 0 ms or later, in time order; cues\n"
    "with a negative start are never reached (info counts them).\n"
    "With --at MS, the cues a player shows next from MS on: the first cue that\n"
    "starts at or after MS and the further cues with the same start. Nothing is\n"
    "printed if no cue starts from MS on.\n",
    RunCues,
};

const Command kVttCommand = {
    "vtt", "SRC [DST]", "convert a subtitle file to WebVTT",
    "Usage: subconv vtt SRC [DST]\n"
    "\n"
    "Writes the whole of SRC (ASS, SubRip or h:mm:ss:text) as a WebVTT file.\n"
    "DST defaults to SRC with its extension replaced by .vtt (appended if SRC\n"
    "has none); '-' writes to standard output. An existing DST is replaced;\n"
    "DST may not be SRC itself.\n",
    RunVtt,
};

const Command kSrtCommand = {
    "srt", "SRC [DST]", "convert a subtitle file to SubRip",
    "Usage: subconv srt SRC [DST]\n"
    "\n"
    "Writes the whole of SRC (ASS, SubRip or h:mm:ss:text) as a SubRip file.\n"
    "DST defaults to SRC with its extension replaced by .srt (appended if SRC\n"
    "has none); for a SRC that already ends in .srt, DST must be given. '-'\n"
    "writes to standard output. An existing DST is replaced; DST may not be\n"
    "SRC itself.\n",
    RunSrt,
};

}  // namespace subconv
