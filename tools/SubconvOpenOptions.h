// What a person says on the command line about the subtitle files a
// command opens (their character set, MicroDVD frame rate, a shift, a
// re-timing), and the one place that turns it into the library's options
// record: a further such option is an entry and a field here.
#ifndef SUBCONV_OPEN_OPTIONS_H
#define SUBCONV_OPEN_OPTIONS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "SubconvSupport.h"
#include "jdef.h"

// The options in a command's usage line, and what they do, for its help.
#define SUBCONV_OPEN_SYNOPSIS "[--charset NAME] [--fps N] [--shift TIME] [--rate FROM:TO]"
#define SUBCONV_OPEN_HELP                                                                                         \
    "Options that say what the files are and move them in time:\n"                                                \
    "  -c, --charset NAME  read the files in character set NAME (an iconv name;\n"                                \
    "                      'iconv -l' lists them) instead of the one detected\n"                                  \
    "  --fps N             frames per second of a MicroDVD file that names no\n"                                  \
    "                      rate (23.976 without it); a file whose first line\n"                                   \
    "                      names its rate ({1}{1}25) is read at that rate\n"                                      \
    "  --shift TIME        add TIME to every start: seconds (1.5, -2.25) or a time\n"                             \
    "                      stamp (+00:00:02,500, -1:02.5); cues that end up before\n"                             \
    "                      0 are left out of converted files, as such cues are\n"                                 \
    "  --rate FROM:TO      re-time a file made for FROM frames per second to TO\n"                                \
    "                      (25:23.976): every start and duration times FROM/TO,\n"                                \
    "                      before the shift\n"

namespace subconv {

// own, with the options every command on subtitle files takes.
std::vector<OptionSpec> WithOpenOptions(std::vector<OptionSpec> own);

// The record of the options given; false after a usage error (printed).
bool BuildOpenOptions(const char* command, const std::map<std::string, std::string>& options,
                      stJSTOpenOptions& record);

// "1.5", "-2.25", "+00:00:02,500", "-1:02.5": seconds, or a time stamp
// [[h:]m:]s with ',' or '.' before its fraction, with an optional sign.
bool ParseShift(const std::string& text, int64_t& llMs);

// "25:23.976": two frame rates.
bool ParseRate(const std::string& text, double& dFrom, double& dTo);

// A frame rate as people write it, "25" or "23.976": a positive number.
bool ParseFrameRate(const std::string& text, double& dRate);

}  // namespace subconv

#endif
