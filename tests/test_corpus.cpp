// Every file of the shared corpus opened as a host opens it, against FFmpeg's
// reading of the same file (the reference columns of MANIFEST.tsv).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "CorpusManifest.h"
#include "JSubTitle.h"
#include "STDemux.h"
#include "TestSupport.h"

using testsupport::CorpusFile;
using testsupport::StdoutCapture;

namespace {

constexpr long kUnchecked = LONG_MIN;

// Files where what we store differs from FFmpeg's reading because our line
// grammars read them so. A failed open gives its result code; otherwise
// cues is the number of cues stored and firstStart the first (sorted) start
// where that is worth pinning.
struct Reading {
    const char* file;
    int result;
    long cues;
    long firstStart;
    const char* reason;
};

// FFmpeg keeps a SYNC that shows nothing (&nbsp; or white space only) as a
// packet of its own; here it ends the cue before it and is none itself.
// These files' other SYNCs are FFmpeg's packets one for one.
constexpr const char* kSamiBlank =
    "SYNCs of only &nbsp; or white space end a cue and are no cue; FFmpeg keeps them";

const Reading kOurReading[] = {
    {"AlexPoint-SubtitlesParser/20140117-211217_invalidSub", eJSTErrParam, 0, kUnchecked,
     "starts with a \"Content-Type: text/plain\" line, so no type test matches the first 1000 bytes"},
    {"asticode-go-astisub/example-in-non-utf8.srt", 0, 6, 99000,
     "the first time line \"00:01:39 --> 00:01:41,04\" has no fraction in its start, which FFmpeg -f srt skips "
     "(5 cues); its two-digit fractions are hundredths here (,04 is 40 ms), FFmpeg takes them as milliseconds"},
    {"asticode-go-astisub/example-in.srt", 0, 6, 99000,
     "the same cues as example-in-non-utf8.srt, in UTF-8 (FFmpeg -f srt: 5)"},
    {"asticode-go-astisub/missing-sequence-in.srt", 0, 6, 99000,
     "the cues of example-in.srt without cue-number lines (FFmpeg -f srt: 5)"},
    {"byroot-pysrt/bom-utf-32-le.srt", 0, 7, 6500, "UTF-32, which FFmpeg cannot read"},
    {"byroot-pysrt/empty.srt", 0, 7, 6500,
     "two time lines followed directly by a blank line are cues with empty text; FFmpeg skips them (5)"},
    {"derived/ChineseSubFinder-ChineseSubFinder/SP-Empire.Of.Dreams.The.Story.Of.The.Star.Wars.Trilogy.2004."
     "1080p.BluRay.x264.AAC5.1-[YTS.MX].zh-cn.gb18030.srt",
     0, 3762, 0, "one block without text is a cue with empty text; FFmpeg skips it (3761)"},
    {"glut23-webvtt-py/invalid_format4.srt", 0, 1, 500,
     "a text line stands where the cue number belongs and is ignored; the file ends after the time line, "
     "so the one cue has empty text; FFmpeg reads nothing"},
    {"mantas-done-subtitles/ass_different_format3.ass", 0, 1, 0,
     "the Format line names Start, End, Style, Text, and the one Dialogue line is read by those names "
     "(0 to 10 s); FFmpeg reads nothing"},
    {"otsaloma-gaupol/ass.ass", 0, 10, -6840,
     "the first two events have negative times (-0:00:06.84): kept negative, where FFmpeg drops the minus sign"},
    {"otsaloma-gaupol/subrip.srt", 0, 10, -6843,
     "the first two cues have negative times (-00:00:06,843): kept negative, where FFmpeg drops the minus sign"},
    {"mantas-done-subtitles/smi.smi", 0, 2, 137400, kSamiBlank},
    {"cpm0722-smi2srt/01.smi", 0, 299, 48300, kSamiBlank},
    {"cpm0722-smi2srt/09.smi", 0, 434, 20206, kSamiBlank},
    {"shinyuchoi-sub/2.smi", 0, 1429, 1105, kSamiBlank},
    {"Estoque-subproject/Transmission \xE2\x80\x93 BBC Top Gear Behind the scenes with Amy Macdonald \xC2\xAB.smi",
     0, 129, 0, kSamiBlank},
    {"elegantcoder-sami-parser/multi_language.smi", 0, 7, 6144, kSamiBlank},
    {"saschanaz-SamiTS/comment.vtt", 0, 1, 0,
     "the cue after the STYLE block is read (its text is U+00A0 and a space); FFmpeg 5.1 reads no cue after "
     "a STYLE block"},
    {"otsaloma-gaupol/tmplayer.txt", eJSTErrParam, 0, kUnchecked,
     "the first line \"-00:00:07:...\" has a 3-character hour: neither type test matches"},
};

const Reading* OurReading(const std::string& file)
{
    for (const Reading& r : kOurReading)
        if (file == r.file) return &r;
    return nullptr;
}

// The formats among the kind "other" that we read, by the name its notes
// begin with; 0 for the rest.
int OtherKindType(const CorpusFile& row)
{
    static const struct {
        const char* name;
        int type;
    } kRead[] = {{"MicroDVD,", eJSTFileTypeMicroDVD}, {"MPL2,", eJSTFileTypeMPL2}};
    if (row.kind != "other") return 0;
    for (const auto& format : kRead)
        if (row.notes.compare(0, strlen(format.name), format.name) == 0) return format.type;
    return 0;
}

bool IsParsedKind(const CorpusFile& row)
{
    const std::string& kind = row.kind;
    const bool bWebVtt =
        kind == "other" && row.file.size() > 4 && row.file.compare(row.file.size() - 4, 4, ".vtt") == 0;
    return kind == "srt" || kind == "ass" || kind == "ssa" || kind == "tmplayer" || kind == "sami" || bWebVtt ||
           OtherKindType(row) != 0;
}

// Plays the slot forward as a host does: every stored cue must come out
// exactly once, groups of equal start together, in time order.
void ExpectPlayThrough(int slot, const std::string& file)
{
    const CCueList& list = g_arSTObj[slot]->m_DemuxCustom.m_listSubTitle;
    std::set<const stSubTitle*> seen;
    long t = INT32_MIN;
    long previous = INT32_MIN;
    stSubTitle* cue = nullptr;
    long delta = 0;
    while (JSTGetNearbySubTitle(slot, t, &cue, &delta) == 0) {
        const long start = cue->lStart;
        ASSERT_EQ(delta, start - t) << file;
        ASSERT_GE(start, previous) << file;
        ASSERT_TRUE(seen.insert(cue).second) << file << ": cue at " << start << " handed out twice";
        while (JSTGetRemainSubTitle(slot, &cue) == 0) {
            ASSERT_EQ(cue->lStart, start) << file;
            ASSERT_TRUE(seen.insert(cue).second) << file << ": cue at " << start << " handed out twice";
        }
        previous = start;
        t = start + 1;
    }
    EXPECT_EQ(seen.size(), list.Size()) << file;
}

}  // namespace

TEST(Corpus, EveryFileOpensAsFFmpegReadsItOrAsOurGrammarPrescribes)
{
    SKIP_WITHOUT_CORPUS();
    const std::vector<CorpusFile> corpus = testsupport::ReadCorpusManifest();
    ASSERT_FALSE(corpus.empty()) << "no rows in " << testsupport::CorpusPath("MANIFEST.tsv");

    std::set<std::string> listed;
    JSTInitLib();
    for (const CorpusFile& row : corpus) {
        SCOPED_TRACE(row.file);
        const Reading* known = OurReading(row.file);
        if (known != nullptr) listed.insert(row.file);

        std::wstring path = testsupport::Wide(testsupport::CorpusPath(row.file));
        ASSERT_TRUE(testsupport::FileExists(testsupport::CorpusPath(row.file)));
        int slot = 0;
        {
            StdoutCapture quiet;
            slot = JSTOpenSubTitleFile(&path[0], 0);
        }
        const long cues = slot >= 0 ? static_cast<long>(g_arSTObj[slot]->m_DemuxCustom.m_listSubTitle.Size()) : -1;

        if (known != nullptr) {
            EXPECT_EQ(slot < 0 ? slot : 0, known->result) << known->reason;
            if (known->result == 0) {
                EXPECT_EQ(cues, known->cues) << known->reason;
            }
            if (cues > 0 && known->firstStart != kUnchecked) {
                EXPECT_EQ(g_arSTObj[slot]->m_DemuxCustom.m_listSubTitle.At(0)->lStart, known->firstStart);
            }
        } else if (IsParsedKind(row)) {
            // FFmpeg's times are exact centiseconds for ASS; ours are single
            // precision and may lie 1 ms below (0:00:08.03 gives 8029).
            const long slack = row.kind == "ass" || row.kind == "ssa" ? 1 : 0;
            ASSERT_GE(slot, 0) << "kind " << row.kind;
            ASSERT_FALSE(row.refCues.empty()) << "no FFmpeg reading: list the file with the reason";
            if (OtherKindType(row) != 0) {
                EXPECT_EQ(g_arSTObj[slot]->m_DemuxCustom.m_eFileType, OtherKindType(row)) << row.notes;
            }
            EXPECT_EQ(cues, std::stol(row.refCues));
            if (cues > 0) {
                const CCueList& list = g_arSTObj[slot]->m_DemuxCustom.m_listSubTitle;
                EXPECT_NEAR(list.At(0)->lStart, std::stol(row.refFirstStart), slack);
                EXPECT_NEAR(list.At(list.Size() - 1)->lStart, std::stol(row.refLastStart), slack);
            }
        }
        // The rest of the kind "other" (binary, HTML, ...) may give anything but a crash.
        if (slot >= 0) ExpectPlayThrough(slot, row.file);
        StdoutCapture quiet;
        JSTCleanLib();
    }
    for (const Reading& r : kOurReading)
        EXPECT_EQ(listed.count(r.file), 1u) << r.file << " is listed but not in the corpus";
}
