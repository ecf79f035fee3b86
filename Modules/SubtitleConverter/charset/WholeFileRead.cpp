#include "WholeFileRead.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "HelperThreads.h"

namespace {

// A smaller file is read and scanned in one go: threads would cost more
// than they save.
constexpr size_t kScanBesideFrom = 4u << 20;
// The file is read, and scanned, in pieces of this size.
constexpr size_t kPiece = 2u << 20;
// And in pieces of this size where the reading thread scans them itself:
// each one is scanned while it is still in the processor's own cache.
constexpr size_t kInTurnPiece = 256u << 10;

// The reading and the scan of its pieces, shared by the threads. A piece
// is scanned once the bytes just past its end are read (its end is moved
// past continuation bytes there), or the reading has ended.
class CPieceScan {
public:
    CPieceScan(const char* p, size_t nExpected) : m_p(p), m_pieces((nExpected + kPiece - 1) / kPiece) {}

    void Publish(size_t nAvail, bool bLast)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_nAvail = nAvail;
            m_bLast = bLast;
        }
        m_ready.notify_all();
    }

    // Scans pieces, each one taken by one thread, until none are left.
    void ScanPieces()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_nNext < m_pieces.size()) {
            const size_t k = m_nNext++;
            const size_t needed = (k + 1) * kPiece + 3;
            m_ready.wait(lock, [&] { return m_bLast || m_nAvail >= needed; });
            const size_t n = m_nAvail;
            lock.unlock();
            const size_t from = k == 0 ? 0 : CUtf8Scan::PieceBoundary(m_p, n, k * kPiece);
            const size_t to = CUtf8Scan::PieceBoundary(m_p, n, (k + 1) * kPiece);
            m_pieces[k] = CUtf8Scan::ScanPiece(m_p, std::min(from, to), to);
            lock.lock();
        }
    }

    // Once every piece is scanned: the scan of the text.
    CUtf8Scan Joined() const
    {
        CUtf8Scan scan;
        for (const CUtf8Scan::SPiece& piece : m_pieces) scan.Join(piece);
        return scan;
    }

private:
    const char* m_p;
    std::vector<CUtf8Scan::SPiece> m_pieces;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    size_t m_nAvail = 0;
    bool m_bLast = false;
    size_t m_nNext = 0;
};

// Reads into p until nExpected bytes or the end of f; *pnRead follows.
void ReadAll(FILE* f, char* p, size_t nExpected, size_t* pnRead, CPieceScan* pScan)
{
    while (*pnRead < nExpected) {
        const size_t want = std::min(nExpected - *pnRead, kPiece);
        const size_t got = fread(p + *pnRead, 1, want, f);
        *pnRead += got;
        if (got < want) break;
        if (pScan != nullptr) pScan->Publish(*pnRead, false);
    }
}

// With no processor for a helper the calling thread reads the file a piece
// at a time and scans each piece right after reading it, while its bytes
// are still in the cache. A piece ends three bytes short of what has been
// read, past continuation bytes: the boundary the whole text gives there.
size_t ReadAndScanInTurn(FILE* f, char* p, size_t nExpected, CUtf8Scan* pScan)
{
    CUtf8Scan scan;
    size_t nRead = 0, nScanned = 0;
    bool bBroken = false;  // a piece was not well-formed whole: the rest counts no more
    for (;;) {
        const size_t want = std::min(nExpected - nRead, kInTurnPiece);
        const size_t got = want == 0 ? 0 : fread(p + nRead, 1, want, f);
        nRead += got;
        const bool bLast = got < want || nRead == nExpected;
        const size_t to = bLast ? nRead : CUtf8Scan::PieceBoundary(p, nRead, nRead - std::min<size_t>(nRead, 3));
        if (!bBroken && to > nScanned) {
            const CUtf8Scan::SPiece piece = CUtf8Scan::ScanPiece(p, nScanned, to);
            scan.Join(piece);
            bBroken = piece.nValid < piece.nLength;
            nScanned = to;
        }
        if (bLast) break;
    }
    *pScan = scan;
    return nRead;
}

// Ends the reading for the scanning threads however the reading ends, so
// that they finish and can be joined.
struct CReadingEnded {
    CPieceScan& scan;
    const size_t& nRead;
    ~CReadingEnded() { scan.Publish(nRead, true); }
};

}  // namespace

namespace sc {

size_t ReadWholeFile(FILE* f, size_t nExpected, CLargeBuffer& buf, CUtf8Scan* pScan)
{
    char* p = buf.Allocate(nExpected + 1);
    size_t nRead = 0;
    if (nExpected < kScanBesideFrom) {
        ReadAll(f, p, nExpected, &nRead, nullptr);
        *pScan = CUtf8Scan();
        pScan->Scan(p, nRead);
        return nRead;
    }
    const size_t pieces = (nExpected + kPiece - 1) / kPiece;
    const size_t helpers = CHelperThreads::HelpersFor(pieces);
    if (helpers == 0) return ReadAndScanInTurn(f, p, nExpected, pScan);
    CPieceScan scan(p, nExpected);
    {
        CHelperThreads scanners;
        CReadingEnded ended{scan, nRead};
        // The reading thread scans only once it has read everything, so the
        // others scan meanwhile; if none starts, this one scans what is left
        // once it has read.
        scanners.Start(helpers, [&scan] { scan.ScanPieces(); });
        ReadAll(f, p, nExpected, &nRead, &scan);
        scan.Publish(nRead, true);
        // The reading thread scans too once it has nothing left to read.
        scan.ScanPieces();
    }
    *pScan = scan.Joined();
    return nRead;
}

}  // namespace sc
