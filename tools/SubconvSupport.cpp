/*
 * Keeps the library's output apart from the tool's and holds helpers for words, paths, files and
 * text. InitStreams saves the real standard output in ctx.out and points descriptor 1 at a pipe,
 * which a detached thread reads through CLibraryLog. Fail, UsageError and LatestLibraryLine first
 * wait until that thread has caught up, so messages follow the library's lines and a lookup sees
 * the newest ones. InitStreams has to run before the library writes anything that is to be caught,
 * and FinishStreams after the last output. Without a log, the sync only flushes stdout.
 */
#include "SubconvSupport.h"

#include "SubconvCommands.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace subconv {

namespace {

std::string ScratchTemplate()
{
    const char* dir = getenv("TMPDIR");
    std::string path = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
    return path + "/subconv-XXXXXX";
}

// mkstemp in the scratch directory; the path through `path` when asked for.
int MakeScratch(std::string* path)
{
    std::string name = ScratchTemplate();
    // mkstemp writes the real name over the six X's, so it needs a buffer it can change.
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd >= 0 && path != nullptr) *path = buf.data();
    return fd;
}

}  // namespace

namespace {

// The library's lines, read from the pipe that descriptor 1 leads to: passed
// on to standard error under -v (else dropped), and those the tool reports
// from kept. The reading thread and this state live until the process ends.
class CLibraryLog {
public:
    explicit CLibraryLog(int nReadFd, bool bVerbose) : m_nReadFd(nReadFd), m_bVerbose(bVerbose) {}

    void Start() { std::thread(&CLibraryLog::Read, this).detach(); }

    // Returns once every line the library wrote before the call is read.
    void Sync()
    {
        unsigned long long nMark;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // With the reader gone, nobody would answer the mark.
            if (m_bEnded) return;
            nMark = ++m_nMarksSent;
        }
        // Behind every line written so far: the pipe keeps the order.
        fflush(stdout);
        // Written without the lock: when the pipe is full this blocks until the reader drains it,
        // and the reader takes the same lock in Line.
        printf("%s%llu\n", kMark, nMark);
        fflush(stdout);
        std::unique_lock<std::mutex> lock(m_mutex);
        // A later mark also proves that the lines before this call were read, hence >= and not ==.
        m_read.wait(lock, [&] { return m_bEnded || m_nMarksSeen >= nMark; });
    }

    // The rest of the latest kept line that begins with head; false for none.
    bool Latest(const std::string& head, std::string& rest)
    {
        // Called before taking the lock, which Sync takes itself and which one thread cannot take
        // twice.
        Sync();
        std::lock_guard<std::mutex> lock(m_mutex);
        // Newest first. Lines are never removed from m_kept, so one from an earlier file can still
        // match.
        for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it) {
            if (it->compare(0, head.size(), head) == 0) {
                rest = it->substr(head.size());
                return true;
            }
        }
        return false;
    }

private:
    // A line no library line begins with.
    static constexpr const char* kMark = "\x01subconv-mark ";

    void Read()
    {
        // A read may end inside a line, so the tail waits here: "ab\ncd" and then "e\n" give the
        // lines "ab" and "cde".
        std::string pending;
        char buf[8192];
        for (;;) {
            const ssize_t n = read(m_nReadFd, buf, sizeof(buf));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            pending.append(buf, static_cast<size_t>(n));
            size_t from = 0;
            for (size_t end; (end = pending.find('\n', from)) != std::string::npos; from = end + 1)
                Line(pending.substr(from, end - from));
            pending.erase(0, from);
        }
        if (!pending.empty()) Line(pending);
        std::lock_guard<std::mutex> lock(m_mutex);
        // Frees a waiting Sync, whose mark would now never arrive.
        m_bEnded = true;
        m_read.notify_all();
    }

    void Line(std::string line)
    {
        const size_t nMark = strlen(kMark);
        // A mark counts only at the start of a line and is neither passed on nor kept.
        if (line.compare(0, nMark, kMark) == 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_nMarksSeen = strtoull(line.c_str() + nMark, nullptr, 10);
            m_read.notify_all();
            return;
        }
        if (m_bVerbose) {
            fprintf(stderr, "%s\n", line.c_str());
            fflush(stderr);
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The lines that say why an output or FFmpeg failed.
        for (const char* pszKept : {"CJSubTitle::MakeSubtitle:", "CSingleFFMpegDemuxer::OpenDemuxer:"}) {
            if (line.compare(0, strlen(pszKept), pszKept) == 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_kept.push_back(line);
                break;
            }
        }
    }

    const int m_nReadFd;
    const bool m_bVerbose;
    // Guards the counters, m_bEnded and m_kept, which the reading thread and the callers share.
    std::mutex m_mutex;
    std::condition_variable m_read;
    unsigned long long m_nMarksSent = 0;
    unsigned long long m_nMarksSeen = 0;
    bool m_bEnded = false;
    std::vector<std::string> m_kept;
};

CLibraryLog* g_pLog = nullptr;

constexpr size_t kQuietLogBuffer = 64 * 1024;

}  // namespace

bool InitStreams(Context& ctx, bool bVerbose)
{
    ctx.bVerbose = bVerbose;
    // Text already buffered still belongs to the real standard output.
    fflush(stdout);
    // The copy must be taken before dup2 below replaces descriptor 1, or the real output would be
    // lost.
    int outFd = dup(STDOUT_FILENO);
    if (outFd < 0) {
        fprintf(stderr, "subconv: standard output is not open\n");
        return false;
    }
    ctx.out = fdopen(outFd, "w");
    if (ctx.out == nullptr) {
        close(outFd);
        fprintf(stderr, "subconv: cannot use standard output\n");
        return false;
    }
    int fds[2];
    // Once dup2 succeeds, printf and the library write to the pipe, and the tool's results have to
    // go to ctx.out.
    if (pipe2(fds, O_CLOEXEC) != 0 || dup2(fds[1], STDOUT_FILENO) < 0) {
        fprintf(stderr, "subconv: cannot redirect the library's output\n");
        return false;
    }
    // Descriptor 1 is now the pipe's write end; a spare one would keep the reader from seeing the
    // end.
    close(fds[1]);
    ctx.nSinkFd = fds[0];
    // Under -v, line buffering hands each of the library's lines to the
    // reader as it is written, so that they stay in order with the tool's
    // own messages on standard error. Otherwise the lines are only looked
    // at after a sync, which flushes them: a line at a time would wake the
    // reader for each of the thousands a long file can give (an ASS
    // script's comments).
    if (bVerbose)
        setvbuf(stdout, nullptr, _IOLBF, 0);
    else
        setvbuf(stdout, nullptr, _IOFBF, kQuietLogBuffer);
    // Never freed: the reading thread runs until the process ends.
    g_pLog = new CLibraryLog(fds[0], bVerbose);
    g_pLog->Start();
    return true;
}

void FinishStreams(Context& ctx)
{
    SyncLibraryLines();
    if (ctx.out != nullptr) fflush(ctx.out);
}

void SyncLibraryLines()
{
    if (g_pLog != nullptr) {
        g_pLog->Sync();
    } else {
        fflush(stdout);
    }
}

bool LatestLibraryLine(const std::string& head, std::string& rest)
{
    return g_pLog != nullptr && g_pLog->Latest(head, rest);
}

// Sorts the words into options and operands, which may be mixed. Options are stored under their
// name in the table, so -c and --charset stay separate keys, and a repeated option keeps its last
// value. A flag that takes no value is stored with an empty one. operands is added to, not
// cleared.
bool ParseWords(const char* command, const std::vector<std::string>& args, const std::vector<OptionSpec>& known,
                std::map<std::string, std::string>& options, std::vector<std::string>& operands)
{
    bool bOptionsDone = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" is too short for an option and becomes an operand, which is how standard
        // input is named.
        if (bOptionsDone || a.size() < 2 || a[0] != '-') {
            operands.push_back(a);
            continue;
        }
        if (a == "--") {
            bOptionsDone = true;
            continue;
        }
        const OptionSpec* found = nullptr;
        std::string value;
        bool bInline = false;
        for (const OptionSpec& option : known) {
            const std::string name = option.name;
            const bool bLong = name.compare(0, 2, "--") == 0;
            if (a == name) {
                found = &option;
            } else if (option.valueName != nullptr && bLong && a.compare(0, name.size() + 1, name + "=") == 0) {
                found = &option;
                // In "--fps=25" the name and '=' take 6 characters, leaving "25"; the short form
                // below has no '=', so "-cUTF-8" leaves "UTF-8".
                value = a.substr(name.size() + 1);
                bInline = true;
            } else if (option.valueName != nullptr && !bLong && a.compare(0, name.size(), name) == 0) {
                found = &option;
                value = a.substr(name.size());
                bInline = true;
            }
            if (found != nullptr) break;
        }
        if (found == nullptr) {
            UsageError(command, "unknown option " + a);
            return false;
        }
        if (found->valueName != nullptr && !bInline) {
            if (i + 1 >= args.size()) {
                UsageError(command, std::string(found->name) + " needs " + found->valueName);
                return false;
            }
            // The next word is the value even when it begins with '-', so "--shift -2.25" works.
            value = args[++i];
        }
        options[found->name] = value;
    }
    return true;
}

int Fail(const std::string& what, const std::string& message)
{
    SyncLibraryLines();  // under -v the library's lines come first
    if (what.empty()) {
        fprintf(stderr, "subconv: %s\n", message.c_str());
    } else {
        fprintf(stderr, "subconv: %s: %s\n", what.c_str(), message.c_str());
    }
    return kExitError;
}

int UsageError(const char* command, const std::string& message)
{
    SyncLibraryLines();
    fprintf(stderr, "subconv: %s\n", message.c_str());
    if (command != nullptr) {
        fprintf(stderr, "Try 'subconv help %s'.\n", command);
    } else {
        fprintf(stderr, "Try 'subconv help'.\n");
    }
    return kExitUsage;
}

std::string ResultText(int nCode)
{
    switch (nCode) {
    case -1: return "not a subtitle file (unknown type)";
    case -2: return "cannot open file";
    case -3: return "file is empty";
    case -5: return "no free slot";
    case -6: return "no such slot";
    case -7: return "no [Events] section";
    case -8: return "unsupported type";
    case -14: return "character set conversion failed";
    case -15: return "no cue";
    default: return "error " + std::to_string(nCode);
    }
}

std::string ErrnoText(int nErrno)
{
    char buf[256];
    // The GNU form: the text may be a constant rather than buf.
    return strerror_r(nErrno, buf, sizeof(buf));
}

// Strict decoding, one wchar_t for each code point, which needs a 32-bit wchar_t as on Linux. C3
// A9 gives 3, then (3 << 6) | 0x29 = 0xE9. On false, wide holds what was decoded before the bad
// sequence.
bool Utf8ToWide(const std::string& utf8, std::wstring& wide)
{
    wide.clear();
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t b = static_cast<uint8_t>(utf8[i]);
        uint32_t c;
        size_t len;
        uint32_t min;
        if (b < 0x80) {
            c = b;
            len = 1;
            min = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            len = 2;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            len = 3;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            len = 4;
            min = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before the loop reads past it.
        if (n - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            const uint8_t t = static_cast<uint8_t>(utf8[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF have no
        // wide form the library could turn back into the same bytes.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        wide.push_back(static_cast<wchar_t>(c));
        i += len;
    }
    return true;
}

bool WidePath(const std::string& path, std::wstring& wide)
{
    if (Utf8ToWide(path, wide)) return true;
    Fail(path, "path is not valid UTF-8");
    return false;
}

// ext brings its own dot: "film.en.ass" with ".srt" gives "film.en.srt". A dot in a directory name
// does not count, so "a.b/film" becomes "a.b/film.srt".
std::string DefaultOutputPath(const std::string& src, const std::string& ext)
{
    const size_t slash = src.rfind('/');
    const size_t base = (slash == std::string::npos) ? 0 : slash + 1;
    const size_t dot = src.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot != std::string::npos && dot > base) return src.substr(0, dot) + ext;
    return src + ext;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    // The size test comes first, because the unsigned subtraction would wrap for a longer tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string ReadProblem(const std::string& path)
{
    // Without waiting: opening a named pipe for reading would block until
    // a writer comes. Only a regular file counts.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ErrnoText(errno);
    struct stat st;
    std::string problem;
    if (fstat(fd, &st) != 0) {
        problem = ErrnoText(errno);
    } else if (S_ISDIR(st.st_mode)) {
        problem = ErrnoText(EISDIR);
    } else if (S_ISFIFO(st.st_mode)) {
        problem = "not a regular file (a named pipe)";
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        problem = "not a regular file (a device)";
    } else if (!S_ISREG(st.st_mode)) {
        problem = "not a regular file";
    }
    close(fd);
    return problem;
}

// Compares device and inode after following links, so hard and symbolic links to one file match;
// false when either file is missing.
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa;
    struct stat sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Builds a key that is equal for different spellings of one output, even before the file exists.
// Links are followed by hand, then realpath resolves the directory alone, since it would fail on a
// missing file. "./out.srt" and "out.srt" both give the current directory plus "/out.srt".
std::string OutputIdentity(const std::string& path)
{
    std::string named = path;
    // As many links as an open follows.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(named.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char link[4096];
        const ssize_t n = readlink(named.c_str(), link, sizeof(link));
        // readlink adds no terminating zero; a full buffer may mean a cut-off target, so it is not
        // used.
        if (n <= 0 || static_cast<size_t>(n) >= sizeof(link)) break;
        const std::string to(link, static_cast<size_t>(n));
        const size_t slash = named.rfind('/');
        // A relative target counts from the directory of the link: "a/x" linking to "b/y" becomes
        // "a/b/y".
        named = to[0] == '/' || slash == std::string::npos ? to : named.substr(0, slash + 1) + to;
    }
    const size_t slash = named.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : named.substr(0, slash);
    const std::string name = slash == std::string::npos ? named : named.substr(slash + 1);
    char* real = realpath(dir.c_str(), nullptr);
    // Resolved keys begin with '/', so this one cannot equal any of them.
    if (real == nullptr) return "?" + path;
    std::string resolved = real;
    free(real);
    if (resolved.back() != '/') resolved += '/';
    return resolved + name;
}

// Creates the file at once, empty, so that the name is taken; users open it again by its path. An
// empty m_path means failure.
TempFile::TempFile()
{
    int fd = MakeScratch(&m_path);
    if (fd < 0) {
        m_path.clear();
        return;
    }
    close(fd);
}

TempFile::~TempFile()
{
    if (!m_path.empty()) unlink(m_path.c_str());
}

std::string ReadHead(const std::string& path, size_t nMax)
{
    // Checked first, because fopen would wait for a writer on a named pipe. An unreadable file and
    // an empty one give the same empty result.
    if (!ReadProblem(path).empty()) return std::string();
    FILE* in = fopen(path.c_str(), "rb");
    if (in == nullptr) return std::string();
    std::string head(nMax, '\0');
    head.resize(fread(&head[0], 1, nMax, in));
    fclose(in);
    return head;
}

bool CopyFileTo(const std::string& path, FILE* out, char* pchLast)
{
    FILE* in = fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), in)) > 0) {
        fwrite(buf, 1, n, out);
        if (pchLast != nullptr) *pchLast = buf[n - 1];
    }
    // Covers reading only; a failed write stays in out's error flag. An empty file leaves *pchLast
    // untouched.
    const bool ok = ferror(in) == 0;
    fclose(in);
    return ok;
}

bool IsTerminal(FILE* f) { return f != nullptr && isatty(fileno(f)) == 1; }

StatusLine::StatusLine() : m_bEnabled(IsTerminal(stderr)) {}

StatusLine::~StatusLine() { Clear(); }

// The caller holds m_mutex, here and in DrawLocked.
void StatusLine::EraseLocked()
{
    if (!m_bDrawn) return;
    // Back to the start of the line and blank to its end.
    fputs("\r\033[K", stderr);
    fflush(stderr);
    m_bDrawn = false;
}

void StatusLine::DrawLocked()
{
    if (!m_bEnabled || m_text.empty()) return;
    fputs(m_text.c_str(), stderr);
    fflush(stderr);
    m_bDrawn = true;
}

void StatusLine::Show(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The old text goes first, or a shorter new one would leave its end on the screen. An empty
    // text just removes the line.
    EraseLocked();
    m_text = text;
    DrawLocked();
}

void StatusLine::Message(const std::string& line)
{
    Around([&line] {
        fprintf(stderr, "%s\n", line.c_str());
        fflush(stderr);
    });
}

void StatusLine::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EraseLocked();
    m_text.clear();
}

// Counts from an arbitrary point and does not jump when the clock is set, so only the difference
// of two calls means something.
double NowSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// 3725042 gives 1 hour, 62 % 60 = 2 minutes, 3725 % 60 = 5 seconds and 42 ms: "01:02:05,042".
// Hours may take more than two digits.
std::string FormatMs(long lMs)
{
    const bool neg = lMs < 0;
    // Widen before negating: the most negative 32-bit time must not overflow.
    const long long t = neg ? -static_cast<long long>(lMs) : lMs;
    char buf[32];
    snprintf(buf, sizeof(buf), "%s%02lld:%02lld:%02lld,%03lld", neg ? "-" : "", t / 3600000, (t / 60000) % 60,
             (t / 1000) % 60, t % 1000);
    return buf;
}

// Turns \N, the line break of ASS, and each whole run of '\r' and '\n' into " | ", so "a\r\nb"
// gives one separator. pszText must not be null.
std::string OneLine(const char* pszText)
{
    std::string out;
    for (const char* p = pszText; *p != '\0';) {
        if (p[0] == '\\' && p[1] == 'N') {
            out += " | ";
            p += 2;
        } else if (*p == '\r' || *p == '\n') {
            out += " | ";
            while (*p == '\r' || *p == '\n') ++p;
        } else {
            out += *p++;
        }
    }
    return out;
}

// Returns text with its quotes around it. Bytes from 0x20 up, other than the quote and the
// backslash, pass as they are, so UTF-8 stays UTF-8.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, the bytes of UTF-8 sequences are negative and would fall under the
        // < 0x20 test.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20) {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace subconv
