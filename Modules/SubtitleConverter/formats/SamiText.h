// The tags and text of a SAMI document: where a tag of a name stands, the
// times of a SYNC tag, and the text a SYNC shows.
#ifndef SAMITEXT_H
#define SAMITEXT_H

#include <cstddef>
#include <cstdint>

namespace sc {

// True when p is "<" and the tag name (ASCII small letters, "/" first
// for a closing tag) in any letter case, ended by white space, ">", "/"
// or the end of the text.
bool StartsWithTag(const char* p, const char* pszName);

// The first tag of that name at or after p, before limit (null: up to the
// end of the text); null where there is none.
const char* FindTag(const char* p, const char* pszName, const char* limit = nullptr);

struct SSyncTimes {
    bool bStart = false;  // a readable Start attribute
    bool bEnd = false;
    int32_t lStart = 0;
    int32_t lEnd = 0;
};

// Reads the attributes of the tag at p ("<SYNC ...>"): Start and End in
// ms, names and values in any case, quoted or not. Returns the first byte
// after the tag.
const char* ReadSyncTag(const char* p, SSyncTimes& times);

// Where a SYNC's content that starts at content ends: at the next SYNC
// (null for none) or at the end of the body before it.
const char* FindBodyEnd(const char* content, const char* next);

// The text [b, e) shows, into out (cap bytes, terminator included): one
// line per <P>, "\N" between lines, <br> a line break, white space and
// &nbsp; one space, <b>, <i>, <u>, <font> kept, other tags, comments and
// style blocks left out. Returns the length, 0 when nothing shows.
size_t SamiCueText(const char* b, const char* e, char* out, size_t cap);

}  // namespace sc

#endif
