// Pieces shared by the subconv commands: the tool's own output kept apart
// from the library's diagnostic lines, messages for result codes, paths.
#ifndef SUBCONV_SUPPORT_H
#define SUBCONV_SUPPORT_H

#include <cstdio>
#include <string>
#include <vector>

namespace subconv {

// The library writes its diagnostic lines to file descriptor 1. The tool
// keeps the real standard output in `out` and points descriptor 1 at the
// sink: /dev/null, or standard error with -v.
struct Context {
    FILE* out = nullptr;
    bool bVerbose = false;
    int nSinkFd = -1;
};

// Sets up ctx as described above. Returns false (with a message on standard
// error) if the descriptors cannot be arranged.
bool InitStreams(Context& ctx, bool bVerbose);
// Flushes both streams; the library's pending lines go to the sink.
void FinishStreams(Context& ctx);

// While alive, the library's standard output goes into a scratch file instead
// of the sink, so that a command can read what the library logged. With -v the
// captured text is passed on to standard error as well.
class LibraryCapture {
public:
    explicit LibraryCapture(const Context& ctx);
    ~LibraryCapture();
    LibraryCapture(const LibraryCapture&) = delete;
    LibraryCapture& operator=(const LibraryCapture&) = delete;

    // Ends the capture (once) and returns what was written.
    std::string Take();

private:
    const Context& m_ctx;
    int m_nFd = -1;
    bool m_bActive = false;
    std::string m_text;
};

// The value after `prefix` on the first line of `log` that starts with it
// (carriage return and line feed stripped); false if no line does.
bool FindLogValue(const std::string& log, const std::string& prefix, std::string& value);

// "subconv: WHAT: MESSAGE" on standard error; returns kExitError.
int Fail(const std::string& what, const std::string& message);
// "subconv: MESSAGE" and a hint to the command's help; returns kExitUsage.
int UsageError(const char* command, const std::string& message);
// Text of a negative result code of the subtitle-file family.
std::string ResultText(int nCode);

// Decodes UTF-8 (the form of arguments on this system) into one code point
// per wchar_t, independent of the locale. False for malformed input.
bool Utf8ToWide(const std::string& utf8, std::wstring& wide);
// Utf8ToWide, or a message naming the argument and false.
bool WidePath(const std::string& path, std::wstring& wide);

// SRC with its extension replaced by ext (".vtt"), or ext appended if the
// last path component has none.
std::string DefaultOutputPath(const std::string& src, const std::string& ext);
bool EndsWith(const std::string& text, const std::string& tail);
bool IsReadableFile(const std::string& path);
// Whether both paths exist and name the same file.
bool SameFile(const std::string& a, const std::string& b);

// An empty scratch file in $TMPDIR (or /tmp), removed when the object dies.
class TempFile {
public:
    TempFile();
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool Ok() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Copies the file's bytes to out; false if it cannot be read.
bool CopyFileTo(const std::string& path, FILE* out);

// "hh:mm:ss,mmm", with a leading '-' for negative times.
std::string FormatMs(long lMs);
// Cue text on one line: each "\N" mark and each run of line ends become " | ".
std::string OneLine(const char* pszText);

}  // namespace subconv

#endif
