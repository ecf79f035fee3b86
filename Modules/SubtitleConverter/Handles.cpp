/*
 * Closes iconv and stdio handles, then resets them to empty values.
 */
#include "Handles.h"

long CIconv::Open(const char* to, const char* from)
{
    Close();
    m_cd = iconv_open(to, from);
    return reinterpret_cast<long>(m_cd);
}

void CIconv::Close()
{
    if (IsOpen()) iconv_close(m_cd);
    // The same value iconv_open returns on failure.
    m_cd = reinterpret_cast<iconv_t>(-1);
}

void CFile::Close()
{
    if (m_f != nullptr) fclose(m_f);
    m_f = nullptr;
}
