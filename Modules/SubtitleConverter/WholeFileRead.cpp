#include "WholeFileRead.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// A smaller file is read and scanned in one go: a thread would cost more
// than it saves.
constexpr size_t kScanBesideFrom = 4u << 20;
// The reading hands the scan its bytes in pieces of this size.
constexpr size_t kReadPiece = 2u << 20;

// The bytes read so far, shared between the reading and the scan.
class CProgress {
public:
    void Publish(size_t nAvail, bool bLast)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_nAvail = nAvail;
            m_bLast = bLast;
        }
        m_ready.notify_one();
    }
    // Waits for more than nSeen bytes or for the end; the bytes there then.
    size_t WaitBeyond(size_t nSeen, bool& bLast)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [&] { return m_nAvail > nSeen || m_bLast; });
        bLast = m_bLast;
        return m_nAvail;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    size_t m_nAvail = 0;
    bool m_bLast = false;
};

// Reads into p until nExpected bytes or the end of f; *pnRead follows.
void ReadAll(FILE* f, char* p, size_t nExpected, size_t* pnRead, CProgress* pProgress)
{
    while (*pnRead < nExpected) {
        const size_t want = nExpected - *pnRead < kReadPiece ? nExpected - *pnRead : kReadPiece;
        const size_t got = fread(p + *pnRead, 1, want, f);
        *pnRead += got;
        if (got < want) break;
        if (pProgress != nullptr) pProgress->Publish(*pnRead, false);
    }
}

// Ends the scan with the bytes read, however the reading ends.
struct CScanEnd {
    CProgress& progress;
    std::thread& scanner;
    const size_t& nRead;
    ~CScanEnd()
    {
        progress.Publish(nRead, true);
        scanner.join();
    }
};

}  // namespace

namespace sc {

size_t ReadWholeFile(FILE* f, size_t nExpected, CLargeBuffer& buf, CUtf8Scan* pScan)
{
    char* p = buf.Allocate(nExpected + 1);
    *pScan = CUtf8Scan();
    if (nExpected >= kScanBesideFrom) {
        CProgress progress;
        std::thread scanner;
        try {
            scanner = std::thread([&progress, p, pScan] {
                bool bLast = false;
                for (size_t nSeen = 0; !bLast;) {
                    nSeen = progress.WaitBeyond(nSeen, bLast);
                    pScan->Advance(p, nSeen, bLast);
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: the scan follows the reading instead.
        }
        if (scanner.joinable()) {
            size_t nRead = 0;
            {
                CScanEnd end{progress, scanner, nRead};
                ReadAll(f, p, nExpected, &nRead, &progress);
            }
            return nRead;
        }
    }
    size_t nRead = 0;
    ReadAll(f, p, nExpected, &nRead, nullptr);
    pScan->Advance(p, nRead, true);
    return nRead;
}

}  // namespace sc
