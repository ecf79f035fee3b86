// Helpers shared by the fuzz targets.
#ifndef FUZZSUPPORT_H
#define FUZZSUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// The library logs to standard output, a line or more per call; a fuzzing
// run would spend its time writing them. Standard error stays open for the
// sanitizers and libFuzzer. Safe to call more than once.
void SilenceStdout();

// Ends the run with a message on standard error, so that the fuzzer keeps the
// input as a crash and a replay stops there.
[[noreturn]] void Fail(const char* pszWhat, const char* pszFile, int nLine);

// A scratch directory of this process (under TMPDIR, else /tmp), emptied and
// removed at exit.
const std::string& ScratchDir();

// Writes bytes to a file, replacing it; false when that fails.
bool WriteBytes(const std::string& path, const uint8_t* data, size_t size);
std::string ReadBytes(const std::string& path);

// The library takes paths as one code point per wchar_t; the scratch paths
// are ASCII.
std::wstring WidePath(const std::string& ascii);

// Little-endian readers of the parameter bytes at the front of an input.
inline uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace fuzzsupport

// An invariant that must hold for every input.
#define FUZZ_CHECK(cond) ((cond) ? (void)0 : fuzzsupport::Fail(#cond, __FILE__, __LINE__))

#endif
