#pragma once

// Running work as a plain user would, also when the tests run as root: the
// child process that does it gives up every capability (so root passes over
// no permission, ownership or sticky bit), and, through the secure bits, the
// programs it starts get none back. Run as another user, nothing changes.
// A folder made read-only with chmod then stops the work as it stops a user.

#include <cerrno>
#include <functional>
#include <string>

#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

//! Makes the calling process a plain user for good (call it in a child made
//! for it); false when the system does not allow it.
inline bool BecomePlainUser()
{
    if (::geteuid() != 0)
        return true;
    constexpr int keepNoRootPowers
        = SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP | SECBIT_NO_SETUID_FIXUP_LOCKED;
    if (::prctl(PR_SET_SECUREBITS, keepNoRootPowers) != 0)
        return false;
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] {};
    return ::syscall(SYS_capset, &header, none) == 0;
}

//! What a child wrote into the pipe (its standard output, or what it
//! returned) and how it ended.
struct ChildResult {
    //! The exit status, or -1 when it did not exit.
    int status = -1;
    std::string output;
};

//! Runs body in a child process with a pipe whose write end is given to body;
//! reads what comes through it to the end and waits for the child. body
//! returns the child's exit status.
inline ChildResult RunInChild(const std::function<int(int pipeEnd)>& body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return { -1, "(no pipe)" };
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::_exit(body(fds[1]));
    }
    ::close(fds[1]);
    ChildResult result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        result.output.append(buffer, std::size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

//! Runs work in a child process that the system treats as a plain user and
//! returns the text work returned ("(the child failed) ..." otherwise).
inline std::string InChildAsPlainUser(const std::function<std::string()>& work)
{
    const ChildResult result = RunInChild([&](int pipeEnd) {
        if (!BecomePlainUser())
            return 2;
        const std::string text = work();
        return ::write(pipeEnd, text.data(), text.size()) == ssize_t(text.size()) ? 0 : 1;
    });
    return result.status == 0 ? result.output : "(the child failed) " + result.output;
}

//! Runs a shell command line as a plain user: its exit status and what it
//! wrote to its standard output and standard error, in one text.
inline ChildResult RunAsPlainUser(const std::string& commandLine)
{
    return RunInChild([&](int pipeEnd) {
        if (!BecomePlainUser())
            return 126;
        ::dup2(pipeEnd, STDOUT_FILENO);
        ::dup2(pipeEnd, STDERR_FILENO);
        ::close(pipeEnd);
        ::execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
}

} // namespace testsupport
