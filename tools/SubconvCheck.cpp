// subconv check: what a careful reader would want to know about a subtitle
// file and what the library made of it, a line each with its line number.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "JSubTitle.h"
#include "STDemux.h"
#include "SubconvCommands.h"
#include "SubconvCueWalk.h"
#include "SubconvOpenOptions.h"
#include "SubconvSource.h"
#include "SubconvSupport.h"

namespace subconv {

namespace {

// One finding, at lines nLine..nLastLine of the text (0: the whole file).
struct Finding {
    // Every kind in this file is a string literal, so the bare pointer stays valid while findings
    // are copied and sorted.
    const char* kind;  // "skipped", "end-not-after-start", "out-of-order", "overlap", "empty"
    long long nLine = 0;
    long long nLastLine = 0;
    std::string text;
};

// nOpen decides which fields count. At 0 the charset, the counts and the findings describe a
// loaded file. Otherwise it holds the open's negative code, error says why, and those fields keep
// their defaults. The type and reason can be set in both cases, because they are found before the
// open.
struct Report {
    std::string type = "unknown";
    std::string reason;
    std::string charset = "unknown";
    int nOpen = 0;
    std::string error;
    size_t nCues = 0;
    size_t nSkipped = 0;
    std::vector<Finding> findings;
};

// The library calls this with the pUser given as pParseNoteUser, which Examine points at its own
// vector. The note is stored by value, so the list can be read after the slot is closed.
void CollectNote(const stJSTParseNote* pNote, void* pUser)
{
    static_cast<std::vector<stJSTParseNote>*>(pUser)->push_back(*pNote);
}

// Indexes count from 0 and people count from 1: index 0 reads "cue 1".
std::string CueName(int32_t nIndex) { return "cue " + std::to_string(nIndex + 1); }

// Gathers everything first (type, notes, cue times), closes the slot, and then judges the copies.
// The options come by value because the callback set below points at a local vector; the caller
// uses its own options again for the next file.
Report Examine(const std::string& path, std::wstring& wide, stJSTOpenOptions options)
{
    Report report;
    {
        // Detection runs on an object of its own before the open, so a file that fails to load can
        // still be reported with its type. A result of 0 or less leaves "unknown" in place.
        CDemuxBase probe;
        size_t nRead = 0;
        const int nType = probe.DetectSubTitleFileType(&wide[0], &nRead, options.szCharset);
        if (nType > 0) {
            report.type = CDemuxBase::FileTypeName(nType);
            report.reason = CDemuxBase::FileTypeReason(nType);
        }
    }
    // Must outlive the open below, which is given its address.
    std::vector<stJSTParseNote> notes;
    options.pfnParseNote = CollectNote;
    options.pParseNoteUser = &notes;
    const int slot = JSTOpenSubTitleFileEx(&wide[0], -1, &options);
    // A failed open needs no close here: the SlotTable in RunCheck also closes slots that such an
    // open left occupied.
    if (slot < 0) {
        report.nOpen = slot;
        report.error = ResultText(report.nOpen);
        const std::string problem = report.nOpen == eJSTErrOpen ? ReadProblem(path) : std::string();
        if (!problem.empty()) report.error += ": " + problem;
        return report;
    }
    // This refers into the open slot and is good only until JSTClose, so the charset and the cue
    // count are copied into the report before that.
    const CDemuxCustom& demux = g_arSTObj[slot]->m_DemuxCustom;
    report.charset = demux.m_szCharset[0] != '\0' ? demux.m_szCharset : "unknown";

    // The cues in file order, with the lines each was read from.
    report.nCues = demux.m_listSubTitle.Size();
    struct Cue {
        long lStart = 0, lEnd = 0;
        bool bEmpty = false;
        long long nLine = 0, nLastLine = 0;
    };
    // Indexed by the record's place in the file. The walk below visits cues in time order, and
    // storing them by nIndex brings back file order, without which nothing could be found out of
    // order.
    std::vector<Cue> cues(report.nCues);
    // Every record, cues before 0 ms included.
    WalkAll(
        slot,
        [&cues](const stSubTitle& record) {
            // The index comes from the record, so it is checked against the vector before it is
            // used; the sign goes first because a negative value would turn into a huge size_t.
            if (record.nIndex < 0 || static_cast<size_t>(record.nIndex) >= cues.size()) return;
            Cue& cue = cues[static_cast<size_t>(record.nIndex)];
            cue.lStart = record.lStart;
            // Widened before the addition, so that the sum is made as a long.
            cue.lEnd = static_cast<long>(record.lStart) + record.lDuration;
            cue.bEmpty = record.szText[0] == '\0';
        },
        INT32_MIN);
    JSTClose(slot);
    for (const stJSTParseNote& note : notes) {
        if (note.nKind == eJSTParseNoteSkipped) {
            ++report.nSkipped;
            report.findings.push_back(
                {"skipped", note.nLine, note.nLastLine, "no cue could be read from these lines"});
            continue;
        }
        if (note.nKind != eJSTParseNoteCue || note.nIndex < 0 || static_cast<size_t>(note.nIndex) >= cues.size())
            continue;
        Cue& cue = cues[static_cast<size_t>(note.nIndex)];
        cue.nLine = note.nLine;
        cue.nLastLine = note.nLastLine;
        // The cue stays loaded; the finding only tells that its written end was not used.
        if ((note.nFlags & eJSTParseNoteEndNotAfterStart) != 0) {
            report.findings.push_back({"end-not-after-start", note.nLine, note.nLastLine,
                                       CueName(note.nIndex) + " ends at or before its start: shown for 100 ms"});
        }
    }
    // Each cue is compared only with the one directly before it in the file. These findings are
    // added after those from the notes, and the stable sort below keeps that order among findings
    // that begin on the same line.
    for (size_t i = 0; i < cues.size(); ++i) {
        const Cue& cue = cues[i];
        const int32_t index = static_cast<int32_t>(i);
        if (cue.bEmpty)
            report.findings.push_back({"empty", cue.nLine, cue.nLastLine, CueName(index) + " has no text"});
        if (i == 0) continue;
        const Cue& before = cues[i - 1];
        // With a cue before it from 1000 to 3000 ms, a start at 500 is out of order and one at
        // 2000 overlaps. A start at exactly 1000 gives neither finding, since cues with the same
        // start are one group, and a start at 3000 only follows on.
        if (cue.lStart < before.lStart) {
            report.findings.push_back({"out-of-order", cue.nLine, cue.nLastLine,
                                       CueName(index) + " starts at " + FormatMs(cue.lStart) + ", before " +
                                           CueName(index - 1) + " (" + FormatMs(before.lStart) + ")"});
        } else if (cue.lStart > before.lStart && cue.lStart < before.lEnd) {
            report.findings.push_back({"overlap", cue.nLine, cue.nLastLine,
                                       CueName(index) + " starts at " + FormatMs(cue.lStart) + ", while " +
                                           CueName(index - 1) + " lasts until " + FormatMs(before.lEnd)});
        }
    }
    // In the order of the text, as a reader goes through it.
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [](const Finding& x, const Finding& y) { return x.nLine < y.nLine; });
    return report;
}

std::string LineText(const Finding& f)
{
    if (f.nLine <= 0) return "";
    if (f.nLastLine > f.nLine) return std::to_string(f.nLine) + "-" + std::to_string(f.nLastLine);
    return std::to_string(f.nLine);
}

void PrintText(FILE* out, const std::string& name, const Report& report)
{
    // The string joined for the reason is a temporary that lives until the whole call ends, so its
    // c_str() holds for the fprintf.
    fprintf(out, "%s: type %s%s\n", name.c_str(), report.type.c_str(),
            report.reason.empty() ? "" : (" (" + report.reason + ")").c_str());
    if (report.nOpen != 0) {
        fprintf(out, "%s: not loaded: %s\n", name.c_str(), report.error.c_str());
        return;
    }
    fprintf(out, "%s: charset %s: the whole text is valid in it\n", name.c_str(), report.charset.c_str());
    for (const Finding& f : report.findings)
        fprintf(out, "%s:%s: %s: %s\n", name.c_str(), LineText(f).c_str(), f.kind, f.text.c_str());
    fprintf(out, "%s: %zu cues, %zu runs of lines skipped, %zu findings\n", name.c_str(), report.nCues,
            report.nSkipped, report.findings.size());
}

// Builds one object on one line, with names and texts passed through JsonString. An undetected
// type becomes null, so a script need not know the word "unknown".
std::string JsonReport(const std::string& name, const Report& report)
{
    std::string line = "{\"path\":" + JsonString(name) +
                       ",\"type\":" + (report.type != "unknown" ? JsonString(report.type) : std::string("null")) +
                       ",\"type_reason\":" + JsonString(report.reason);
    // A file that was not loaded ends here with error and code and has no cue fields at all.
    if (report.nOpen != 0)
        return line + ",\"error\":" + JsonString(report.error) + ",\"code\":" + std::to_string(report.nOpen) + "}";
    // The value of valid is constant because only a file that was loaded gets this far.
    line += ",\"charset\":" + JsonString(report.charset) +
            ",\"valid\":true,\"cues\":" + std::to_string(report.nCues) +
            ",\"skipped\":" + std::to_string(report.nSkipped) + ",\"findings\":[";
    for (size_t i = 0; i < report.findings.size(); ++i) {
        const Finding& f = report.findings[i];
        // Wrapping the comma in a std::string makes the first + join strings; two bare literals
        // could not be added.
        line += std::string(i > 0 ? "," : "") + "{\"kind\":" + JsonString(f.kind) +
                ",\"line\":" + std::to_string(f.nLine) + ",\"last_line\":" + std::to_string(f.nLastLine) +
                ",\"text\":" + JsonString(f.text) + "}";
    }
    return line + "]}";
}

// All arguments are checked before the first file is opened, so a usage error prints no partial
// report. After that each file gets its turn, and a bad one only changes the exit status.
int RunCheck(Context& ctx, const std::vector<std::string>& args)
{
    std::map<std::string, std::string> options;
    std::vector<std::string> operands;
    if (!ParseWords("check", args, WithOpenOptions({{"--json", nullptr}}), options, operands)) return kExitUsage;
    stJSTOpenOptions open;
    if (!BuildOpenOptions("check", options, open)) return kExitUsage;
    const bool bJson = options.count("--json") != 0;
    if (operands.empty()) return UsageError("check", "check needs a FILE");
    for (const std::string& path : operands) {
        if (path.empty()) return UsageError("check", "empty file name");
    }
    if (!StdinAtMostOnce("check", operands)) return kExitUsage;
    // Has to exist before Examine opens a slot, and serves all the files of the run.
    SlotTable table;
    int rc = kExitOk;
    for (const std::string& operand : operands) {
        SourceFile source;
        std::wstring wide;
        // Such a file gets no report, not even a JSON object; only the exit status records it
        // here.
        if (!source.Open(operand) || !WidePath(source.Path(), wide)) {
            rc = kExitError;
            continue;
        }
        const Report report = Examine(source.Path(), wide, open);
        if (bJson)
            fprintf(ctx.out, "%s\n", JsonReport(source.Name(), report).c_str());
        else
            PrintText(ctx.out, source.Name(), report);
        // Flushed for each file, so that a reader at the other end of a pipe gets a report as soon
        // as it is done.
        fflush(ctx.out);
        // Skipped lines count as a failure because text was lost. Overlaps, empty cues and the
        // other findings leave the status alone.
        if (report.nOpen != 0 || report.nSkipped > 0) rc = kExitError;
    }
    return rc;
}

}  // namespace

// The extern declaration in SubconvCommands.h gives this constant external linkage; a
// namespace-level const would otherwise be visible in this source file only. The help text spells
// out the lines of PrintText and the fields of JsonReport, so it has to change with them.
const Command kCheckCommand = {
    "check",
    "[--json] " SUBCONV_OPEN_SYNOPSIS " FILE...",
    "what a careful reader would want to know about subtitle files",
    "Usage: subconv check [--json] [OPTIONS] FILE...\n"
    "\n"
    "Reads each FILE as info does and lists, a line each, what a careful reader\n"
    "would want to know about it and what the library made of it:\n"
    "  FILE: type TYPE (what the type tests saw)\n"
    "  FILE: charset NAME: the whole text is valid in it\n"
    "  FILE:LINES: skipped: lines that gave no cue and were skipped\n"
    "  FILE:LINES: end-not-after-start: a cue shown for 100 ms instead\n"
    "  FILE:LINES: out-of-order: a cue that starts before the one before it\n"
    "  FILE:LINES: overlap: a cue that starts while the one before it lasts\n"
    "  FILE:LINES: empty: a cue without text\n"
    "  FILE: N cues, N runs of lines skipped, N findings\n"
    "LINES are the lines of the text (after its conversion to UTF-8), FIRST or\n"
    "FIRST-LAST; cues are counted from 1 in file order. A file that cannot be\n"
    "loaded says why. FILE '-' reads standard input.\n"
    "\n"
    "With --json, one JSON object per FILE on a line of its own: path, type,\n"
    "type_reason, charset, valid, cues, skipped, findings (kind, line,\n"
    "last_line, text); or error and code.\n"
    "\n"
    "Exit status 1 when a FILE could not be loaded or had lines skipped.\n"
    "\n" SUBCONV_OPEN_HELP,
    RunCheck,
};

}  // namespace subconv
