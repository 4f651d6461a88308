#pragma once

// Runs the built program as a user would: without a display, its standard
// output captured.

#include "tests/desktop/textfiles.h"
#include "support/argumentlist.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

inline std::string programPath()
{
    const char* build = std::getenv("TAGSMITH_BUILD_DIR");
    return std::string(build ? build : TAGSMITH_BUILD_DIR) + "/desktop/tagsmith";
}

struct ProgramResult {
    int status = -1;
    std::string output;
};

//! A started program and the read end of its standard output.
struct StartedProgram {
    pid_t pid = -1;
    int output = -1;
};

// True when the environment entry "NAME=value" sets one of the names of
// entries (each "NAME=...").
inline bool setsOneOf(const std::string& entry, const std::vector<std::string>& entries)
{
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (const std::string& other : entries)
        if (other.rfind(name, 0) == 0)
            return true;
    return false;
}

// Starts the built program without a display (or with the environment
// entries added, QT_QPA_PLATFORM=offscreen for its window; an added entry
// replaces the inherited one of its name), its output going into a pipe; in
// workingFolder when one is given, its standard error into errorsFile when
// one is given.
inline StartedProgram startProgram(const std::vector<std::string>& arguments, const TempFolder& config,
    const std::vector<std::string>& addedEnvironment = {}, const std::string& workingFolder = {},
    const std::string& errorsFile = {})
{
    const std::string program = programPath();
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("WAYLAND_DISPLAY=", 0) != 0
            && text.rfind("QT_QPA_PLATFORM=", 0) != 0 && text.rfind("XAUTHORITY=", 0) != 0
            && text.rfind("XDG_CONFIG_HOME=", 0) != 0 && !setsOneOf(text, addedEnvironment))
            environment.push_back(text);
    }
    environment.push_back("XDG_CONFIG_HOME=" + config.Path().string());
    environment.insert(environment.end(), addedEnvironment.begin(), addedEnvironment.end());
    const std::vector<char*> envp = testsupport::ArgumentList(environment);
    std::vector<std::string> argvText = { program };
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    const std::vector<char*> argv = testsupport::ArgumentList(argvText);

    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    if (!errorsFile.empty())
        posix_spawn_file_actions_addopen(
            &actions, STDERR_FILENO, errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return {};
    }
    return { child, pipeFds[0] };
}

// Reads the program's output to its end and waits for it.
inline ProgramResult waitForProgram(const StartedProgram& started)
{
    ProgramResult result;
    if (started.pid < 0)
        return result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(started.output, buffer, sizeof buffer)) > 0;)
        result.output.append(buffer, std::size_t(n));
    ::close(started.output);
    int status = 0;
    ::waitpid(started.pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Runs the built program without a display, its output captured.
inline ProgramResult runProgram(const std::vector<std::string>& arguments, const TempFolder& config)
{
    return waitForProgram(startProgram(arguments, config));
}

// The same, run in workingFolder (relative paths among the arguments name
// files there).
inline ProgramResult runProgramIn(
    const std::vector<std::string>& arguments, const TempFolder& config, const TempFolder& workingFolder)
{
    return waitForProgram(startProgram(arguments, config, {}, workingFolder.Path().string()));
}
