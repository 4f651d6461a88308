#pragma once

// Running the independent readers (exiv2, exiftool, xmllint, ImageMagick)
// from tests. A reader that is not installed prints nothing, and a check
// that something is absent would then pass without testing anything: so a
// missing program fails the test loudly.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

//! True when an executable of that name is on the PATH.
inline bool IsToolInstalled(const std::string& tool)
{
    static std::map<std::string, bool> known;
    if (auto it = known.find(tool); it != known.end())
        return it->second;
    bool found = false;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t start = 0; !found && start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + tool;
        found = ::access(candidate.c_str(), X_OK) == 0;
        start = end + 1;
    }
    return known[tool] = found;
}

//! Runs a shell command line whose first word names the program and returns
//! what it wrote to its standard output. Adds a test failure when the
//! program is not installed or the shell cannot find it.
inline std::string ToolOutput(const std::string& commandLine)
{
    const std::string tool = commandLine.substr(0, commandLine.find(' '));
    if (!IsToolInstalled(tool)) {
        ADD_FAILURE() << "the program " << tool << " is not installed; the check cannot read anything";
        return {};
    }
    std::string output;
    FILE* pipe = ::popen(commandLine.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run: " << commandLine;
        return {};
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        ADD_FAILURE() << "the shell did not find the program of: " << commandLine;
    return output;
}

} // namespace testsupport
