// Platform header: what the library needs of the C library and POSIX.
#ifndef JPLATFORM_H
#define JPLATFORM_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <pthread.h>
#include <unistd.h>

// Opens a file named by a wide path (converted to UTF-8) with a wide mode;
// the stream, or null when the open fails, is stored through pFile. The
// platform's open of the library's original port, kept for code that opens
// by wide path; the library itself opens its files by UTF-8 path with
// OpenRegularFile (FileHandles.h) and COutputFile, which also refuse what is
// no regular file.
void _wfopen_s(FILE** pFile, const wchar_t* path, const wchar_t* mode);

#endif
