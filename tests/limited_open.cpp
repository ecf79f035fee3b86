// Runs one library call on a file and prints its result, for tests that run
// it in a child process under a limit the test sets (memory, for one).
// Usage: limited_open open|vtt|info SOURCE [DESTINATION]
#include <cstdio>
#include <cstring>
#include <string>

#include "STDemux.h"

namespace {

std::wstring Wide(const char* psz)
{
    // The tests pass ASCII paths.
    std::wstring out;
    for (; *psz != 0; ++psz) out += static_cast<wchar_t>(static_cast<unsigned char>(*psz));
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    std::wstring src = Wide(argv[2]);
    std::wstring dst = Wide(argc > 3 ? argv[3] : "");
    int result = 0;
    if (strcmp(argv[1], "open") == 0) {
        JSTInitLib();
        result = JSTOpenSubTitleFile(&src[0], 0);
        JSTCleanLib();
    } else if (strcmp(argv[1], "vtt") == 0) {
        result = JSTMakeVTT(&src[0], &dst[0]);
    } else if (strcmp(argv[1], "info") == 0) {
        char info[128] = {0};
        result = JSTGetSubTitleInfo(&src[0], info, sizeof(info));
    } else {
        return 2;
    }
    printf("result=%d\n", result);
    return 0;
}
