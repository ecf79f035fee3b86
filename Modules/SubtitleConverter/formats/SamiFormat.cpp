// SAMI: an HTML-like document of <SYNC Start=ms> cues. Recognised, so that
// its type can be told, but not read.
#include <cstring>

#include "TextFormat.h"

namespace sc {

namespace {

bool ProbeSami(const char* text) { return strncmp(text, "<SAMI>", 6) == 0; }

}  // namespace

extern const STextFormat kSamiFormat = {
    eJSTFileTypeSMI, "SAMI", "SMI Subtitles", "eJSTFileTypeSMI", ProbeSami, nullptr, nullptr, nullptr, nullptr, nullptr,
    "the text opens with <SAMI>",
};

}  // namespace sc
