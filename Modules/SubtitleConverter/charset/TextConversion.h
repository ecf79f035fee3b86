// Conversion of a whole subtitle text into the target character set.
#ifndef TEXTCONVERSION_H
#define TEXTCONVERSION_H

#include <cstddef>
#include <memory>

#include "FileHandles.h"

// Length of the longest prefix of p (n bytes) that is well-formed UTF-8 as
// the C library's converter reads it: no overlong forms, no surrogates, no
// forms longer than four bytes, no sequence cut at the end.
size_t ValidUtf8Prefix(const char* p, size_t n);
// The same, and sets *pbBeyondAscii when the prefix holds a character
// beyond ASCII (it is never cleared). It checks 128 bytes at a time with the
// processor's vector instructions where it has them (SSSE3 or AVX2, asked
// at run time), else steps over ASCII eight bytes at a time;
// ValidUtf8PrefixPlain is the same rule a character at a time, and the
// charset tests and the open-file fuzzer hold each scanner to it.
size_t ValidUtf8Prefix(const char* p, size_t n, bool* pbBeyondAscii);
size_t ValidUtf8PrefixPlain(const char* p, size_t n, bool* pbBeyondAscii);

// The scanners ValidUtf8Prefix chooses from (the last this processor runs),
// for the tests to hold each one to the plain twin. The vector ones check
// kUtf8ScanBlock bytes at a time and end with the word scan from where the
// first block that holds an error, or the last part block, begins.
enum class EUtf8Scanner { Words, Ssse3, Avx2 };
constexpr size_t kUtf8ScanBlock = 128;
bool Utf8ScannerRuns(EUtf8Scanner scanner);
// ValidUtf8Prefix with that scanner, which must run here. *pnBlocks (when
// given) receives how many bytes the blocks took before the word scan.
size_t ValidUtf8PrefixBy(EUtf8Scanner scanner, const char* p, size_t n, bool* pbBeyondAscii,
                         size_t* pnBlocks = nullptr);

// ValidUtf8Prefix of a text, with what the prefix holds, made of pieces
// that may be scanned apart (on threads of their own) and are joined in
// order: the answer is the one for the whole text at once.
class CUtf8Scan {
public:
    struct SPiece {
        size_t nLength = 0;
        size_t nValid = 0;
        bool bBeyondAscii = false;
        bool bNul = false;  // a NUL byte in the well-formed prefix
    };
    // Where a piece meant to begin at nominal, in the n bytes of p, begins:
    // past at most three continuation bytes, so that in well-formed text a
    // character never lies across two pieces.
    static size_t PieceBoundary(const char* p, size_t n, size_t nominal);
    // The piece [from, to) of p, both ends piece boundaries.
    static SPiece ScanPiece(const char* p, size_t from, size_t to);
    // Adds the next piece; the pieces after one that is not well-formed
    // whole count no more.
    void Join(const SPiece& piece);
    // The whole text as one piece.
    void Scan(const char* p, size_t n) { Join(ScanPiece(p, 0, n)); }

    // The length of the well-formed prefix of the pieces joined.
    size_t Valid() const { return m_nValid; }
    // A character beyond ASCII in the prefix.
    bool BeyondAscii() const { return m_bBeyondAscii; }
    // A NUL byte in the prefix: a text well-formed whole without one needs
    // no pass that drops them.
    bool Nul() const { return m_bNul; }

private:
    size_t m_nValid = 0;
    bool m_bBeyondAscii = false;
    bool m_bNul = false;
    bool m_bStopped = false;
};

// Converts the nLen bytes of pIn with conv (opened from pszFrom to pszTo)
// and returns the converted text, terminated; null when the text does not
// convert whole with nothing irreversible. The area starts at twice the
// length and grows while the text needs more; *pnAreaSize (when given)
// receives its final size and *pnOutLeft what it has left over, so the text
// is *pnAreaSize - *pnOutLeft bytes long. A text that is already in the
// target (UTF-8 or ASCII into UTF-8) is only checked and returned in place
// (pIn needs room for the terminator at pIn[nLen]); any other goes into a
// new area held by *pArea.
// An area that cannot be had throws std::bad_alloc, which the open reports
// as a lack of memory, not as a conversion error. pScan, when given, is the
// UTF-8 scan of all nLen bytes, made already while they were read.
char* ConvertWholeText(sc::CIconv& conv, const char* pszFrom, const char* pszTo, char* pIn, size_t nLen,
                       std::unique_ptr<char[]>* pArea, size_t* pnOutLeft, size_t* pnAreaSize = nullptr,
                       const CUtf8Scan* pScan = nullptr);

// True when the n bytes of p are well-formed UTF-8 (as ValidUtf8Prefix
// reads it) and hold at least one character beyond ASCII. With bMayBeCut a
// last character cut short by the end of the bytes is taken as whole.
bool IsUtf8BeyondAscii(const char* p, size_t n, bool bMayBeCut);

// Removes the NUL bytes from the n bytes of p, keeping the order of the
// rest, and returns how many bytes are left.
size_t DropNulBytes(char* p, size_t n);

#endif
