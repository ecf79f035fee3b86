// expect_cues: writes a WebVTT file of each source with JSTMakeVTT and, for
// the browser test, a JSON list of the cues a viewer should see in it.
//
// Usage: expect_cues OUTDIR EXPECTED_JSON SRC...
//
// The expected cues come from the cue list, not from the written file: the
// list is walked start by start as the writer walks it (the found cue, then
// the further cues with the same start), the cues of one start with one end
// forming a block, a block for each further end in the order of its first
// cue, and a cue whose end is not after its start ending 100 ms after it.
// Each block's text is the converted text of its cues with the markup taken
// out (tag names in any letter case), its character references ("&amp;",
// "&#233;") read as their characters, and what a viewer does not see left
// out: control characters other than the tab, and lines of only spaces and
// tabs. Everything else of the text stays as it is, "<" and any other "&"
// included, because that is what the viewer of the original sees. Line ends
// are left as the library made them; the browser test applies what WebVTT
// does to them.
//
// A source that does not open is listed under "skipped" with its result
// code; it has no WebVTT file.
#include "FileHandles.h"
#include "HtmlReferences.h"
#include "JSubTitle.h"
#include "STDemux.h"
#include "SubconvSupport.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BrowserJson.h"
#include "UnseenText.h"

using namespace sc;

namespace {

// Tag names that are markup in the converted text, in any letter case: the
// three the override tags become, the ones WebVTT itself knows, and
// SubRip's <font>.
const char* const kMarkupNames[] = {"b", "i", "u", "c", "v", "lang", "ruby", "rt", "font"};

bool IsMarkupName(const std::string& name)
{
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const char* k : kMarkupNames)
        if (lower == k) return true;
    return false;
}

bool IsTagNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Length of the markup tag that starts at text[pos] ("<i>", "</font>",
// "<c.yellow>", "<v Bob>", "<font color=\"red\">"), or 0 when that "<" is
// plain text. A tag ends at the first ">" on its line; a "<" without one
// is text, as is a "<" before a name that is not markup ("<3", "a < b").
size_t MarkupLength(const std::string& text, size_t pos)
{
    size_t p = pos + 1;
    if (p < text.size() && text[p] == '/') ++p;
    const size_t nameStart = p;
    while (p < text.size() && IsTagNameChar(text[p])) ++p;
    const std::string name = text.substr(nameStart, p - nameStart);
    if (p >= text.size() || !IsMarkupName(name)) return 0;
    const bool endTag = text[pos + 1] == '/';
    if (endTag ? text[p] != '>' : (text[p] != '>' && text[p] != '.' && text[p] != ' ' && text[p] != '\t'))
        return 0;
    const size_t close = text.find_first_of(">\r\n", p);
    if (close == std::string::npos || text[close] != '>') return 0;
    return close - pos + 1;
}

// Length of a karaoke time stamp tag at text[pos] ("<00:01.500>",
// "<1:02:03.004>"), which a viewer does not see, or 0.
size_t TimeStampTagLength(const std::string& text, size_t pos)
{
    size_t p = pos + 1;
    int fields = 0;
    for (;;) {
        const size_t digits = p;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
        if (p - digits < 2 || (fields > 0 && p - digits != 2)) return 0;
        ++fields;
        if (p >= text.size() || text[p] != ':') break;
        ++p;
    }
    if (fields < 2 || fields > 3 || text.compare(p, 1, ".") != 0 || p + 4 >= text.size()) return 0;
    for (size_t k = p + 1; k < p + 4; ++k)
        if (text[k] < '0' || text[k] > '9') return 0;
    return text[p + 4] == '>' ? p + 5 - pos : 0;
}

std::string WithoutMarkup(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t n = text[i] == '<' ? MarkupLength(text, i) : 0;
        if (n == 0 && text[i] == '<') n = TimeStampTagLength(text, i);
        if (n > 0) {
            i += n;
        } else {
            out += text[i++];
        }
    }
    return out;
}

struct Cue {
    int nNumber;
    long lStart;
    long lEnd;
    std::string text;
};

std::string Converted(stSubTitle* pCue)
{
    std::vector<char> buf(kMaxCueText + 1, 0);
    CJSubTitle::ASS2VTT(pCue->szText, 0, buf.data(), static_cast<int>(kMaxCueText));
    return buf.data();
}

// The blocks of the opened file, in the order and with the numbers and times
// the writer gives them.
std::vector<Cue> WalkBlocks(long lSlot)
{
    std::vector<Cue> blocks;
    long lSearch = 0;
    stSubTitle* pCue = nullptr;
    long lDelta = 0;
    while (JSTGetNearbySubTitle(lSlot, lSearch, &pCue, &lDelta) == 0) {
        const long lStart = lSearch + lDelta;
        const size_t nFirst = blocks.size();
        do {
            const long lEnd = pCue->lDuration > 0 ? lStart + pCue->lDuration : lStart + 100;
            size_t k = nFirst;
            while (k < blocks.size() && blocks[k].lEnd != lEnd) ++k;
            if (k == blocks.size())
                blocks.push_back({static_cast<int>(k) + 1, lStart, lEnd, Converted(pCue)});
            else
                blocks[k].text += "\n" + Converted(pCue);
        } while (JSTGetRemainSubTitle(lSlot, &pCue) == 0);
        // Every later start time is a block of its own, also one that lies
        // inside this block's time.
        lSearch = lStart + 1;
        for (size_t k = nFirst; k < blocks.size(); ++k)
            blocks[k].text = WithoutUnseen(DecodeHtmlReferences(WithoutMarkup(blocks[k].text)));
    }
    return blocks;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "Usage: expect_cues OUTDIR EXPECTED_JSON SRC...\n");
        return 2;
    }
    const std::string outDir = argv[1];
    CFile json(fopen(argv[2], "wb"));
    if (json.Get() == nullptr) {
        fprintf(stderr, "expect_cues: cannot write %s\n", argv[2]);
        return 1;
    }
    FILE* f = json.Get();
    JSTInitLib();

    std::string skipped;
    fputs("{\n\"files\": [", f);
    int nWritten = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string src = argv[i];
        char name[32];
        snprintf(name, sizeof(name), "%04d.vtt", i - 2);
        const std::string dst = outDir + "/" + name;
        std::wstring wSrc, wDst;
        if (!subconv::WidePath(src, wSrc) || !subconv::WidePath(dst, wDst)) return 1;

        const int nMade = JSTMakeVTT(&wSrc[0], &wDst[0]);
        const int nSlot = nMade == 0 ? JSTOpenSubTitleFile(&wSrc[0], -1) : nMade;
        if (nSlot < 0) {
            skipped += std::string(skipped.empty() ? "\n" : ",\n") + "{\"source\": " + JsonString(src) +
                       ", \"result\": " + std::to_string(nSlot) + "}";
            remove(dst.c_str());
            continue;
        }
        const std::vector<Cue> blocks = WalkBlocks(nSlot);
        JSTClose(nSlot);

        fprintf(f, "%s\n{\"vtt\": %s, \"source\": %s, \"cues\": [", nWritten++ == 0 ? "" : ",",
                JsonString(name).c_str(), JsonString(src).c_str());
        for (size_t k = 0; k < blocks.size(); ++k) {
            fprintf(f, "%s\n  {\"id\": \"%d\", \"start\": %ld, \"end\": %ld, \"text\": %s}", k == 0 ? "" : ",",
                    blocks[k].nNumber, blocks[k].lStart, blocks[k].lEnd, JsonString(blocks[k].text).c_str());
        }
        fputs("]}", f);
    }
    fprintf(f, "\n],\n\"skipped\": [%s\n]\n}\n", skipped.c_str());
    JSTCleanLib();
    fprintf(stderr, "expect_cues: %d WebVTT files written, %d sources skipped\n", nWritten, argc - 3 - nWritten);
    return 0;
}
