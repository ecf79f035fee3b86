// subconv: the subtitle converter library on the command line, for people
// trying it and for scripts.
#include "SubconvCommands.h"
#include "SubconvSupport.h"

#include "STDemux.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using subconv::Command;

// The dispatch table: one entry per command, in the order of the usage text.
const Command* const kCommands[] = {
    &subconv::kInfoCommand,  &subconv::kCuesCommand,    &subconv::kVttCommand,  &subconv::kSrtCommand,
    &subconv::kCheckCommand, &subconv::kStreamsCommand, &subconv::kLiveCommand,
};

// Exact, case-sensitive match by a linear scan of the table. Null means no such command, and both
// callers test for it before using the result.
const Command* FindCommand(const std::string& name)
{
    for (const Command* c : kCommands) {
        if (name == c->name) return c;
    }
    return nullptr;
}

// Width of the left column in the usage text. A head of exactly 24 characters still fits beside
// its summary; one of 25 takes a line of its own.
constexpr int kHeadWidth = 24;

void PrintUsage(FILE* f)
{
    fprintf(f, "Usage: subconv [-v] COMMAND [ARGS...]\n\nCommands:\n");
    for (const Command* c : kCommands) {
        const std::string head = std::string(c->name) + " " + c->synopsis;
        // A head too long for the column puts its summary under the others.
        if (head.size() > static_cast<size_t>(kHeadWidth)) {
            // The empty string padded to 24 gives the second line a blank head, so the summary
            // starts after 2 + 24 + 1 = 27 characters, as in the branch below.
            fprintf(f, "  %s\n  %-*s %s\n", head.c_str(), kHeadWidth, "", c->summary);
        } else {
            fprintf(f, "  %-*s %s\n", kHeadWidth, head.c_str(), c->summary);
        }
    }
    fprintf(f, "  %-*s %s\n", kHeadWidth, "help [COMMAND]", "show the help of a command");
    fprintf(f, "\nOptions (before or after the command):\n"
               "  -v, --verbose   show the library's version and diagnostic lines on\n"
               "                  standard error\n"
               "  -h, --help      show the help of COMMAND, or this text\n"
               "  --version       show the versions of subconv and of the library\n"
               "  --              end of options; later words are file names\n"
               "\nPaths are taken as UTF-8; a subtitle FILE or SRC '-' is standard input.\n"
               "Exit status: 0 on success, 1 on errors, 2 on usage errors.\n");
}

// The library as loaded, which need not be the one subconv was built with:
// its version and the file it came from.
std::string LibraryVersion()
{
    std::string text = std::string("libTavi_SubtitleConverter ") + JSTGetVersion();
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&JSTGetVersion), &info) != 0 && info.dli_fname != nullptr) {
        text += std::string(" (") + info.dli_fname + ")";
    }
    return text;
}

// Called only before InitStreams points descriptor 1 at the pipe, so plain stdout still reaches
// the user here.
int PrintHelp(const std::string& name)
{
    const Command* c = FindCommand(name);
    if (c == nullptr) return subconv::UsageError(nullptr, "unknown command '" + name + "'");
    fputs(c->help, stdout);
    return subconv::kExitOk;
}

}  // namespace

int main(int argc, char** argv)
{
    bool bVerbose = false;
    bool bHelp = false;
    bool bVersion = false;
    bool bOptionsDone = false;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!bOptionsDone && strcmp(a, "--") == 0) {
            bOptionsDone = true;
            // Before the command word, "--" is consumed here. After it, the word is passed on for
            // the command's own parsing: "info -- -v" gives the words info, --, -v, and -v is not
            // taken as the verbose option.
            if (!words.empty()) words.push_back(a);  // the command sees it too
        } else if (!bOptionsDone && (strcmp(a, "-v") == 0 || strcmp(a, "--verbose") == 0)) {
            bVerbose = true;
        } else if (!bOptionsDone && (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0)) {
            bHelp = true;
        } else if (!bOptionsDone && strcmp(a, "--version") == 0) {
            bVersion = true;
        } else {
            // Options not known here, such as a command's own, stay in their place among the
            // words.
            words.push_back(a);
        }
    }

    // Checked first, so --version wins over -h and over any command given with it.
    if (bVersion) {
        printf("subconv %s\n%s\n", SUBCONV_VERSION, LibraryVersion().c_str());
        return subconv::kExitOk;
    }
    if (words.empty()) {
        if (bHelp) {
            PrintUsage(stdout);
            return subconv::kExitOk;
        }
        // With no command and no -h the usage text is an error message, so it goes to standard
        // error with the usage status.
        PrintUsage(stderr);
        return subconv::kExitUsage;
    }
    const std::string name = words[0];
    // A lone "-" passes this test and is left to the command lookup.
    if (name.size() > 1 && name[0] == '-' && !bOptionsDone) {
        return subconv::UsageError(nullptr, "unknown option " + name);
    }
    if (name == "help") {
        if (words.size() == 1) {
            PrintUsage(stdout);
            return subconv::kExitOk;
        }
        return PrintHelp(words[1]);
    }
    const Command* command = FindCommand(name);
    if (command == nullptr) return subconv::UsageError(nullptr, "unknown command '" + name + "'");
    // Comes after the lookup, so -h with an unknown command is still a usage error.
    if (bHelp) return PrintHelp(name);

    subconv::Context ctx;
    // InitStreams has already printed its message on failure. Once it succeeds, a command's
    // results must go through ctx.out, not stdout.
    if (!subconv::InitStreams(ctx, bVerbose)) return subconv::kExitError;
    if (bVerbose) fprintf(stderr, "subconv: %s\n", LibraryVersion().c_str());
    const std::vector<std::string> args(words.begin() + 1, words.end());
    // The status is held until FinishStreams has flushed the output and read the library's last
    // lines.
    const int rc = command->run(ctx, args);
    subconv::FinishStreams(ctx);
    return rc;
}
