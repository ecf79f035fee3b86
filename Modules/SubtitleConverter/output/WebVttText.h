// Cues as the outputs write them: the block header, and cue text written so
// that a WebVTT parser shows all of it.
#ifndef WEBVTTTEXT_H
#define WEBVTTTEXT_H

#include <cstddef>
#include <string_view>

#include "BoundedCopy.h"
#include "MarkupNesting.h"

// Largest output for converted cue text of n bytes: "&" becomes "&amp;",
// and each <b>, <i> or <u> (three bytes at least) may close and open again
// the three styles around it.
constexpr size_t WebVttSafeCapacity(size_t n) { return 7 * n + 1; }

// Writes the texts of one cue, each on lines of its own, into dst (cap
// bytes, always terminated), without empty lines or lines of only spaces
// (an empty line ends a WebVTT cue and a SubRip block alike; a line of only
// spaces reads as one to many readers). Only a line that shows something
// keeps its line end (CR LF counting as one).
//
// For WebVTT the text is written so that a WebVTT parser shows all of it and
// takes all of its markup: a "<" that begins no tag WebVTT knows becomes
// "&lt;"; tag names are known in any letter case and written in small
// letters, which are the only ones WebVTT knows; <font> and </font>, which
// WebVTT does not know, are left out and their text stays; <b>, <i> and <u>
// are written properly nested around the text they style, and closed at the
// end of each text; "-->" becomes "--&gt;"; an "&" that begins no character
// reference HTML defines becomes "&amp;" (a reader decodes references, so
// "&amp;" and "&#233;" stay as written and read as "&" and U+00E9); control
// characters other than the tab are left out. For SubRip everything but the
// lines stays as it is.
class CCueTextWriter {
public:
    // How the text is walked. ePlain looks at it byte by byte, and leaves
    // a plain line with a dash in it to the line by line walk: the twin that
    // the usual walk, which takes bytes in groups and such lines whole, must
    // write the same as.
    enum class eWalk { eFast, ePlain };

    CCueTextWriter(char* dst, size_t cap, bool bWebVtt, eWalk walk = eWalk::eFast);
    CCueTextWriter(const CCueTextWriter&) = delete;
    CCueTextWriter& operator=(const CCueTextWriter&) = delete;

    // A further text (terminated; null is empty), on a line of its own.
    void Add(const char* pszText);
    // The same for a text of nLen bytes that is terminated there.
    void Add(const char* pszText, size_t nLen);
    size_t Length() const;

private:
    enum class eLine { eLineStart, eInText, eEndPending };

    // Bytes from p before the first at which the walk stops, or before end.
    size_t Span(const char* p, const char* end, bool bWebVtt) const;
    // Length of the lines at the start of p (end its end) that the walk
    // would copy as they are: whole lines that show something, end in a
    // line feed or the end of the text and hold nothing the walk writes
    // otherwise.
    size_t PlainLinesLength(const char* p, const char* end) const;
    void PutText(std::string_view text, bool bWhole = false);
    void PutWebVttLine(const char* p, const char* end);
    void SetLineEnd(const char* p, size_t n);

    char m_szNone[1];
    const bool m_bNoRoom;
    sc::CFixedArea m_out;
    const bool m_bWebVtt;
    const bool m_bPlain;
    sc::CMarkupNesting m_nesting;
    bool m_bAdded = false;
    // Where the text written stands: at a line's start, after text, or
    // after text whose line end is written only before more text follows.
    eLine m_eLine = eLine::eLineStart;
    char m_szLineEnd[2] = {};
    size_t m_nLineEnd = 0;
};

// One cue text through CCueTextWriter for WebVTT. Returns the length written.
size_t MakeWebVttSafe(const char* src, char* dst, size_t cap);
// The same with CCueTextWriter::eWalk::ePlain.
size_t MakeWebVttSafePlain(const char* src, char* dst, size_t cap);

// Room for any block header FormatCueHeader writes, terminator included.
constexpr size_t kCueHeaderArea = 64;

// The block header of a cue, "N\nstart --> end\n" with cSep before the
// milliseconds of the stamps (',' for SubRip, '.' for WebVTT), into dst
// (cap bytes, always terminated). The end written is always after the start
// written (a start before 0 is written as 0), by the rule of EndAfterStart.
// Returns the length written.
size_t FormatCueHeader(char* dst, size_t cap, long lNumber, long lStart, long lEnd, char cSep);

#endif
