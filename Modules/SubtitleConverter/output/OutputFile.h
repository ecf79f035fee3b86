// The file a conversion writes. An existing regular file is replaced only by
// a complete new one: the text goes to a new file in the same directory,
// which is renamed over the destination once every byte of it is written.
// Outputs that are no regular file (a device, a named pipe, the descriptor
// behind /dev/stdout) are written directly. Every write, the flush and the
// close are checked.
#ifndef OUTPUTFILE_H
#define OUTPUTFILE_H

#include <signal.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

struct stat;

class COutputFile {
public:
    COutputFile() = default;
    // An output that was not committed is closed, and a new file removed.
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Opens the output for pszPath, refusing a path that names the file
    // pszSource (the same file by device and inode, through any link).
    bool Open(const char* pszPath, const char* pszSource);
    // Appends n bytes; false from the first failed write on.
    bool Write(const char* p, size_t n);
    bool Write(const char* psz);
    // Room for up to n bytes that the caller writes in place and then hands
    // over with Used, so that text can be formatted straight into the output
    // instead of into a copy first. Null from the first failed write on.
    char* Room(size_t n);
    // The first n bytes of the last Room are output.
    void Used(size_t n) { m_nBuffered += n; }
    // Flushes and closes the output and puts a new file in place; a file
    // that replaces an existing one is synced to the disk first.
    bool Commit();

    // Why the last operation failed: what was tried ("create", "write",
    // "replace") and the errno; "refuse" when the output is the source.
    const char* Failure() const { return m_pszFailure; }
    int Error() const { return m_nError; }

private:
    bool Fail(const char* pszWhat, int nError);
    bool OpenDirect(const char* pszPath);
    bool OpenReplacement(const std::string& target, const struct stat* pExisting);
    // Buffers the writes to fd, which the output owns from here on; bPipe
    // for a named pipe or a socket.
    bool Attach(int fd, bool bPipe);
    // SIGXFSZ (and SIGPIPE for a pipe) blocked on this thread while the
    // output is open, and the mask restored, with any such signal the
    // writes raised taken away first.
    void BlockSignals(bool bPipe);
    void UnblockSignals();
    void Discard();
    // Hands the buffered bytes to the file.
    bool Flush();
    // Counts n bytes handed to the file.
    void Written(size_t n);

    std::unique_ptr<char[]> m_buffer;
    size_t m_nBufferCap = 0;
    size_t m_nBuffered = 0;
    size_t m_nWritten = 0;    // bytes handed to the file
    size_t m_nWriteback = 0;  // of these, bytes already sent on to the disk
    FILE* m_pFile = nullptr;
    std::string m_target;      // the destination a new file is renamed to
    std::string m_temp;        // the new file, while it is being written
    bool m_bReplaces = false;  // the new file takes an existing file's place
    bool m_bMasked = false;    // m_blocked is blocked on this thread
    sigset_t m_blocked{};      // the signals this output blocked
    sigset_t m_oldMask{};
    const char* m_pszFailure = "";
    int m_nError = 0;
};

#endif
