// Character sets: the detector fed in pieces answers as it does for one
// call, and text is read as its author wrote it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <sched.h>

#include <uchardet/uchardet.h>

#include "Charset.h"
#include "DemuxCustom.h"
#include "FileHandles.h"
#include "HelperThreads.h"
#include "JSubTitle.h"
#include "STDemux.h"
#include "TextConversion.h"
#include "WholeFileRead.h"
#include "utf.h"
#include "TestSupport.h"

using namespace sc;

namespace {

// uchardet's own answer for the whole of bytes, handed over in one call.
std::string UchardetOfWhole(const std::string& bytes)
{
    uchardet_t detector = uchardet_new();
    uchardet_handle_data(detector, bytes.data(), bytes.size());
    uchardet_data_end(detector);
    std::string name = uchardet_get_charset(detector);
    uchardet_delete(detector);
    return name;
}

// The character set a file is first read with when it is opened: the
// library's answer for the whole file, before any wider set is tried.
std::string AnswerOnOpen(const std::string& path)
{
    CDemuxCustom demux;
    char target[] = "UTF-8";
    demux.SetTagCharset(target);
    std::wstring wide = testsupport::Wide(path);
    testsupport::StdoutCapture capture;
    demux.OpenFile(&wide[0], 0);
    const std::string log = capture.Take();
    const char kLine[] = "CDemuxCustom::OpenFile:charset=";
    const size_t at = log.find(kLine);
    if (at == std::string::npos) return "(no charset line)";
    const size_t from = at + strlen(kLine);
    return log.substr(from, log.find("\r\n", from) - from);
}

// Bytes a UTF-8 reader takes as they are, with at least one character
// beyond ASCII: those are read as UTF-8 whatever uchardet says.
bool IsUtf8BeyondAsciiHere(const std::string& bytes)
{
    bool beyond = false;
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t n = c < 0x80                 ? 1
                   : c >= 0xC2 && c <= 0xDF ? 2
                   : c >= 0xE0 && c <= 0xEF ? 3
                   : c >= 0xF0 && c <= 0xF4 ? 4
                                            : 0;
        if (n == 0 || i + n > bytes.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        if (n > 1) {
            const unsigned char d = static_cast<unsigned char>(bytes[i + 1]);
            if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) ||
                (c == 0xF4 && d >= 0x90))
                return false;
            beyond = true;
        }
        i += n;
    }
    return beyond;
}

std::string Detect(const std::string& bytes, size_t piece)
{
    char name[32];
    DetectCharsetName(bytes.data(), bytes.size(), name, piece);
    return name;
}

}  // namespace

TEST(Charset, PiecesGiveTheAnswerOfOneCall)
{
    SKIP_WITHOUT_CORPUS();
    const std::vector<std::string> files = testsupport::FilesUnder(SC_CORPUS_DIR);
    ASSERT_GT(files.size(), 50u);
    // Also texts longer than one piece, in a single-byte character set.
    std::string cyrillic;
    for (int i = 0; cyrillic.size() < 3 * kCharsetPiece; ++i)
        cyrillic += std::to_string(i) + "\n\xcf\xf0\xe8\xe2\xe5\xf2, \xea\xe0\xea \xe4\xe5\xeb\xe0?\n\n";
    size_t checked = 0;
    for (const std::string& path : files) {
        const std::string bytes = testsupport::ReadFile(path);
        EXPECT_EQ(Detect(bytes, kCharsetPiece), Detect(bytes, SIZE_MAX)) << path;
        ++checked;
    }
    EXPECT_EQ(Detect(cyrillic, kCharsetPiece), Detect(cyrillic, SIZE_MAX));
    EXPECT_EQ(Detect(cyrillic, kCharsetPiece), "WINDOWS-1251");
    EXPECT_EQ(checked, files.size());
}

// However the detection gets there, a file that is not UTF-8 is read with
// the set uchardet gives for all of its bytes: every such file of the
// corpus (by its manifest) and of the fixtures, and one long enough to be
// read in pieces beside its scan.
TEST(Charset, EveryLegacyFileIsReadWithUchardetsAnswerForTheWholeFile)
{
    std::vector<std::string> paths;
    if (testsupport::CorpusPresent()) {
        std::ifstream manifest(testsupport::CorpusPath("MANIFEST.tsv"));
        std::string line;
        std::getline(manifest, line);
        const size_t charsetColumn = std::count(line.begin(), line.begin() + line.find("\tcharset\t") + 1, '\t');
        while (std::getline(manifest, line)) {
            std::vector<std::string> cells;
            std::stringstream row(line);
            for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
            if (cells.size() > charsetColumn && cells[charsetColumn].compare(0, 5, "UTF-8") != 0)
                paths.push_back(testsupport::CorpusPath(cells[0]));
        }
        EXPECT_GT(paths.size(), 40u);
    }
    size_t fixtures = 0;
    for (const std::string& path : testsupport::FilesUnder(SC_FIXTURE_DIR))
        if (!IsUtf8BeyondAsciiHere(testsupport::ReadFile(path))) {
            paths.push_back(path);
            ++fixtures;
        }
    EXPECT_GT(fixtures, 5u);
    std::string cyrillic;
    for (int i = 1; cyrillic.size() < (9u << 19); ++i)
        cyrillic += std::to_string(i) +
                    "\n00:00:01,000 --> 00:00:02,000\n"
                    "\xcf\xf0\xe8\xe2\xe5\xf2, \xea\xe0\xea \xe4\xe5\xeb\xe0? \xd5\xee\xf0\xee\xf8\xee.\n\n";
    paths.push_back(testsupport::WriteFile("long-windows-1251.srt", cyrillic));

    for (const std::string& path : paths) {
        const std::string whole = UchardetOfWhole(testsupport::ReadFile(path));
        // Where uchardet has no answer the text is taken to be in the target set.
        EXPECT_EQ(AnswerOnOpen(path), whole.empty() ? "UTF-8" : whole) << path;
    }
}

TEST(Charset, LongTextIsCheckedUpToWhereTheConverterStops)
{
    // ASCII runs and letters beyond ASCII of every length, with a broken
    // sequence at every position: the valid prefix ends where the C
    // library's converter stops, wherever that falls in a block of bytes.
    CIconv iconvUtf8;
    ASSERT_NE(iconvUtf8.Open("UTF-8", "UTF-8"), -1);
    const std::string pieces[] = {"abcdefghijklmnopqrstu", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", " "};
    const std::string broken[] = {"\xC3", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xFF", "\x80"};
    std::string text;
    for (int i = 0; text.size() < 300; ++i) {
        const std::string& piece = pieces[(i * 7 + i / 5) % 5];
        if (piece[0] == 'a')
            text += piece.substr(0, 1 + i % 21);
        else
            for (int k = 0; k <= i % 6; ++k) text += piece;
    }
    for (size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;  // inside a character
        for (const std::string& bad : broken) {
            std::string bytes = text.substr(0, at) + bad + text.substr(at);
            char out[1024];
            char* in = &bytes[0];
            size_t inLeft = bytes.size(), outLeft = sizeof(out);
            char* o = out;
            iconv(iconvUtf8.Get(), nullptr, nullptr, nullptr, nullptr);
            iconv(iconvUtf8.Get(), &in, &inLeft, &o, &outLeft);
            const size_t valid = static_cast<size_t>(in - bytes.data());
            ASSERT_EQ(ValidUtf8Prefix(bytes.data(), bytes.size()), valid) << "at " << at;
            bool plainBeyond = false;
            ASSERT_EQ(ValidUtf8PrefixPlain(bytes.data(), bytes.size(), &plainBeyond), valid) << "at " << at;
            // Scanned in pieces, as a file is while it is read, the answer is the same.
            const bool beyond = std::any_of(bytes.begin(), bytes.begin() + static_cast<long>(valid),
                                            [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
            for (size_t piece : {1, 2, 3, 5, 64}) {
                CUtf8Scan scan;
                for (size_t from = 0; from < bytes.size();) {
                    const size_t to =
                        std::max(from, CUtf8Scan::PieceBoundary(bytes.data(), bytes.size(), from + piece));
                    scan.Join(CUtf8Scan::ScanPiece(bytes.data(), from, to));
                    from = to;
                }
                ASSERT_EQ(scan.Valid(), valid) << "at " << at << " in pieces of " << piece;
                ASSERT_EQ(scan.BeyondAscii(), beyond);
            }
            ASSERT_EQ(plainBeyond, beyond);
        }
    }
    EXPECT_EQ(ValidUtf8Prefix(text.data(), text.size()), text.size());
}

namespace {

// The scanners of ValidUtf8Prefix that run on this processor.
std::vector<EUtf8Scanner> ScannersHere()
{
    std::vector<EUtf8Scanner> here;
    for (EUtf8Scanner s : {EUtf8Scanner::Words, EUtf8Scanner::Ssse3, EUtf8Scanner::Avx2})
        if (Utf8ScannerRuns(s)) here.push_back(s);
    return here;
}

const char* ScannerName(EUtf8Scanner s)
{
    return s == EUtf8Scanner::Avx2 ? "AVX2" : s == EUtf8Scanner::Ssse3 ? "SSSE3" : "words";
}

std::string Hex(const std::string& bytes)
{
    std::string out;
    char b[4];
    for (char c : bytes) {
        snprintf(b, sizeof(b), "%02X ", static_cast<unsigned char>(c));
        out += b;
    }
    return out;
}

// Every scanner that runs here, and ValidUtf8Prefix, give the plain twin's
// answer for bytes: the same prefix and the same word on what it holds.
testing::AssertionResult ScannersAgree(const std::string& bytes)
{
    bool plainBeyond = false;
    const size_t plain = ValidUtf8PrefixPlain(bytes.data(), bytes.size(), &plainBeyond);
    bool beyond = false;
    size_t got = ValidUtf8Prefix(bytes.data(), bytes.size(), &beyond);
    if (got != plain || beyond != plainBeyond)
        return testing::AssertionFailure() << "ValidUtf8Prefix: " << got << " (" << beyond << "), plain " << plain
                                           << " (" << plainBeyond << ") of " << bytes.size() << " bytes";
    for (EUtf8Scanner s : ScannersHere()) {
        beyond = false;
        got = ValidUtf8PrefixBy(s, bytes.data(), bytes.size(), &beyond);
        if (got != plain || beyond != plainBeyond) {
            const size_t from = plain < 8 ? 0 : plain - 8;
            return testing::AssertionFailure() << ScannerName(s) << ": " << got << " (" << beyond << "), plain "
                                               << plain << " (" << plainBeyond << ") of " << bytes.size()
                                               << " bytes; from " << from << ": " << Hex(bytes.substr(from, 16));
        }
        // The blocks take all that the prefix holds but its last character
        // (taken again by the word scan), and stop at the block that holds
        // the error or where less than a block is left: a block check that
        // refused good text would give the right answer, slowly.
        size_t blocks = 0;
        ValidUtf8PrefixBy(s, bytes.data(), bytes.size(), &beyond, &blocks);
        if (s != EUtf8Scanner::Words &&
            (blocks > plain + 3 || blocks % kUtf8ScanBlock != 0 ||
             (plain >= blocks + kUtf8ScanBlock && bytes.size() - blocks >= kUtf8ScanBlock)))
            return testing::AssertionFailure() << ScannerName(s) << ": the blocks took " << blocks << " bytes of "
                                               << bytes.size() << ", the prefix is " << plain;
        // A word already set stays set.
        beyond = true;
        ValidUtf8PrefixBy(s, bytes.data(), bytes.size(), &beyond);
        if (!beyond) return testing::AssertionFailure() << ScannerName(s) << " cleared the word";
    }
    return testing::AssertionSuccess();
}

// Texts of each kind, repeated to at least n bytes (whole characters).
std::vector<std::pair<std::string, std::string>> TextsOfEachKind(size_t n)
{
    const std::pair<const char*, const char*> kinds[] = {
        {"ASCII", "The quick brown fox jumps over the lazy dog.\n"},
        {"French", "Un caf\xC3\xA9 tr\xC3\xA8s \xC3\xA9pic\xC3\xA9, d\xC3\xA9j\xC3\xA0 vu.\n"},
        {"Russian", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80!\n"},
        {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE5\xAD\x97\xE5\xB9\x95\xE2\x82\xAC "},
        // Four-byte forms, also those past U+10FFFF that the converter takes.
        {"four-byte",
         "\xF0\x9F\x98\x80\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF\xF4\x90\x80\x80\xF5\x80\x80\x80\xF7\xBF\xBF\xBF!"},
        {"mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\x9F\xBF\xEE\x80\x80\xE0\xA0\x80\xDF\xBF\xC2\x80 z"},
    };
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& kind : kinds) {
        std::string text;
        while (text.size() < n) text += kind.second;
        texts.emplace_back(kind.first, text);
    }
    return texts;
}

// Sequences the converter stops at (all but the last three also where
// nothing follows them).
const std::string kBroken[] = {"\xC3"
                               "A",
                               "\xE2\x82"
                               "A",
                               "\xF0\x9F\x98"
                               "A",
                               "\xC3\xC3\xA9",
                               "\xE2\xC3\xA9",  // cut by a byte that is no continuation
                               "\x80",
                               "\xBF",
                               "\xC3\xA9\x80",
                               "\xE2\x82\xAC\x80",
                               "\xF0\x9F\x98\x80\x80",  // a continuation byte too many
                               "\xC0\xAF",
                               "\xC1\xBF",
                               "\xE0\x80\xAF",
                               "\xE0\x9F\xBF",
                               "\xF0\x80\x80\xAF",
                               "\xF0\x8F\xBF\xBF",  // overlong
                               "\xED\xA0\x80",
                               "\xED\xBF\xBF",  // surrogates
                               "\xF8\x88\x80\x80\x80",
                               "\xFC\x84\x80\x80\x80\x80",
                               "\xFE",
                               "\xFF",  // no character of four bytes or less
                               "\xC3",
                               "\xE2\x82",
                               "\xF0\x9F\x98"};  // cut (by the end, if nothing follows)

}  // namespace

TEST(Charset, EveryScannerStopsAtAnErrorWhereverItFallsInABlock)
{
    // Each broken sequence at every character boundary of three blocks and
    // more, in text of each kind: at each place in a block, across the end
    // of one, in the last bytes of the text.
    for (const auto& text : TextsOfEachKind(3 * kUtf8ScanBlock + 40)) {
        SCOPED_TRACE(text.first);
        for (size_t at = 0; at <= text.second.size(); ++at) {
            if (at < text.second.size() && IsUtf8Continuation(text.second[at])) continue;
            for (const std::string& bad : kBroken) {
                ASSERT_TRUE(ScannersAgree(text.second.substr(0, at) + bad + text.second.substr(at)))
                    << "at " << at << ": " << Hex(bad);
                // And with nothing after it.
                ASSERT_TRUE(ScannersAgree(text.second.substr(0, at) + bad)) << "at " << at << ": " << Hex(bad);
            }
        }
    }
}

TEST(Charset, EveryScannerStopsWhereTheTextIsCut)
{
    // Text of each kind cut at every length: the last character is cut at
    // each of its bytes, at each place in a block.
    for (const auto& text : TextsOfEachKind(3 * kUtf8ScanBlock + 40)) {
        SCOPED_TRACE(text.first);
        for (size_t n = 0; n <= text.second.size(); ++n) ASSERT_TRUE(ScannersAgree(text.second.substr(0, n))) << n;
    }
}

TEST(Charset, EveryScannerTakesWhatThePlainOneTakesAtTheEdgesOfBlocks)
{
    // Every lead byte beyond ASCII with the second, third and fourth bytes
    // at the edges of the ranges, at each of the places in a block where
    // the block or one of its vector lanes ends, in ASCII (so that the word
    // on what the prefix holds depends on this character alone) and in
    // French.
    const unsigned char seconds[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                     0xA0, 0xBF, 0xC0, 0xC3, 0xE2, 0xF0, 0xFF};
    const std::string tails[] = {"",
                                 "A",
                                 "\x80",
                                 "\xBF",
                                 "\x80\x80",
                                 "\x80"
                                 "A",
                                 "\xBF\xBF",
                                 "\x80\xC3\xA9"};
    const size_t places[] = {0,
                             1,
                             14,
                             15,
                             16,
                             30,
                             31,
                             32,
                             62,
                             63,
                             64,
                             kUtf8ScanBlock - 4,
                             kUtf8ScanBlock - 3,
                             kUtf8ScanBlock - 2,
                             kUtf8ScanBlock - 1,
                             kUtf8ScanBlock,
                             2 * kUtf8ScanBlock - 1};
    const auto texts = TextsOfEachKind(3 * kUtf8ScanBlock);
    const std::string& ascii = texts[0].second;
    const std::string& french = texts[1].second;
    for (int lead = 0x80; lead < 0x100; ++lead) {
        for (unsigned char second : seconds) {
            for (const std::string& tail : tails) {
                const std::string seq = std::string(1, static_cast<char>(lead)) + static_cast<char>(second) + tail;
                for (size_t place : places) {
                    ASSERT_TRUE(ScannersAgree(ascii.substr(0, place) + seq + ascii.substr(place)))
                        << "at " << place << ": " << Hex(seq);
                    // In French the character is put at a boundary near place.
                    size_t at = place;
                    while (at > 0 && IsUtf8Continuation(french[at])) --at;
                    ASSERT_TRUE(ScannersAgree(french.substr(0, at) + seq + french.substr(at)))
                        << "at " << at << ": " << Hex(seq);
                }
            }
        }
    }
}

TEST(Charset, EveryScannerReadsLongTextsOfEachKind)
{
    for (const auto& text : TextsOfEachKind(1u << 20)) {
        SCOPED_TRACE(text.first);
        const std::string& whole = text.second;
        bool beyond = false;
        for (EUtf8Scanner s : ScannersHere()) {
            beyond = false;
            EXPECT_EQ(ValidUtf8PrefixBy(s, whole.data(), whole.size(), &beyond), whole.size()) << ScannerName(s);
            EXPECT_EQ(beyond, text.first != "ASCII") << ScannerName(s);
        }
        EXPECT_TRUE(ScannersAgree(whole));
        // Broken far into the text, in a block and at the end of one.
        for (size_t at :
             {size_t{777777}, (whole.size() / kUtf8ScanBlock - 1) * kUtf8ScanBlock - 1, whole.size() - 5})
            for (const char* bad : {"\xC3", "\x80", "\xED\xA0\x80", "\xFF"}) {
                while (IsUtf8Continuation(whole[at])) --at;
                EXPECT_TRUE(ScannersAgree(whole.substr(0, at) + bad + whole.substr(at))) << at << " " << Hex(bad);
            }
    }
    // ASCII with one character beyond it, or one broken, at its very end.
    std::string ascii(1u << 20, 'a');
    EXPECT_TRUE(ScannersAgree(ascii + "\xC3\xA9"));
    EXPECT_TRUE(ScannersAgree(ascii + "\xC3"));
    EXPECT_TRUE(ScannersAgree(ascii + "\xE2\x82"
                                      "a"));
    for (EUtf8Scanner s : ScannersHere()) RecordProperty(ScannerName(s), "ran");
}

TEST(Charset, TextInTheTargetIsCheckedAsTheConverterWould)
{
    // Every one- and two-byte sequence, and three- and four-byte ones around
    // the edges of the ranges, against the C library's own converter.
    CIconv iconvUtf8;
    ASSERT_NE(iconvUtf8.Open("UTF-8", "UTF-8"), -1);
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    auto check = [&](const unsigned char* bytes, size_t n) {
        char out[16];
        char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
        size_t inLeft = n, outLeft = sizeof(out);
        char* o = out;
        iconv(iconvUtf8.Get(), nullptr, nullptr, nullptr, nullptr);
        const bool accepted = iconv(iconvUtf8.Get(), &in, &inLeft, &o, &outLeft) == 0;
        bool beyond = false;
        ASSERT_EQ(ValidUtf8PrefixPlain(reinterpret_cast<const char*>(bytes), n, &beyond) == n, accepted);
        ASSERT_EQ(ValidUtf8Prefix(reinterpret_cast<const char*>(bytes), n) == n, accepted)
            << std::hex << int(bytes[0]) << " " << int(n > 1 ? bytes[1] : 0) << " " << int(n > 2 ? bytes[2] : 0);
    };
    unsigned char b[4];
    for (int lead = 0; lead < 256; ++lead) {
        b[0] = static_cast<unsigned char>(lead);
        check(b, 1);
        for (int second = 0; second < 256; ++second) {
            b[1] = static_cast<unsigned char>(second);
            check(b, 2);
            for (unsigned char third : edges) {
                b[2] = third;
                check(b, 3);
                for (unsigned char fourth : edges) {
                    b[3] = fourth;
                    check(b, 4);
                }
            }
        }
    }

    // Whole texts: the same answer and the same bytes as a single iconv call.
    const std::string texts[] = {"plain",
                                 "caf\xC3\xA9",
                                 "\xEF\xBB\xBF"
                                 "bom",
                                 "cut \xE2\x82",
                                 "bad \xC0\xAF",
                                 std::string("nul\0inside", 10),
                                 "\xF4\x90\x80\x80",
                                 "\xED\xA0\x80"};
    for (const char* from : {"UTF-8", "ASCII"}) {
        for (const std::string& text : texts) {
            CIconv conv, reference;
            conv.Open("UTF-8", from);
            reference.Open("UTF-8", from);
            char slow[64];
            std::string input = text + '#';  // room for the terminator of text used in place
            std::unique_ptr<char[]> area;
            size_t fastLeft = 0, slowLeft = sizeof(slow);
            const char* fast = ConvertWholeText(conv, from, "UTF-8", &input[0], text.size(), &area, &fastLeft);
            const bool ok = fast != nullptr;
            char* in = const_cast<char*>(text.data());
            size_t inLeft = text.size();
            char* o = slow;
            const bool refOk = iconv(reference.Get(), &in, &inLeft, &o, &slowLeft) == 0;
            EXPECT_EQ(ok, refOk) << from << ": " << text;
            if (ok && refOk) {
                // The area the loader gives is twice the text.
                EXPECT_EQ(2 * text.size() - fastLeft, sizeof(slow) - slowLeft);
                EXPECT_EQ(std::string(fast, 2 * text.size() - fastLeft),
                          std::string(slow, sizeof(slow) - slowLeft));
                EXPECT_EQ(fast[2 * text.size() - fastLeft], 0);
            }
        }
    }
}

namespace {

// A SubRip file longer than the 1000 bytes that type detection reads, with
// a two-byte UTF-8 character split by the 1000th byte; 22 cues, the last
// two French.
std::string Utf8CutByTheSample()
{
    std::string text;
    for (int i = 10; i < 29; ++i)
        text += std::to_string(i) + "\n00:00:" + std::to_string(i) + ",000 --> 00:00:" + std::to_string(i) +
                ",500\nPlain words\n\n";
    const std::string french = "30\n00:00:30,000 --> 00:00:31,000\nUne crudit";
    text += "29\n00:00:29,000 --> 00:00:29,500\n";
    text += std::string(999 - text.size() - 2 - french.size(), 'x') + "\n\n" + french + "\xC3\xA9 ?\n\n";
    text += "31\n00:00:32,000 --> 00:00:33,000\nNon, des cr\xC3\xAApes.\n";
    return text;
}

// A SubRip file of more than 4 MiB, read in pieces beside its UTF-8 scan:
// a character of 'wide' (when given) lies across each 2 MiB mark.
struct LargeFile {
    std::string bytes;
    size_t cues;
};

LargeFile LargeSubRip(const std::string& words, const std::string& wide)
{
    std::string text;
    int n = 0;
    auto block = [&](const std::string& line) {
        ++n;
        char times[64];
        snprintf(times, sizeof(times), "\n%02d:%02d:%02d,000 --> %02d:%02d:%02d,500\n", n / 3600, n / 60 % 60,
                 n % 60, n / 3600, n / 60 % 60, n % 60);
        text += std::to_string(n) + times + line + "\n\n";
    };
    for (size_t mark = 2u << 20; mark <= 4u << 20; mark += 2u << 20) {
        while (text.size() + 200 < mark) block(words);
        if (wide.empty()) continue;
        // The block's text starts after its number and time lines.
        const size_t head = std::to_string(n + 1).size() + 31;
        block(std::string(mark - 1 - text.size() - head, 'x') + wide);
    }
    for (int i = 0; i < 100; ++i) block(words);
    if (!wide.empty()) {
        EXPECT_EQ(text.substr((2u << 20) - 1, wide.size()), wide);
        EXPECT_EQ(text.substr((4u << 20) - 1, wide.size()), wide);
    }
    return {text, static_cast<size_t>(n)};
}

std::string Utf16LE(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

}  // namespace

namespace {

// Bytes of words, with a four-byte character across every multiple of
// every (from one to three bytes before it, in turn), up to n.
std::string WideAcrossEvery(size_t n, size_t every, const std::string& words)
{
    std::string text;
    size_t k = 0;
    for (size_t mark = every; text.size() < n; mark += every, ++k) {
        while (text.size() + words.size() + 8 < mark) text += words;
        text.append(mark - 1 - k % 3 - text.size(), 'x');
        text += "\xF0\x9F\x98\x80";
    }
    return text;
}

// The file at path read whole as the open reads it: its bytes and their
// scan, with nExpected bytes asked for.
std::pair<std::string, CUtf8Scan> ReadWhole(const std::string& path, size_t nExpected)
{
    CFile file(fopen(path.c_str(), "rb"));
    CLargeBuffer buf;
    CUtf8Scan scan;
    const size_t n = ReadWholeFile(file.Get(), nExpected, buf, &scan);
    return {std::string(buf.Get(), n), scan};
}

}  // namespace

TEST(Charset, AFileReadOnOneProcessorIsScannedPieceByPieceWithTheWholeAnswer)
{
    // Where no helper can run, the reading thread scans each piece just
    // after reading it; the answer is the whole text's, wherever the pieces
    // fall: characters and errors across every 64 KiB.
    const std::string french = WideAcrossEvery(5u << 20, 64u << 10, "Une crudit\xC3\xA9, des cr\xC3\xAApes ? ");
    const std::string plain = WideAcrossEvery(5u << 20, 64u << 10, "Plain words ");
    std::vector<std::pair<std::string, std::string>> texts = {{"French", french},
                                                              {"ASCII", std::string(5u << 20, 'a')}};
    // A character broken across a mark, its lead byte refused or cut at
    // the end, a continuation byte at the start or just before a mark.
    for (size_t mark : {size_t{1} << 18, size_t{3} << 20}) {
        for (size_t k = 0; k < 4; ++k) {
            const size_t at = french.rfind('\xF0', mark - 1);
            std::string broken = french;
            broken[at + k] = k == 0 ? '\xF8' : 'x';
            texts.emplace_back("broken " + std::to_string(at) + "+" + std::to_string(k), broken);
        }
        std::string stray = plain;
        stray[mark - 3] = '\x80';
        texts.emplace_back("stray at " + std::to_string(mark - 3), stray);
    }
    texts.emplace_back("stray at the start", "\x80" + french);
    texts.emplace_back("cut at the end", french + "\xE2\x82");
    texts.emplace_back("ASCII, cut at the end", std::string(5u << 20, 'a') + "\xC3");

    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    for (const auto& text : texts) {
        SCOPED_TRACE(text.first);
        CUtf8Scan whole;
        whole.Scan(text.second.data(), text.second.size());
        const std::string path = testsupport::WriteFile("one-processor.txt", text.second);
        // On one processor, and on all of them; the file may also be
        // shorter than the length taken.
        for (bool bOne : {true, false}) {
            ASSERT_EQ(sched_setaffinity(0, sizeof(cpu_set_t), bOne ? &one : &all), 0);
            EXPECT_EQ(CHelperThreads::HelpersFor(8) == 0, bOne || CPU_COUNT(&all) == 1);
            for (size_t more : {0, 1000}) {
                const auto read = ReadWhole(path, text.second.size() + more);
                EXPECT_TRUE(read.first == text.second) << bOne << " " << more;
                EXPECT_EQ(read.second.Valid(), whole.Valid()) << bOne << " " << more;
                EXPECT_EQ(read.second.BeyondAscii(), whole.BeyondAscii()) << bOne << " " << more;
            }
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
        remove(path.c_str());
    }
    // The sample's answers, known apart from the scan.
    CUtf8Scan scan;
    scan.Scan(french.data(), french.size());
    EXPECT_EQ(scan.Valid(), french.size());
    EXPECT_TRUE(scan.BeyondAscii());
    scan = CUtf8Scan();
    scan.Scan(plain.data(), plain.size());
    EXPECT_EQ(scan.Valid(), plain.size());
}

TEST(Charset, ValidUtf8IsUtf8WhateverTheDetectorSays)
{
    const std::string french =
        testsupport::ReadFile(testsupport::FixturePath("charset/utf8-taken-for-latin1.srt"));
    const std::string cut = Utf8CutByTheSample().substr(0, 1000);
    ASSERT_EQ(static_cast<unsigned char>(cut[999]), 0xC3);
    struct Case {
        std::string bytes;
        bool bSample;
        const char* detector;  // what uchardet says, so the case stays one
        const char* name;
    } cases[] = {
        {french, false, "ISO-8859-1", "UTF-8"},
        {cut, true, "ISO-8859-1", "UTF-8"},
        // A whole text cut inside a character is not UTF-8.
        {cut, false, "ISO-8859-1", "ISO-8859-1"},
        {"1\n00:00:01,000 --> 00:00:02,000\nplain\n", true, "ASCII", "ASCII"},
        {"caf\xE9 na\xEFve \xE0 la fran\xE7"
         "aise\n",
         false, "ISO-8859-1", "ISO-8859-1"},
        {Utf16LE("1\n00:00:01,000 --> 00:00:02,000\nHi\n"), false, "UTF-16", "UTF-16"},
    };
    for (const Case& c : cases) {
        char name[32];
        DetectCharsetName(c.bytes.data(), c.bytes.size(), name);
        EXPECT_STREQ(name, c.detector) << c.bytes;
        DetectTextCharset(c.bytes.data(), c.bytes.size(), c.bSample, name);
        EXPECT_STREQ(name, c.name) << c.bytes;
    }

    // What may stand cut at the end of a sample: the start of a character
    // that continuation bytes complete, and nothing else.
    struct Tail {
        const char* bytes;
        bool bCutOk;
    } tails[] = {
        {"\xC3", true},  {"\xE2\x82", true},  {"\xF0\x9F\x98", true},  {"\xE0", true},      {"\xED", true},
        {"\xF0", true},  {"\xE0\x80", false}, {"\xED\xA0", false},     {"\xF0\x80", false}, {"\xC0", false},
        {"\xFF", false}, {"\xE2\x41", false}, {"\xC3\xA9\xFF", false}, {"\x80", false},
    };
    for (const Tail& t : tails) {
        const std::string text = std::string("ab") + t.bytes;
        EXPECT_EQ(IsUtf8BeyondAscii(text.data(), text.size(), true), t.bCutOk) << t.bytes;
        EXPECT_FALSE(IsUtf8BeyondAscii(text.data(), text.size(), false)) << t.bytes;
    }
    EXPECT_FALSE(IsUtf8BeyondAscii("plain", 5, true));
    EXPECT_TRUE(IsUtf8BeyondAscii("caf\xC3\xA9", 5, false));
}

TEST(Charset, LegacyLabelsHaveTheSupersetBrowsersReadThemAs)
{
    const struct {
        const char* label;
        const char* superset;
    } cases[] = {
        {"BIG5", "BIG5-HKSCS"},
        {"big5", "BIG5-HKSCS"},
        {"GB2312", "GB18030"},
        {"GBK", "GB18030"},
        {"x-gbk", "GB18030"},
        {"EUC-KR", "CP949"},
        {"SHIFT_JIS", "CP932"},
        {"EUC-JP", "EUC-JP-MS"},
        {"ISO-8859-1", "WINDOWS-1252"},
        {"ASCII", "WINDOWS-1252"},
        {"US-ASCII", "WINDOWS-1252"},
        {"ISO-8859-9", "WINDOWS-1254"},
        {"TIS-620", "WINDOWS-874"},
        {"ISO-8859-11", "WINDOWS-874"},
        {"UTF-8", nullptr},
        {"WINDOWS-1252", nullptr},
        {"GB18030", nullptr},
        {"ISO-8859-2", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const char* superset = SupersetCharset(c.label);
        if (c.superset == nullptr) {
            EXPECT_EQ(superset, nullptr) << c.label;
            continue;
        }
        ASSERT_NE(superset, nullptr) << c.label;
        EXPECT_STREQ(superset, c.superset);
        CIconv conv;
        EXPECT_NE(conv.Open("UTF-8", superset), -1) << superset;
    }
}

TEST(Charset, TextThatGrowsMoreThanTwiceConvertsWhole)
{
    std::string thai;  // TIS-620: each letter takes three bytes in UTF-8
    for (int i = 0; i < 3000; ++i) thai += static_cast<char>(0xA1 + i % 58);
    struct Case {
        const char* from;
        std::string text;
        bool bConverts;
    } cases[] = {
        {"TIS-620", thai, true},
        {"WINDOWS-1252", std::string(5000, '\x80') + "\x85\x93\x94", true},
        // A bad byte after the area has grown still fails the text.
        {"TIS-620", thai + "\xFC", false},
        {"WINDOWS-1252", "ab\x81", false},
    };
    for (Case& c : cases) {
        CIconv conv, reference;
        conv.Open("UTF-8", c.from);
        reference.Open("UTF-8", c.from);
        std::unique_ptr<char[]> area;
        size_t left = 0, areaSize = 0;
        const char* text =
            ConvertWholeText(conv, c.from, "UTF-8", &c.text[0], c.text.size(), &area, &left, &areaSize);
        ASSERT_EQ(text != nullptr, c.bConverts) << c.from;
        if (text == nullptr) {
            EXPECT_EQ(area, nullptr);
            continue;
        }
        std::string expected(4 * c.text.size(), '\0');
        char* in = &c.text[0];
        size_t inLeft = c.text.size(), outLeft = expected.size();
        char* out = &expected[0];
        ASSERT_EQ(iconv(reference.Get(), &in, &inLeft, &out, &outLeft), 0u);
        expected.resize(expected.size() - outLeft);
        EXPECT_GT(areaSize, 2 * c.text.size());
        EXPECT_EQ(std::string(text, areaSize - left), expected);
        EXPECT_EQ(text[areaSize - left], 0);
    }
}

TEST(Charset, NulBytesAreDroppedAndTheRestKeepsItsOrder)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {std::string("\0", 1), ""},
        {std::string("a\0b", 3), "ab"},
        {std::string("\0\0ab\0\0\0cd\0", 10), "abcd"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        const size_t n = DropNulBytes(&text[0], text.size());
        EXPECT_EQ(text.substr(0, n), c.out);
    }
}

TEST(Charset, RealFileShapesLoadAsTheirAuthorsWroteThem)
{
    auto fixture = [](const char* name) { return testsupport::ReadFile(testsupport::FixturePath(name)); };
    const std::string nul = fixture("charset/nul-between-cues.srt");
    const LargeFile largeUtf8 = LargeSubRip("Une crudité, des crêpes ?", "\xF0\x9F\x98\x80");
    const LargeFile largeAscii = LargeSubRip("Plain words", "");
    // A NUL between two cues of a later piece of a file read in pieces.
    std::string largeNul = largeAscii.bytes;
    largeNul.insert(largeNul.find("\n\n", 3u << 20) + 2, 1, '\0');
    const std::string nulText = "1\n00:00:01,000 --> 00:00:02,000\nFirst\n\n" + std::string("\0", 1) +
                                "2\n00:00:03,000 --> 00:00:04,000\nSecond\n";
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        const char* sampleCharset;  // the name type detection reads its 1000 bytes with
        const char* charsets;       // the names the whole file is tried with, in order
        size_t cues;
        std::vector<std::string> texts;  // of the last cues
    } cases[] = {
        {"utf8-taken-for-latin1",
         fixture("charset/utf8-taken-for-latin1.srt"),
         0,
         "UTF-8",
         "UTF-8",
         2,
         {"Une crudité ?", "Non, des crêpes."}},
        {"utf8-cut-by-the-sample",
         Utf8CutByTheSample(),
         0,
         "UTF-8",
         "UTF-8",
         22,
         {"Une crudité ?", "Non, des crêpes."}},
        {"utf8-read-in-pieces",
         largeUtf8.bytes,
         0,
         "UTF-8",
         "UTF-8",
         largeUtf8.cues,
         {"Une crudité, des crêpes ?"}},
        {"ascii-read-in-pieces", largeAscii.bytes, 0, "ASCII", "ASCII", largeAscii.cues, {"Plain words"}},
        {"nul-read-in-pieces", largeNul, 0, "ASCII", "ASCII", largeAscii.cues, {"Plain words"}},
        {"big5-hkscs",
         fixture("charset/big5-hkscs.srt"),
         0,
         "BIG5",
         "BIG5 BIG5-HKSCS",
         2,
         {"我們今天去看電影，好不好？", "好呀，我喺香港等你。"}},
        {"big5-broken",
         fixture("charset/big5-hkscs.srt") + "\n3\n00:00:07,000 --> 00:00:08,000\n\xFF\xFE\n",
         eJSTErrIconv,
         "BIG5",
         "BIG5 BIG5-HKSCS",
         0,
         {}},
        {"thai-tis620",
         fixture("charset/thai-tis620.srt"),
         0,
         "TIS-620",
         "TIS-620",
         2,
         {"สวัสดีครับ คุณสบายดีไหม วันนี้อากาศดีมากเลยนะครับ", "ผมสบายดี ขอบคุณครับ แล้วพบกันใหม่พรุ่งนี้"}},
        {"cp1252-dense",
         fixture("charset/cp1252-dense.srt"),
         0,
         "WINDOWS-1252",
         "WINDOWS-1252",
         2,
         {"“€…€”“€€€…”“€…€”“€€€…”“€…€”“€€€…”“€…€”“€€€…”", "“……€€€€€€……”“……”“……€€€€€€……”“……”“……€€€€€€……”"}},
        {"nul-between-cues", nul, 0, "ASCII", "ASCII", 3, {"First", "Second", "Third"}},
        // U+0000 in UTF-16 becomes a NUL byte only in the converted text.
        {"nul-in-utf16", Utf16LE(nulText), 0, "UTF-16", "UTF-16", 2, {"First", "Second"}},
        // Type detection still stops at a NUL: a file whose type it cannot
        // tell before one stays refused.
        {"nul-in-the-number", std::string("1\0", 2) + nulText.substr(1), eJSTErrParam, "ASCII", "", 0, {}},
        // UTF-16 without its mark is told by the side its NUL bytes stand on.
        {"utf16-without-mark", Utf16LE(nulText).substr(2), 0, "UTF-16LE", "UTF-16LE", 2, {"First", "Second"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring path = testsupport::Wide(testsupport::WriteFile(std::string(c.name) + ".srt", c.bytes));
        JSTInitLib();
        testsupport::StdoutCapture capture;
        const int slot = JSTOpenSubTitleFile(&path[0], 0);
        const std::string log = capture.Take();
        EXPECT_NE(log.find(std::string("CDemuxBase::DetectSubTitleFileType:charset=") + c.sampleCharset + "\r\n"),
                  std::string::npos)
            << log;
        std::string tried;
        for (size_t at = log.find("CDemuxCustom::OpenFile:charset="); at != std::string::npos;
             at = log.find("CDemuxCustom::OpenFile:charset=", at + 1)) {
            const size_t from = at + strlen("CDemuxCustom::OpenFile:charset=");
            tried += (tried.empty() ? "" : " ") + log.substr(from, log.find("\r\n", from) - from);
        }
        EXPECT_EQ(tried, c.charsets);
        EXPECT_EQ(slot < 0 ? slot : 0, c.result) << log;
        if (slot >= 0) {
            const CDemuxCustom& demux = g_arSTObj[slot]->m_DemuxCustom;
            const std::string kept = c.charsets;
            EXPECT_EQ(demux.m_szCharset, kept.substr(kept.rfind(' ') + 1));
            const CCueList& list = demux.m_listSubTitle;
            EXPECT_EQ(list.Size(), c.cues);
            for (size_t i = 0; i < c.texts.size() && c.texts.size() <= list.Size(); ++i)
                EXPECT_STREQ(list.At(list.Size() - c.texts.size() + i)->szText, c.texts[i].c_str());
        }
        JSTCleanLib();
    }
}
