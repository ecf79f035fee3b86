#include "FileHandles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sc {

namespace {

bool StandardDescriptorsOpen()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1) return false;
    return true;
}

// The descriptor moved to 3 or above (fd itself when it is there already);
// -1 with errno set when no such descriptor is free.
int MovedAboveStandard(int fd)
{
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    close(fd);
    errno = error;
    return moved;
}

}  // namespace

int OpenAboveStandard(const char* pszPath, int nFlags, mode_t mode)
{
    nFlags |= O_CLOEXEC;
    // The usual case: 0, 1 and 2 are open, so open() cannot hand out one of
    // them (unless another thread closes one meanwhile: the move below
    // still applies).
    if (StandardDescriptorsOpen()) return MovedAboveStandard(open(pszPath, nFlags, mode));
    // A host without standard output (a daemon) gets descriptor 1 for the
    // next file opened. While it is 1, a flush of the stdout buffer on
    // another thread (the library's own lines, or the host's) would write
    // into this file: the streams stay locked until the file has moved.
    flockfile(stdout);
    flockfile(stderr);
    const int fd = MovedAboveStandard(open(pszPath, nFlags, mode));
    const int error = errno;
    funlockfile(stderr);
    funlockfile(stdout);
    errno = error;
    return fd;
}

long CIconv::Open(const char* to, const char* from)
{
    Close();
    m_cd = iconv_open(to, from);
    return reinterpret_cast<long>(m_cd);
}

void CIconv::Close()
{
    if (IsOpen()) iconv_close(m_cd);
    m_cd = reinterpret_cast<iconv_t>(-1);
}

void CFile::Close()
{
    if (m_f != nullptr) fclose(m_f);
    m_f = nullptr;
}

FILE* OpenStreamAboveStandard(const char* pszPath, const char* pszMode)
{
    if (pszPath == nullptr || pszMode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // fopen's flags for the mode ("r", "w", "a", each with "+"; "x" is
    // O_EXCL), so that the open is OpenAboveStandard's.
    int nFlags = 0;
    switch (pszMode[0]) {
    case 'r': nFlags = O_RDONLY; break;
    case 'w': nFlags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': nFlags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
    }
    for (const char* p = pszMode + 1; *p != 0; ++p) {
        if (*p == '+') nFlags = (nFlags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
        if (*p == 'x') nFlags |= O_EXCL;
    }
    const int fd = OpenAboveStandard(pszPath, nFlags, 0666);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, pszMode);
    if (f == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return f;
}

FILE* OpenRegularFile(const char* pszPath)
{
    const int fd = OpenAboveStandard(pszPath, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "rb");
    if (f == nullptr) close(fd);
    return f;
}

}  // namespace sc
