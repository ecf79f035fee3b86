// The one way a call that cannot finish says why, where a failure is caught
// at the library's boundary (an exported call, the worker thread's entry).
#ifndef FAILUREREPORT_H
#define FAILUREREPORT_H

// Only from inside a catch block: writes "<pszWhere>:out of memory" for a
// failed allocation and "<pszWhere>:unexpected error" for anything else, as
// a diagnostic line to standard output.
void ReportCaughtFailure(const char* pszWhere);

#endif
