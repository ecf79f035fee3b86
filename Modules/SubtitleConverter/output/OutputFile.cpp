#include "OutputFile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "FileHandles.h"

namespace {

// Output is gathered into one large buffer and handed to the file in
// pieces of this size: a conversion writes a few short pieces per cue.
constexpr size_t kOutputBuffer = 1 << 20;
// Bytes written between two requests to send them to the disk.
constexpr size_t kWritebackStep = 8 << 20;
// Symbolic links an open follows before it gives up with ELOOP.
constexpr int kMaxLinks = 40;
constexpr int kNameTries = 100;

std::string DirName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows the symbolic links of path as an open would, so that a new file
// replaces the file a link names and not the link. False for a link that
// procfs keeps for an open descriptor (/dev/stdout leads to one): that
// path stands for the descriptor, whose file is written where it is.
bool FollowLinks(std::string& path)
{
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        const std::string dir = DirName(path);
        struct statfs fs;
        if (statfs(dir.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC) return false;
        char link[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), link, sizeof(link));
        // An unreadable link is left to the open, which reports it.
        if (n <= 0 || static_cast<size_t>(n) >= sizeof(link)) return true;
        const std::string to(link, static_cast<size_t>(n));
        path = to[0] == '/' ? to : dir + "/" + to;
    }
    return true;
}

// A name for the new file beside the destination, hidden and unique to this
// process and call; the open's O_EXCL settles a clash with anyone else.
std::string NewFileName(const std::string& target, int nTry)
{
    static std::atomic<unsigned> s_counter{0};
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    std::string base = BaseName(target);
    // The suffix must not push the name past the longest a directory takes.
    if (base.size() > NAME_MAX - 40) base = "subtitle";
    char suffix[64];
    snprintf(suffix, sizeof(suffix), ".%ld.%u.%lx.%d.tmp", static_cast<long>(getpid()), s_counter++,
             static_cast<unsigned long>(now.tv_nsec), nTry);
    return DirName(target) + "/." + base + suffix;
}

}  // namespace

COutputFile::~COutputFile() { Discard(); }

bool COutputFile::Fail(const char* pszWhat, int nError)
{
    m_pszFailure = pszWhat;
    m_nError = nError;
    return false;
}

bool COutputFile::Open(const char* pszPath, const char* pszSource)
{
    Discard();
    m_pszFailure = "";
    m_nError = 0;
    const std::string path = pszPath != nullptr ? pszPath : "";
    struct stat dst;
    struct stat src;
    if (stat(path.c_str(), &dst) == 0 && pszSource != nullptr && stat(pszSource, &src) == 0 &&
        dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
        return Fail("refuse", 0);

    std::string target = path;
    if (path.empty() || path.back() == '/' || !FollowLinks(target)) return OpenDirect(path.c_str());
    struct stat st;
    if (lstat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return OpenDirect(path.c_str());
        // The destination is replaced, not written: it must still be a file
        // this process may write, as it would be for an open.
        if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return Fail("create", errno);
        return OpenReplacement(target, &st);
    }
    if (errno != ENOENT) return Fail("create", errno);
    return OpenReplacement(target, nullptr);
}

bool COutputFile::OpenDirect(const char* pszPath)
{
    // Without waiting: a named pipe that nobody reads fails at once (ENXIO)
    // instead of blocking the host until a reader comes.
    const int fd = sc::OpenAboveStandard(pszPath, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0666);
    if (fd < 0) return Fail("create", errno);
    struct stat st;
    // A reader that goes away must end in a failed write, not in a SIGPIPE
    // that ends the host.
    const bool bPipe = fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return Attach(fd, bPipe);
}

bool COutputFile::OpenReplacement(const std::string& target, const struct stat* pExisting)
{
    int fd = -1;
    std::string temp;
    for (int n = 0; n < kNameTries && fd < 0; ++n) {
        temp = NewFileName(target, n);
        // 0666 as for any new file: the umask gives a new output its mode.
        fd = sc::OpenAboveStandard(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return Fail("create", errno);
    m_temp = temp;
    m_target = target;
    m_bReplaces = pExisting != nullptr;
    if (pExisting != nullptr) {
        // The file that takes the destination's place keeps its owner (where
        // this process may give it) and its permissions.
        if (pExisting->st_uid != geteuid() || pExisting->st_gid != getegid())
            (void)!fchown(fd, pExisting->st_uid, pExisting->st_gid);
        if (fchmod(fd, pExisting->st_mode & 0777) != 0) {
            const int error = errno;
            close(fd);
            Discard();
            return Fail("create", error);
        }
    }
    return Attach(fd, false);
}

void COutputFile::BlockSignals(bool bPipe)
{
    // A write past the process's file-size limit (ulimit -f) must fail with
    // EFBIG, not raise a SIGXFSZ that ends the host; a write to a pipe whose
    // reader went away likewise with EPIPE, not SIGPIPE. Each stays blocked
    // on this thread while the output is open. A signal already pending was
    // blocked by the host before: it is left alone, neither blocked again
    // nor taken away at the end.
    sigset_t pending;
    sigpending(&pending);
    sigemptyset(&m_blocked);
    if (!sigismember(&pending, SIGXFSZ)) sigaddset(&m_blocked, SIGXFSZ);
    if (bPipe && !sigismember(&pending, SIGPIPE)) sigaddset(&m_blocked, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &m_blocked, &m_oldMask);
    m_bMasked = true;
}

void COutputFile::UnblockSignals()
{
    if (!m_bMasked) return;
    // A signal raised by a write while it was blocked is taken here, so
    // that it does not arrive once the mask is restored.
    const struct timespec zero = {0, 0};
    for (;;) {
        const int taken = sigtimedwait(&m_blocked, nullptr, &zero);
        if (taken < 0 && errno != EINTR) break;
    }
    pthread_sigmask(SIG_SETMASK, &m_oldMask, nullptr);
    m_bMasked = false;
}

bool COutputFile::Attach(int fd, bool bPipe)
{
    BlockSignals(bPipe);
    m_pFile = fdopen(fd, "wb");
    if (m_pFile == nullptr) {
        const int error = errno;
        close(fd);
        Discard();
        return Fail("create", error);
    }
    // The buffer below is the only one: the stream would copy every byte again.
    setvbuf(m_pFile, nullptr, _IONBF, 0);
    m_nWritten = 0;
    m_nWriteback = 0;
    if (!m_buffer) {
        m_buffer.reset(new char[kOutputBuffer]);
        m_nBufferCap = kOutputBuffer;
    }
    m_nBuffered = 0;
    return true;
}

bool COutputFile::Flush()
{
    if (m_nBuffered == 0) return true;
    const size_t n = m_nBuffered;
    m_nBuffered = 0;
    errno = 0;
    if (fwrite(m_buffer.get(), 1, n, m_pFile) != n) return Fail("write", errno != 0 ? errno : EIO);
    Written(n);
    return true;
}

void COutputFile::Written(size_t n)
{
    m_nWritten += n;
    // A file that is synced at the end has its pages sent to the disk while
    // the rest is converted, so that the sync waits for little. This is only
    // a hint: a file system that cannot take it loses nothing.
    if (m_bReplaces && m_nWritten - m_nWriteback >= kWritebackStep) {
        (void)sync_file_range(fileno(m_pFile), static_cast<off_t>(m_nWriteback),
                              static_cast<off_t>(m_nWritten - m_nWriteback), SYNC_FILE_RANGE_WRITE);
        m_nWriteback = m_nWritten;
    }
}

bool COutputFile::Write(const char* p, size_t n)
{
    if (m_pFile == nullptr || m_nError != 0) return false;
    if (n > m_nBufferCap - m_nBuffered) {
        if (!Flush()) return false;
        // A piece as large as the buffer goes to the file as it is.
        if (n >= m_nBufferCap) {
            errno = 0;
            if (fwrite(p, 1, n, m_pFile) != n) return Fail("write", errno != 0 ? errno : EIO);
            Written(n);
            return true;
        }
    }
    memcpy(m_buffer.get() + m_nBuffered, p, n);
    m_nBuffered += n;
    return true;
}

bool COutputFile::Write(const char* psz) { return Write(psz, strlen(psz)); }

char* COutputFile::Room(size_t n)
{
    if (m_pFile == nullptr || m_nError != 0) return nullptr;
    if (n > m_nBufferCap - m_nBuffered) {
        if (!Flush()) return nullptr;
        // Only a block of very many cues asks for more than the buffer: it
        // grows to hold it, as a copy of the block would have to.
        if (n > m_nBufferCap) {
            m_buffer.reset(new char[n]);
            m_nBufferCap = n;
        }
    }
    return m_buffer.get() + m_nBuffered;
}

bool COutputFile::Commit()
{
    if (m_pFile == nullptr || m_nError != 0) {
        Discard();
        return false;
    }
    bool ok = true;
    if (!Flush()) ok = false;
    errno = 0;
    if (ok && fflush(m_pFile) != 0) {
        ok = Fail("write", errno != 0 ? errno : EIO);
    } else if (ok && m_bReplaces && fsync(fileno(m_pFile)) != 0 && errno != EINVAL && errno != ENOTSUP) {
        // Only a file that takes an existing one's place is synced (it costs
        // about a second per gigabyte here): the old text must not be lost
        // for a new one that never reached the disk. A disk reports a failed
        // write back only here; a file system that has nothing to sync
        // answers EINVAL.
        ok = Fail("write", errno);
    }
    FILE* f = m_pFile;
    m_pFile = nullptr;
    errno = 0;
    if (fclose(f) != 0 && ok) ok = Fail("write", errno != 0 ? errno : EIO);
    if (ok && !m_temp.empty()) {
        if (rename(m_temp.c_str(), m_target.c_str()) != 0) {
            ok = Fail("replace", errno);
        } else {
            m_temp.clear();
        }
    }
    Discard();
    return ok;
}

void COutputFile::Discard()
{
    if (m_pFile != nullptr) fclose(m_pFile);
    m_pFile = nullptr;
    m_nBuffered = 0;
    if (!m_temp.empty()) unlink(m_temp.c_str());
    m_temp.clear();
    m_bReplaces = false;
    UnblockSignals();
}
