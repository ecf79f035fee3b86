/*
 * Gives a source named "-" a path like any other source. Open copies standard input into a
 * TempFile and hands that to m_copy only when the whole copy succeeded, so Path and Name switch
 * over together; an ordinary operand is just remembered, not opened. StdinAtMostOnce is meant to
 * run before the first Open, since a second "-" would find the input already at its end.
 */
#include "SubconvSource.h"

#include "SubconvCommands.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace subconv {

namespace {

class ScopedFd {
public:
    explicit ScopedFd(int fd) : m_fd(fd) {}
    ~ScopedFd()
    {
        if (m_fd >= 0) close(m_fd);
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    int Get() const { return m_fd; }
    // Closes now, for the error a close can report (a full disk).
    bool Close()
    {
        const int fd = m_fd;
        // Given up before the close, so that the destructor cannot close the same number again,
        // even when close fails.
        m_fd = -1;
        return close(fd) == 0;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        // write may take fewer bytes than asked, so the loop goes on from where it stopped; zero
        // counts as failure, or the loop might never end.
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Standard input to its end into the file at path; "" or what went wrong.
std::string CopyStdinTo(const std::string& path)
{
    // No O_CREAT: TempFile has already made the file.
    ScopedFd out(open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (out.Get() < 0) return "cannot write scratch file " + path + ": " + ErrnoText(errno);
    char buf[65536];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return "cannot read: " + ErrnoText(errno);
        if (n == 0) break;
        if (!WriteAll(out.Get(), buf, static_cast<size_t>(n))) {
            return "cannot write scratch file " + path + ": " + ErrnoText(errno);
        }
    }
    if (!out.Close()) return "cannot write scratch file " + path + ": " + ErrnoText(errno);
    return std::string();
}

}  // namespace

bool SourceFile::Open(const std::string& operand)
{
    m_operand = operand;
    m_copy.reset();
    if (!IsStdin(operand)) return true;
    // Until the move below, a return drops copy, whose destructor removes the scratch file.
    auto copy = std::make_unique<TempFile>();
    if (!copy->Ok()) {
        Fail("", "cannot create a scratch file in $TMPDIR");
        return false;
    }
    const std::string problem = CopyStdinTo(copy->Path());
    if (!problem.empty()) {
        Fail("standard input", problem);
        return false;
    }
    m_copy = std::move(copy);
    return true;
}

bool StdinAtMostOnce(const char* command, const std::vector<std::string>& operands)
{
    if (std::count_if(operands.begin(), operands.end(), SourceFile::IsStdin) <= 1) return true;
    UsageError(command, "standard input (-) can be read only once");
    return false;
}

}  // namespace subconv
