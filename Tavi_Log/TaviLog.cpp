/*
 * Formats a wide line into a fixed stack area, converts it to UTF-8 and passes it to the
 * registered sink or standard error. One mutex guards both the sink pair and the output, so lines
 * from several threads are delivered one at a time.
 */
#include "TaviLog.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <string>

namespace {
std::mutex g_mutex;  // lines come from worker threads too
TaviLogSink g_pfnSink = nullptr;
void* g_pSinkUser = nullptr;

std::string ToUtf8(const wchar_t* w)
{
    std::string out;
    for (; *w != 0; ++w) {
        uint32_t c = static_cast<uint32_t>(*w);
        // Surrogates and values past U+10FFFF have no UTF-8 form; a negative wchar_t turns into a
        // huge value here and is replaced too.
        if (c >= 0x110000 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // U+00E9 gives 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
}  // namespace

int TaviLogEx(const wchar_t* pszFormat, ...)
{
    if (pszFormat == nullptr) return -1;
    wchar_t line[4096];
    va_list args;
    va_start(args, pszFormat);
    int n = vswprintf(line, sizeof(line) / sizeof(line[0]), pszFormat, args);
    va_end(args);
    if (n < 0) {
        // Too long for the line area: keep what was formatted.
        line[sizeof(line) / sizeof(line[0]) - 1] = 0;
    }
    const std::string text = ToUtf8(line);
    std::lock_guard<std::mutex> lock(g_mutex);
    // The sink runs with g_mutex held, so calling TaviLogEx or TaviLogSetSink from it would
    // deadlock; the text lives only until this call returns.
    if (g_pfnSink != nullptr) {
        g_pfnSink(text.c_str(), g_pSinkUser);
    } else {
        fputs(text.c_str(), stderr);
        fflush(stderr);
    }
    return n;
}

void TaviLogSetSink(TaviLogSink pfnSink, void* pUser)
{
    // Changing both under the lock keeps a line from pairing one sink with another's pUser.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_pfnSink = pfnSink;
    g_pSinkUser = pUser;
}
