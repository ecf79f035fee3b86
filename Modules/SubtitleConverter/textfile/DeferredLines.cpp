/*
 * Sends a thread's formatted parse lines to standard output, or to the innermost keeper alive
 * there.
 */
#include "DeferredLines.h"

#include <cstdarg>
#include <cstdio>

namespace {

thread_local sc::CDeferredLines* t_pDeferred = nullptr;

}  // namespace

namespace sc {

void PrintParseLine(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    if (t_pDeferred == nullptr) {
        vprintf(pszFormat, args);
        va_end(args);
        return;
    }
    char line[256];
    va_list again;
    // The first vsnprintf uses up args; the longer path formats from this copy.
    va_copy(again, args);
    const int n = vsnprintf(line, sizeof(line), pszFormat, args);
    // n excludes the terminator: 255 characters fit, 256 do not.
    if (n >= 0 && static_cast<size_t>(n) < sizeof(line)) {
        t_pDeferred->Append(line, static_cast<size_t>(n));
    } else if (n > 0) {
        std::string longer(static_cast<size_t>(n) + 1, '\0');
        vsnprintf(&longer[0], longer.size(), pszFormat, again);
        t_pDeferred->Append(longer.data(), static_cast<size_t>(n));
    }
    va_end(again);
    va_end(args);
}

// Keepers nest, so they must end in reverse order, on the thread that made them.
CDeferredLines::CDeferredLines() : m_pOuter(t_pDeferred) { t_pDeferred = this; }

CDeferredLines::~CDeferredLines() { t_pDeferred = m_pOuter; }

}  // namespace sc
