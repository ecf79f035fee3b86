#include "jplatform.h"

#include "BoundedCopy.h"
#include "FileHandles.h"
#include "strconv.h"

using namespace sc;

namespace {

constexpr size_t kModeArea = 100;

}  // namespace

void _wfopen_s(FILE** pFile, const wchar_t* path, const wchar_t* mode)
{
    if (pFile == nullptr) return;
    char modeArea[kModeArea] = {0};
    char name[kWidePathArea];
    if (mode != nullptr) {
        WideToUtf8(mode, name);
        // A mode is a few letters; anything longer is cut to the area.
        BoundedCopy(modeArea, name, kModeArea - 1, kModeArea - 1);
    }
    WideToUtf8(path, name);  // a null path gives the empty name, which opens nothing
    *pFile = OpenStreamAboveStandard(name, modeArea);
}
