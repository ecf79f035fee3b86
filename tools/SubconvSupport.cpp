#include "SubconvSupport.h"

#include "SubconvCommands.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd >= 0 && path != nullptr) *path = buf.data();
    return fd;
}

void WriteAll(int fd, const char* data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        len -= static_cast<size_t>(n);
    }
}

}  // namespace

bool InitStreams(Context& ctx, bool bVerbose)
{
    ctx.bVerbose = bVerbose;
    fflush(stdout);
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
    ctx.nSinkFd = bVerbose ? dup(STDERR_FILENO) : open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (ctx.nSinkFd < 0 || dup2(ctx.nSinkFd, STDOUT_FILENO) < 0) {
        fprintf(stderr, "subconv: cannot redirect the library's output\n");
        return false;
    }
    // Line buffering keeps the library's lines in order with the tool's own
    // messages on standard error under -v.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    return true;
}

void FinishStreams(Context& ctx)
{
    fflush(stdout);
    if (ctx.out != nullptr) fflush(ctx.out);
}

LibraryCapture::LibraryCapture(const Context& ctx) : m_ctx(ctx)
{
    std::string path;
    m_nFd = MakeScratch(&path);
    if (m_nFd < 0) return;  // nothing captured; the lines still go to the sink
    unlink(path.c_str());
    fflush(stdout);
    m_bActive = dup2(m_nFd, STDOUT_FILENO) >= 0;
}

LibraryCapture::~LibraryCapture()
{
    Take();
    if (m_nFd >= 0) close(m_nFd);
}

std::string LibraryCapture::Take()
{
    if (!m_bActive) return m_text;
    m_bActive = false;
    fflush(stdout);
    dup2(m_ctx.nSinkFd, STDOUT_FILENO);
    if (lseek(m_nFd, 0, SEEK_SET) == 0) {
        char buf[4096];
        for (;;) {
            ssize_t n = read(m_nFd, buf, sizeof(buf));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            m_text.append(buf, static_cast<size_t>(n));
        }
    }
    if (m_ctx.bVerbose) WriteAll(m_ctx.nSinkFd, m_text.data(), m_text.size());
    return m_text;
}

bool FindLogValue(const std::string& log, const std::string& prefix, std::string& value)
{
    size_t pos = 0;
    while (pos < log.size()) {
        size_t end = log.find('\n', pos);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(pos, end - pos);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.compare(0, prefix.size(), prefix) == 0) {
            value = line.substr(prefix.size());
            return true;
        }
        pos = end + 1;
    }
    return false;
}

int Fail(const std::string& what, const std::string& message)
{
    fflush(stdout);  // under -v the library's lines come first
    if (what.empty()) {
        fprintf(stderr, "subconv: %s\n", message.c_str());
    } else {
        fprintf(stderr, "subconv: %s: %s\n", what.c_str(), message.c_str());
    }
    return kExitError;
}

int UsageError(const char* command, const std::string& message)
{
    fflush(stdout);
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
            c = b; len = 1; min = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F; len = 2; min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F; len = 3; min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07; len = 4; min = 0x10000;
        } else {
            return false;
        }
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

std::string DefaultOutputPath(const std::string& src, const std::string& ext)
{
    const size_t slash = src.rfind('/');
    const size_t base = (slash == std::string::npos) ? 0 : slash + 1;
    const size_t dot = src.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot != std::string::npos && dot > base) return src.substr(0, dot) + ext;
    return src + ext;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsReadableFile(const std::string& path)
{
    // Without waiting: opening a named pipe for reading would block until
    // a writer comes. Only a regular file counts.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return regular;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa;
    struct stat sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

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

bool CopyFileTo(const std::string& path, FILE* out)
{
    FILE* in = fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), in)) > 0) fwrite(buf, 1, n, out);
    const bool ok = ferror(in) == 0;
    fclose(in);
    return ok;
}

std::string FormatMs(long lMs)
{
    const bool neg = lMs < 0;
    // Widen before negating: the most negative 32-bit time must not overflow.
    const long long t = neg ? -static_cast<long long>(lMs) : lMs;
    char buf[32];
    snprintf(buf, sizeof(buf), "%s%02lld:%02lld:%02lld,%03lld", neg ? "-" : "",
             t / 3600000, (t / 60000) % 60, (t / 1000) % 60, t % 1000);
    return buf;
}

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

}  // namespace subconv
