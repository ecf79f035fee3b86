// Base of the demuxers: character-set state, the virtual demuxer interface,
// file-type detection, and single-cue doors onto the token rule and the
// text formats' cue readers.
#ifndef DEMUXBASE_H
#define DEMUXBASE_H

#include <cstddef>
#include <cstdint>

#include "FileHandles.h"
#include "SCExport.h"
#include "jdef.h"

namespace sc {
struct SParsedCue;
using BlockReader = size_t (*)(char* text, SParsedCue& cue);
}  // namespace sc

// Replaces every occurrence of find in str (room for 1025 bytes); the result
// is stored back under the cue-text limit. 0, or -1 with str unchanged.
int ReplaceStr(char* str, const char* find, const char* repl);

class SC_EXPORT CDemuxBase {
public:
    CDemuxBase();
    virtual ~CDemuxBase();
    CDemuxBase(const CDemuxBase&) = delete;
    CDemuxBase& operator=(const CDemuxBase&) = delete;

    virtual int OpenFile(wchar_t* lpszFile, int nStream);
    virtual int CloseFile();
    virtual int GetSubTitleByTime(long lTime, stSubTitle** ppSubTitle);
    virtual int GetNearbySubTitle(long lTime, stSubTitle** ppSubTitle, long* plDelta);
    virtual int GetRemainSubTitle(stSubTitle** ppSubTitle);

    int SetTagCharset(char* charset);

    // Type of a file from its first 1000 bytes; -1 for a null or empty path
    // or a file that cannot be opened.
    int DetectSubTitleFileType(wchar_t* lpszFile);
    // The same, also telling how many bytes the file gave (0 for an empty
    // file), so that an empty file can be told from an unknown one.
    int DetectSubTitleFileType(wchar_t* lpszFile, size_t* pnBytesRead);
    // The same with the head read in pszCharset (null or "": detected).
    int DetectSubTitleFileType(wchar_t* lpszFile, size_t* pnBytesRead, const char* pszCharset);
    int DetectSubTitleBufType(char* text);
    char* SkipBOM(char* text);

    int GetSplitValue(char* text, int& pos, char* out, int len, char sep);

    // One cue of a format read from text, its text converted when hIconv
    // is an open handle; the bytes consumed. FormatASS reads an ASS event
    // line, FormatSubrip the shorter "Dialogue: Marked,Start,End,Style,Text"
    // line, FormatSRT a SubRip block, FormatSUBT an h:mm:ss:text line (SUBT:
    // the timed-lines format's old name, kept for hosts).
    int FormatASS(char* line, stSubTitle* cue, void* hIconv);
    int FormatSRT(char* text, stSubTitle* cue, void* hIconv);
    int FormatSUBT(char* line, stSubTitle* cue, void* hIconv);
    int FormatSubrip(char* line, stSubTitle* cue, void* hIconv);

    // The name people know a file type by ("SubRip", "ASS", "SAMI",
    // "h:mm:ss:text"), or "unknown".
    static const char* FileTypeName(int nType);
    // What made the type tests take a file for nType, in words; "" when
    // nType is no type they give.
    static const char* FileTypeReason(int nType);

    int ConvertSubTitleEle(stSubTitle* cue, void* hIconv, char* src, unsigned long len);
    int ConvertSubTitleEle(stSubTitle* cue, void* hIconv);

    int m_nDemuxType;
    char m_szCharset[32];
    char m_szTagCharset[32];
    sc::CIconv m_hIconv;

private:
    // The single-cue doors onto a format's reader: the cue is read into a
    // buffer of the call's own, then its fields go into the record and its
    // text is stored as StoreCueText does.
    int FormatInto(char* text, stSubTitle* cue, void* hIconv, sc::BlockReader reader);
    // Stores a parsed text token: unchanged, or converted when a handle is given.
    void StoreCueText(stSubTitle* cue, void* hIconv, char* text);
    // Both conversions of cue text: len bytes of src into the cue's text.
    int ConvertIntoCue(stSubTitle* cue, void* hIconv, char* src, size_t len, const char* pszLogName);
};

#endif
