// The type of a subtitle file from its first 1000 bytes, converted to
// UTF-8 from the character set they are detected in.
#include <cstdio>
#include <cstring>

#include "BoundedCopy.h"
#include "Charset.h"
#include "DemuxBase.h"
#include "FileHandles.h"
#include "TextFormat.h"
#include "TextLines.h"
#include "jplatform.h"
#include "strconv.h"

using namespace sc;

namespace {

// The file's head: the type tests look at this much of a file.
constexpr size_t kDetectBytes = 1000;
// Its text in UTF-8: a legacy character takes at most two bytes there.
constexpr size_t kDetectOutput = 2 * kDetectBytes;

bool IsDetectSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int CDemuxBase::DetectSubTitleBufType(char* text)
{
    if (text == nullptr) return eJSTFileTypeUnknown;
    char* p = SkipBOM(text);
    while (IsDetectSpace(static_cast<unsigned char>(*p))) ++p;
    if (*p == 0) return eJSTFileTypeUnknown;
    const STextFormat* format = ProbeTextFormat(p);
    return format != nullptr ? format->nType : eJSTFileTypeUnknown;
}

int CDemuxBase::DetectSubTitleFileType(wchar_t* lpszFile)
{
    size_t nRead = 0;
    return DetectSubTitleFileType(lpszFile, &nRead);
}

int CDemuxBase::DetectSubTitleFileType(wchar_t* lpszFile, size_t* pnBytesRead)
{
    return DetectSubTitleFileType(lpszFile, pnBytesRead, nullptr);
}

int CDemuxBase::DetectSubTitleFileType(wchar_t* lpszFile, size_t* pnBytesRead, const char* pszCharset)
{
    if (pnBytesRead != nullptr) *pnBytesRead = 0;
    if (lpszFile == nullptr || lpszFile[0] == 0) return -1;
    char path[kWidePathArea];
    WideToUtf8(lpszFile, path);
    CFile file(OpenRegularFile(path));
    if (file.Get() == nullptr) return -1;
    char head[kDetectBytes + 1] = {0};
    const size_t nRead = fread(head, 1, kDetectBytes, file.Get());
    file.Close();
    if (pnBytesRead != nullptr) *pnBytesRead = nRead;

    // The whole 1000-byte head is examined, zero bytes after a short file included.
    char charset[32];
    if (pszCharset != nullptr && pszCharset[0] != 0) {
        CopyCharsetName(charset, pszCharset);
    } else {
        DetectTextCharset(head, kDetectBytes, true, charset);
        if (charset[0] == 0) CopyCharsetName(charset, "UTF-8");
    }
    printf("CDemuxBase::DetectSubTitleFileType:charset=%s\r\n", charset);

    CIconv conv;
    const long handle = conv.Open("UTF-8", charset);
    printf("CDemuxBase::DetectSubTitleFileType:iconv_open(%s,%s)->%ld\r\n", "UTF-8", charset, handle);
    char text[kDetectOutput + 1] = {0};
    if (conv.IsOpen()) {
        char* in = head;
        size_t inLeft = kDetectBytes;
        char* out = text;
        size_t outLeft = kDetectOutput;
        // An invalid or cut sequence stops the conversion: what came before it is examined.
        iconv(conv.Get(), &in, &inLeft, &out, &outLeft);
        printf("CDemuxBase::DetectSubTitleFileType:iconv:%d->%ld\r\n", static_cast<int>(kDetectOutput),
               static_cast<long>(outLeft));
    }
    BareCrLinesToLf(text, strlen(text));
    return DetectSubTitleBufType(text);
}
