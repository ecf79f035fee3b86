// Runs the built subconv tool as a separate process and collects what it
// wrote: into files, or through a pseudo-terminal when the tool must see a
// terminal on standard output and standard error.
#ifndef TOOLRUN_H
#define TOOLRUN_H

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

struct RunResult {
    int rc = -1;
    std::string out;
    std::string err;  // empty on a terminal run: both streams are in out
};

// The tool in the C locale, so that paths are decoded without help from the
// locale, with its scratch files in the test's scratch directory.
// extraEnv comes first, so it wins over the caller's environment.
inline std::vector<std::string> ToolEnvironment(const std::vector<std::string>& extraEnv = {})
{
    std::vector<std::string> env = extraEnv;
    env.push_back("LC_ALL=C");
    env.push_back("TMPDIR=" + ScratchDir());
    // Under ThreadSanitizer the tool runs with the suppressions of what the
    // C library's loader does (other builds ignore the variable).
    std::string tsan = "TSAN_OPTIONS=suppressions=" SC_SOURCE_DIR "/tests/tsan.supp";
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        if (v.compare(0, 13, "TSAN_OPTIONS=") == 0) {
            tsan += ":" + v.substr(13);
        } else if (v.compare(0, 7, "LC_ALL=") != 0 && v.compare(0, 7, "TMPDIR=") != 0) {
            env.push_back(v);
        }
    }
    env.push_back(tsan);
    return env;
}

// stdinPath: the file the tool reads as standard input (empty: the caller's).
inline RunResult RunTool(const std::vector<std::string>& args, bool bTerminal = false,
                         const std::vector<std::string>& extraEnv = {}, const std::string& stdinPath = "")
{
    const std::string dir = ScratchDir();
    const std::string outPath = dir + "/run.stdout";
    const std::string errPath = dir + "/run.stderr";
    const std::string tool = SC_BINARY_DIR "/tools/subconv";

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = ToolEnvironment(extraEnv);
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(&v[0]);
    envp.push_back(nullptr);

    RunResult r;
    int master = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdinPath.empty()) posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    if (bTerminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return r;
        }
        const std::string slave = ptsname(master);
        posix_spawn_file_actions_addopen(&actions, 1, slave.c_str(), O_RDWR | O_NOCTTY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addclose(&actions, master);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot run " << tool;
        if (master >= 0) close(master);
        return r;
    }
    if (bTerminal) {
        // Read while the tool runs: a full terminal would stop it. The read
        // fails once the tool has closed its side.
        char buf[4096];
        for (;;) {
            const ssize_t n = read(master, buf, sizeof(buf));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            r.out.append(buf, static_cast<size_t>(n));
        }
        close(master);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!bTerminal) {
        r.out = ReadFile(outPath);
        r.err = ReadFile(errPath);
    }
    return r;
}

// The tool with the bytes as its standard input.
inline RunResult RunToolOnInput(const std::vector<std::string>& args, const std::string& input)
{
    return RunTool(args, false, {}, WriteFile("run.stdin", input));
}

}  // namespace testsupport

#endif
