// Reading a subtitle file whole, with its UTF-8 scan made on the way: a
// large file is read in pieces side by side by threads that also scan
// them, so that the reading and the scan cost little time of their own;
// where no other thread can run, the reading thread scans each piece just
// after reading it, while it is in the cache.
#ifndef WHOLEFILEREAD_H
#define WHOLEFILEREAD_H

#include <cstddef>
#include <cstdio>

#include "LargeBuffer.h"
#include "TextConversion.h"

namespace sc {

// Reads up to nExpected bytes of f into buf (nExpected + 1 bytes, so the
// text can be terminated where it was read) and returns how many were
// read: the file may have shrunk since its length was taken. pScan ends
// as the scan of those bytes. Throws std::bad_alloc when the memory cannot
// be had.
size_t ReadWholeFile(FILE* f, size_t nExpected, CLargeBuffer& buf, CUtf8Scan* pScan);

}  // namespace sc

#endif
