// Helpers shared by the tests: scratch files, wide paths, captured output.
#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <string>
#include <vector>

namespace testsupport {

// A fresh scratch directory for the running test (under SC_TEST_TMP or /tmp).
std::string ScratchDir();
// Writes bytes to ScratchDir()/name and returns the full path.
std::string WriteFile(const std::string& name, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Every file under dir, in its subfolders too, in no set order.
std::vector<std::string> FilesUnder(const std::string& dir);
// UTF-8 path to the wide form the library takes (one code point per unit).
std::wstring Wide(const std::string& utf8);
// Path of a file of the shared corpus / of tests/fixtures.
std::string CorpusPath(const std::string& relative);
// Whether the shared corpus (real subtitle files with their MANIFEST.tsv)
// lies beside the checkout; a clone without it still runs every other test.
bool CorpusPresent();
std::string FixturePath(const std::string& relative);
// Path of a media fixture (tests/fixtures/media).
std::string MediaPath(const std::string& name);

// A SubRip (',') or WebVTT ('.') time stamp, written here on its own.
std::string Stamp(long ms, char sep);
// A live WebVTT cue as the converter appends it: "\n\nN\nstart --> end\ntext".
std::string LiveCue(int nNumber, long lStart, long lEnd, const std::string& text);
// The live converter's two log lines, typed out: a test that compares them
// notices any change of their text.
extern const char kEndLine[];
std::string OverLine(int nSupported);

// Captures what the library writes to standard output during its life.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    // Stops capturing (once) and returns everything written.
    std::string Take();

private:
    bool m_bActive;
    std::string m_text;
};

}  // namespace testsupport

// Skips the running test, saying where the corpus was looked for, when it
// is absent.
#define SKIP_WITHOUT_CORPUS()                                                                                     \
    do {                                                                                                          \
        if (!testsupport::CorpusPresent())                                                                        \
            GTEST_SKIP() << "no subtitle corpus at " << testsupport::CorpusPath("")                               \
                         << " (the shared corpus beside the checkout): nothing to read";                          \
    } while (0)

#endif
