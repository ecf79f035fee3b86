/*
 * Process-wide help for fuzzing: mutes standard output, aborts on a failed check, and moves whole
 * files in and out of one scratch directory. That directory is made on first request, its path is
 * kept in a shared string, and an exit handler empties and removes it.
 */
#include "FuzzSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzzsupport {

void SilenceStdout()
{
    static bool silenced = false;
    if (silenced) return;
    // Text still buffered must reach the old output before the descriptor is redirected.
    fflush(stdout);
    const int fd = open("/dev/null", O_WRONLY);
    if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    silenced = true;
}

void Fail(const char* pszWhat, const char* pszFile, int nLine)
{
    fprintf(stderr, "FUZZ_CHECK failed at %s:%d: %s\n", pszFile, nLine, pszWhat);
    fflush(stderr);
    abort();
}

namespace {

std::string g_scratch;

void RemoveScratch()
{
    if (g_scratch.empty()) return;
    if (DIR* dir = opendir(g_scratch.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
            // Removes plain files only; a subdirectory would stay and make the rmdir fail.
            unlink((g_scratch + "/" + entry->d_name).c_str());
        }
        closedir(dir);
    }
    rmdir(g_scratch.c_str());
}

}  // namespace

const std::string& ScratchDir()
{
    if (g_scratch.empty()) {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/sc_fuzz.XXXXXX";
        // mkdtemp overwrites the X's in place, so pattern then holds the real name.
        if (mkdtemp(&pattern[0]) == nullptr) Fail("mkdtemp of the scratch directory", __FILE__, __LINE__);
        g_scratch = pattern;
        atexit(RemoveScratch);
    }
    return g_scratch;
}

bool WriteBytes(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = fwrite(data, 1, size, f) == size;
    // fclose comes first so the file is closed even after a short write; its own flush can fail
    // too.
    return fclose(f) == 0 && ok;
}

std::string ReadBytes(const std::string& path)
{
    std::string bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) bytes.append(buf, n);
    fclose(f);
    return bytes;
}

std::wstring WidePath(const std::string& ascii)
{
    std::wstring wide;
    // Unsigned, so byte 0xE9 becomes 0xE9, not a negative value.
    for (unsigned char c : ascii) wide += static_cast<wchar_t>(c);
    return wide;
}

}  // namespace fuzzsupport
