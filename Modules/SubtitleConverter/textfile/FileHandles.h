// Owners of the file and iconv handles the text path uses, so that no early
// return leaks, and the one way a subtitle file is opened.
#ifndef FILEHANDLES_H
#define FILEHANDLES_H

#include <sys/types.h>

#include <cstdio>
#include <iconv.h>

// Internal helpers: not part of the library's interface.
namespace sc {

// An iconv converter; a failed open holds none and is never used or closed.
class CIconv {
public:
    CIconv() = default;
    ~CIconv() { Close(); }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;

    // Opens a converter from 'from' to 'to'; returns the raw handle value
    // (-1 when opening failed), which the callers log.
    long Open(const char* to, const char* from);
    void Close();
    bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_cd; }

private:
    iconv_t m_cd = reinterpret_cast<iconv_t>(-1);
};

// A stdio stream closed on scope exit.
class CFile {
public:
    explicit CFile(FILE* f = nullptr) : m_f(f) {}
    ~CFile() { Close(); }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    FILE* Get() const { return m_f; }
    void Close();

private:
    FILE* m_f;
};

// open() with O_CLOEXEC whose descriptor is never 0, 1 or 2: a host that
// has closed one of them (a daemon without standard output) would otherwise
// have its standard streams read or written into the library's files. The
// descriptor is moved to 3 or above (F_DUPFD_CLOEXEC); -1 with errno when
// the open or the move fails. Every descriptor the library opens itself
// comes from here.
int OpenAboveStandard(const char* pszPath, int nFlags, mode_t mode = 0);

// fopen(pszPath, pszMode) whose descriptor is never 0, 1 or 2, as for
// OpenAboveStandard; null, with errno, when it cannot be opened or moved.
FILE* OpenStreamAboveStandard(const char* pszPath, const char* pszMode);

// Opens a regular file for reading; null for anything else. A named pipe
// or a device would block the open or never end, and holds no subtitle
// file (which must have a length), so it is refused without waiting.
FILE* OpenRegularFile(const char* pszPath);

}  // namespace sc

#endif
