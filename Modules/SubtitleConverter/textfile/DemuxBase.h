// Base of the demuxers: character-set state, the virtual demuxer interface,
// file-type detection, the token reader and the cue parsers.
#ifndef DEMUXBASE_H
#define DEMUXBASE_H

#include <cstddef>
#include <cstdint>

#include "FileHandles.h"
#include "SCExport.h"
#include "jdef.h"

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
    int DetectSubTitleBufType(char* text);
    char* SkipBOM(char* text);

    int GetSplitValue(char* text, int& pos, char* out, int len, char sep);

    int FormatASS(char* line, stSubTitle* cue, void* hIconv);
    int FormatSRT(char* text, stSubTitle* cue, void* hIconv);
    int FormatSUBT(char* line, stSubTitle* cue, void* hIconv);
    int FormatSubrip(char* line, stSubTitle* cue, void* hIconv);

    int ConvertSubTitleEle(stSubTitle* cue, void* hIconv, char* src, unsigned long len);
    int ConvertSubTitleEle(stSubTitle* cue, void* hIconv);

    int m_nDemuxType;
    char m_szCharset[32];
    char m_szTagCharset[32];
    sc::CIconv m_hIconv;

protected:
    // A cue as the loader reads it: its text goes straight to the room the
    // caller gives (the cue list's own text area), as read, never converted.
    struct SParsedCue {
        static constexpr size_t kTextRoom = 1024;  // a text of at most 1023 bytes and its terminator
        int32_t bIgnore = 0;  // set by the event parser only
        int32_t lStart = 0;
        int32_t lDuration = 0;
        char* pszText = nullptr;  // kTextRoom bytes
        size_t nTextLen = 0;
    };

    // The parsers as the loader runs them: the bytes consumed as size_t, so
    // that a cue longer than the int range is read whole. The Format
    // operations above give the same cues, the counts capped at INT_MAX.
    size_t ReadAssEvent(char* line, SParsedCue& cue);
    size_t ReadSubRipBlock(char* text, SParsedCue& cue);
    size_t ReadTimedLine(char* line, stSubTitle* cue, void* hIconv);

private:
    // FormatASS and FormatSubrip differ only in the fields they skip and the
    // name in their log line.
    size_t ReadEventLine(char* line, SParsedCue& cue, int nSkipBefore, int nSkipAfter, const char* pszLogName);
    // The Format operations on top of the loader's parsers: the cue is read
    // into a buffer of the call's own, then its fields go into the record
    // and its text is stored as StoreCueText does.
    int FormatInto(char* text, stSubTitle* cue, void* hIconv, size_t (CDemuxBase::*parser)(char*, SParsedCue&));
    size_t ReadSubripEvent(char* line, SParsedCue& cue);
    // Stores a parsed text token: unchanged, or converted when a handle is given.
    void StoreCueText(stSubTitle* cue, void* hIconv, char* text);
    // Both conversions of cue text: len bytes of src into the cue's text.
    int ConvertIntoCue(stSubTitle* cue, void* hIconv, char* src, size_t len, const char* pszLogName);
};

#endif
