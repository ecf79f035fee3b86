// Character references as HTML, and with it a WebVTT reader, decodes them:
// "&amp;", "&nbsp;", "&#233;", "&#xE9;".
#ifndef HTMLREFERENCES_H
#define HTMLREFERENCES_H

#include <cstddef>
#include <string>

// Length of the character reference that starts at p ("&" to ";"), or 0
// when the "&" at p begins none: a named one must be one HTML defines, a
// numeric one needs at least one digit; both end in ";". p is terminated.
size_t HtmlReferenceLength(const char* p);

// The text as a reader shows it, every reference that HtmlReferenceLength
// finds decoded: a named one to its text, a numeric one to its code point in
// UTF-8 with the replacements HTML makes (U+FFFD for 0, surrogates and
// values past U+10FFFF; the windows-1252 letters for 0x80 to 0x9F).
std::string DecodeHtmlReferences(const std::string& text);

#endif
