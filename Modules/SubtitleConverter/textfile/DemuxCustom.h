// The text-file demuxer: loads a whole subtitle file, converts it to the
// target character set, parses every cue and answers time queries.
#ifndef DEMUXCUSTOM_H
#define DEMUXCUSTOM_H

#include <cstddef>

#include "CueList.h"
#include "DemuxBase.h"
#include "SCExport.h"

namespace sc {
struct SOpenOptions;
}  // namespace sc

class SC_EXPORT CDemuxCustom : public CDemuxBase {
public:
    CDemuxCustom();
    ~CDemuxCustom() override;

    int OpenFile(wchar_t* lpszFile, int nStream) override;
    int CloseFile() override;
    int GetSubTitleByTime(long lTime, stSubTitle** ppSubTitle) override;
    int GetNearbySubTitle(long lTime, stSubTitle** ppSubTitle, long* plDelta) override;
    int GetRemainSubTitle(stSubTitle** ppSubTitle) override;

    // OpenFile with what the caller said about the file.
    int OpenFileWith(wchar_t* lpszFile, const sc::SOpenOptions& options);

    int AddSubTitle(stSubTitle* pSubTitle);

    CCueList m_listSubTitle;
    // Position in m_listSubTitle; equal to its size when on the end.
    size_t m_itCursor;
    int m_eFileType;
    int m_lLastStart;

private:
    // Set when a hand-out wrapped the cursor to the first cue: the group
    // ends there, so the remain query answers -15 until the next search.
    bool m_bWrapped;

    int HandOut(size_t nPos, stSubTitle** ppSubTitle);
    // OpenFile's work; may throw std::bad_alloc, which OpenFile answers.
    int LoadFile(wchar_t* lpszFile, const sc::SOpenOptions& options);
    // Parses the converted text with the reader of m_eFileType's format
    // into the list, sorted by start.
    // *pbInPlace tells whether cues keep their texts in text, which the
    // cue list must then keep.
    int ParseText(char* text, size_t len, const sc::SOpenOptions& options, bool* pbInPlace);
};

#endif
