#include "FileHandles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sc {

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

FILE* OpenRegularFile(const char* pszPath)
{
    const int fd = open(pszPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
