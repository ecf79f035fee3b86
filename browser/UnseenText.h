// What a viewer of a cue does not see, for the browser test's expectations.
#ifndef UNSEENTEXT_H
#define UNSEENTEXT_H

#include <string>

// The text without what a viewer does not see: control characters but the
// tab and the line ends, and lines of only spaces and tabs.
inline std::string WithoutUnseen(const std::string& text)
{
    std::string out;
    size_t lineStart = 0;
    bool bShows = false;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            if (!bShows) out.resize(lineStart);
            out += c;
            lineStart = out.size();
            bShows = false;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') continue;
        out += c;
        bShows = bShows || (c != ' ' && c != '\t');
    }
    if (!bShows) out.resize(lineStart);
    return out;
}

#endif
