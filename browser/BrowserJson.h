// JSON text for the browser test's expectation files.
#ifndef BROWSERJSON_H
#define BROWSERJSON_H

#include <cstdio>
#include <string>

// The bytes stay as they are: the reader decodes them as UTF-8 the same way
// the browser decodes the WebVTT file.
inline std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                snprintf(esc, sizeof(esc), "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

#endif
