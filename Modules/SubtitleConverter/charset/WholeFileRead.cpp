#include "WholeFileRead.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include "HelperThreads.h"

namespace {

// A smaller file is read and scanned by the calling thread: threads would cost more
// than they save.
constexpr size_t kScanBesideFrom = 4u << 20;
// The file is read, and scanned, in pieces of this size.
constexpr size_t kPiece = 2u << 20;
// And in pieces of this size where the reading thread scans them itself:
// each one is scanned while it is still in the processor's own cache.
constexpr size_t kInTurnPiece = 256u << 10;

// The pieces of a file read side by side, each thread reading the next
// piece no thread has taken with a read at its offset, so that the copies
// out of the kernel and the first touches of the buffer's pages are shared
// out too. A piece is scanned once it and the piece after it are read (its
// end is moved past continuation bytes there), by the thread that read the
// later of the two; the last once it is read.
class CPieceRead {
public:
    CPieceRead(int fd, char* p, size_t nExpected)
        : m_fd(fd), m_p(p), m_nExpected(nExpected), m_pieces((nExpected + kPiece - 1) / kPiece)
    {
    }

    // Reads and scans pieces until none are left to take.
    void Work()
    {
        for (size_t k = m_nNext++; k < m_pieces.size(); k = m_nNext++) {
            SPieceState& piece = m_pieces[k];
            piece.nRead = ReadPiece(k);
            std::vector<size_t> scannable;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                piece.bRead = true;
                if (k > 0 && m_pieces[k - 1].bRead) scannable.push_back(k - 1);
                if (k + 1 == m_pieces.size() || m_pieces[k + 1].bRead) scannable.push_back(k);
            }
            for (size_t j : scannable) Scan(j);
        }
    }

    // Once every thread is done: the bytes read (fewer than expected where
    // the file has shrunk since its length was taken), and their scan.
    size_t Read(CUtf8Scan* pScan) const
    {
        size_t n = 0;
        bool bShort = false;
        for (size_t k = 0; k < m_pieces.size() && !bShort; ++k) {
            n += m_pieces[k].nRead;
            bShort = m_pieces[k].nRead < Want(k);
        }
        *pScan = CUtf8Scan();
        if (bShort) {
            // The scans were made of pieces that are not all there.
            pScan->Scan(m_p, n);
            return n;
        }
        for (const SPieceState& piece : m_pieces) pScan->Join(piece.scan);
        return n;
    }

private:
    struct SPieceState {
        size_t nRead = 0;
        bool bRead = false;  // under m_mutex
        CUtf8Scan::SPiece scan;
    };

    size_t Want(size_t k) const { return std::min(kPiece, m_nExpected - k * kPiece); }

    size_t ReadPiece(size_t k) const
    {
        const size_t want = Want(k);
        char* at = m_p + k * kPiece;
        size_t got = 0;
        while (got < want) {
            const ssize_t n = pread(m_fd, at + got, want - got, static_cast<off_t>(k * kPiece + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        return got;
    }

    // Piece k, read with the piece after it: its boundaries lie in the bytes
    // read. Pieces of a file that has shrunk are scanned again whole.
    void Scan(size_t k)
    {
        const size_t end = m_nExpected;
        const size_t from = k == 0 ? 0 : CUtf8Scan::PieceBoundary(m_p, end, k * kPiece);
        const size_t to = CUtf8Scan::PieceBoundary(m_p, end, (k + 1) * kPiece);
        m_pieces[k].scan = CUtf8Scan::ScanPiece(m_p, std::min(from, to), to);
    }

    const int m_fd;
    char* const m_p;
    const size_t m_nExpected;
    std::vector<SPieceState> m_pieces;
    std::atomic<size_t> m_nNext{0};
    std::mutex m_mutex;
};

// With no processor for a helper, or a file too small to share out, the
// calling thread reads the file a piece at a time and scans each piece right after reading it, while its bytes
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

}  // namespace

namespace sc {

size_t ReadWholeFile(FILE* f, size_t nExpected, CLargeBuffer& buf, CUtf8Scan* pScan)
{
    const size_t pieces = (nExpected + kPiece - 1) / kPiece;
    const size_t helpers = nExpected < kScanBesideFrom ? 0 : CHelperThreads::HelpersFor(pieces);
    char* p = buf.Allocate(nExpected + 1, helpers == 0);
    if (helpers == 0) return ReadAndScanInTurn(f, p, nExpected, pScan);
    CPieceRead reading(fileno(f), p, nExpected);
    {
        CHelperThreads readers;
        readers.Start(helpers, [&reading] { reading.Work(); });
        reading.Work();
    }
    return reading.Read(pScan);
}

}  // namespace sc
