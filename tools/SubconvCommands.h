// The commands of subconv. Each command is one entry of the dispatch table in
// subconv.cpp: to add a command, define a Command in its own source file,
// declare it here and list it in that table.
#ifndef SUBCONV_COMMANDS_H
#define SUBCONV_COMMANDS_H

#include <string>
#include <vector>

namespace subconv {

struct Context;

// Exit codes of the tool.
constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

struct Command {
    const char* name;      // word on the command line
    const char* synopsis;  // arguments, shown in the usage lines
    const char* summary;   // one line for the global usage
    const char* help;      // full text of "subconv help NAME"
    // Runs with the arguments after the command word (global options and
    // "--help" already taken out); returns the exit code.
    int (*run)(Context& ctx, const std::vector<std::string>& args);
};

extern const Command kInfoCommand;
extern const Command kCuesCommand;
extern const Command kVttCommand;
extern const Command kSrtCommand;
extern const Command kStreamsCommand;
extern const Command kLiveCommand;
extern const Command kCheckCommand;

}  // namespace subconv

#endif
