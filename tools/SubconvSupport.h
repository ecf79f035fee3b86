// Pieces shared by the subconv commands: the tool's own output kept apart
// from the library's diagnostic lines, the words of a command, messages, the
// status line, paths.
#ifndef SUBCONV_SUPPORT_H
#define SUBCONV_SUPPORT_H

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace subconv {

// The library writes its diagnostic lines to file descriptor 1. The tool
// keeps the real standard output in `out` and points descriptor 1 at a pipe
// for the whole run, which a thread of the tool reads: it drops the lines,
// or writes them to standard error with -v, and keeps those that say why an
// output or FFmpeg failed, for the tool's messages. The redirection is
// process-wide, so conversions on several threads stay quiet too, and
// nothing of the tool's own goes through descriptor 1.
struct Context {
    FILE* out = nullptr;
    bool bVerbose = false;
    int nSinkFd = -1;  // the pipe's reading end
};

// Sets up ctx as described above. Returns false (with a message on standard
// error) if the descriptors cannot be arranged.
bool InitStreams(Context& ctx, bool bVerbose);
// Flushes both streams; the library's pending lines are read.
void FinishStreams(Context& ctx);
// Returns once every line the library wrote before the call has been read
// (and, with -v, written to standard error).
void SyncLibraryLines();
// The rest of the latest line of the library that begins with head and was
// written before the call (the lines of CJSubTitle::MakeSubtitle and of
// CSingleFFMpegDemuxer::OpenDemuxer are kept); false when there is none.
bool LatestLibraryLine(const std::string& head, std::string& rest);

// What a command takes besides its operands.
struct OptionSpec {
    const char* name;       // "--at", "-j"
    const char* valueName;  // "a time in ms"; null for an option without a value
};

// The words of a command split into options (the last value given wins; an
// option without a value maps to "") and operands. "--" ends the options;
// "-" is an operand. Long options take "--name V" or "--name=V", short ones
// "-j V" or "-jV". On a usage error the message is printed and false returned.
bool ParseWords(const char* command, const std::vector<std::string>& args, const std::vector<OptionSpec>& known,
                std::map<std::string, std::string>& options, std::vector<std::string>& operands);

// "subconv: WHAT: MESSAGE" on standard error; returns kExitError.
int Fail(const std::string& what, const std::string& message);
// "subconv: MESSAGE" and a hint to the command's help; returns kExitUsage.
int UsageError(const char* command, const std::string& message);
// Text of a negative result code of the subtitle-file family.
std::string ResultText(int nCode);
// The system's text for an errno value; safe on any thread.
std::string ErrnoText(int nErrno);

// Decodes UTF-8 (the form of arguments on this system) into one code point
// per wchar_t, independent of the locale. False for malformed input.
bool Utf8ToWide(const std::string& utf8, std::wstring& wide);
// Utf8ToWide, or a message naming the argument and false.
bool WidePath(const std::string& path, std::wstring& wide);

// SRC with its extension replaced by ext (".vtt"), or ext appended if the
// last path component has none.
std::string DefaultOutputPath(const std::string& src, const std::string& ext);
// The last path component.
std::string BaseName(const std::string& path);
bool EndsWith(const std::string& text, const std::string& tail);
// Why the path cannot be read as a regular file ("No such file or
// directory", "Is a directory", "not a regular file (a named pipe)"), or
// empty when it can. Never waits on a named pipe.
std::string ReadProblem(const std::string& path);
// Whether both paths exist and name the same file.
bool SameFile(const std::string& a, const std::string& b);
// What an output path names on disk, the same text for every spelling of it
// ("a/x.vtt", "./a//x.vtt", "b/x.vtt" with b a link to a): the resolved
// directory and the name, after the symbolic links the path itself goes
// through (the library replaces the file a link names). A path whose
// directory cannot be resolved is given as it is, behind a mark that no
// resolved path has.
std::string OutputIdentity(const std::string& path);
// The first nMax bytes of a file (fewer if it is shorter; empty if it cannot
// be read).
std::string ReadHead(const std::string& path, size_t nMax);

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

// Copies the file's bytes to out; false if it cannot be read. The last byte
// copied goes to pchLast (unchanged for an empty file).
bool CopyFileTo(const std::string& path, FILE* out, char* pchLast = nullptr);
// Whether the stream writes to a terminal.
bool IsTerminal(FILE* f);

// One line of progress on standard error, rewritten in place; shown only
// when standard error is a terminal. Messages printed through it (from any
// thread) appear above the line.
class StatusLine {
public:
    StatusLine();
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    bool Enabled() const { return m_bEnabled; }
    void Show(const std::string& text);
    // A whole line on standard error, kept on the screen.
    void Message(const std::string& line);
    void Clear();
    // Runs fn with the line taken away, for other writes to the terminal.
    template <class Fn>
    void Around(Fn&& fn)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        EraseLocked();
        fn();
        DrawLocked();
    }

private:
    void EraseLocked();
    void DrawLocked();

    bool m_bEnabled;
    std::mutex m_mutex;
    std::string m_text;
    bool m_bDrawn = false;
};

// Seconds since some fixed point, for elapsed times.
double NowSeconds();

// "hh:mm:ss,mmm", with a leading '-' for negative times.
std::string FormatMs(long lMs);
// Cue text on one line: each "\N" mark and each run of line ends become " | ".
std::string OneLine(const char* pszText);
// The text as a JSON string, quotes included.
std::string JsonString(const std::string& text);

}  // namespace subconv

#endif
