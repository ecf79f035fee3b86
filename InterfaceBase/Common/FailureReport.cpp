/*
 * Sorts a caught exception by type by rethrowing it.
 */
#include "FailureReport.h"

#include <cstdio>
#include <new>

void ReportCaughtFailure(const char* pszWhere)
{
    try {
        // With none in flight this calls std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        printf("%s:out of memory\r\n", pszWhere);
    } catch (...) {
        printf("%s:unexpected error\r\n", pszWhere);
    }
}
