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
// UTF-8 path to the wide form the library takes (one code point per unit).
std::wstring Wide(const std::string& utf8);
// Path of a file of the shared corpus / of tests/fixtures.
std::string CorpusPath(const std::string& relative);
std::string FixturePath(const std::string& relative);
// Path of a media fixture (tests/fixtures/media).
std::string MediaPath(const std::string& name);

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

#endif
