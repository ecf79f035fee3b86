// A small stand-in for the host's log library: printf-style lines with a wide
// format, written to standard error or handed to a sink the program registers.
#ifndef TAVILOG_H
#define TAVILOG_H

#include "SCExport.h"

// Receives every line (UTF-8, without a trailing line feed of its own added).
typedef void (*TaviLogSink)(const char* pszLine, void* pUser);

// Formats like vswprintf and writes the line. Returns the number of wide
// characters formatted, or -1.
SC_EXPORT int TaviLogEx(const wchar_t* pszFormat, ...);

// Registers a sink in place of standard error; null restores standard error.
SC_EXPORT void TaviLogSetSink(TaviLogSink pfnSink, void* pUser);

#endif
