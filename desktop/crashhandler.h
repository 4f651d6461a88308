#pragma once

// The crash handler: when the program dies of a fault (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL) or an abort (SIGABRT), it writes a text report
// "errlog.txt" and, when gdb is installed, a core dump "crash.dmp" into the
// user's report folder, starts the report program beside the program, and
// lets the process end by the signal.

#include <csignal>
#include <string>

struct CrashHandlerOptions {
    //! Where the files go; empty for CrashReportFolder().
    std::string reportFolder;
    //! Write "crash.dmp" as an ELF core through gdb's gcore when gdb is found.
    bool writeCoreDump = true;
    //! Start the report program ("tagsmith-crashreport" beside the program).
    bool startReportProgram = true;
};

//! $XDG_STATE_HOME/Fernwick/Tagsmith, or ~/.local/state/Fernwick/Tagsmith.
std::string CrashReportFolder();

//! Prepares everything the handler needs (report folder path; program path;
//! user name; gdb) and installs the handler on an alternate stack. The report
//! folder is made (mode 0700) and checked to be a private folder of this user
//! only when a report is written. Returns false, installing nothing, when the
//! report folder is there already and is not a private folder of this user.
bool InstallCrashHandler(const CrashHandlerOptions& options = {});

//! Restores the signals' default actions and frees the alternate stack.
void RemoveCrashHandler();

//! Writes the report of a crash on this thread: errlog.txt, crash.dmp, and
//! starts the report program. where names the guarded function. Returns 1
//! when the report was written and the report program started, else 0.
//! Only the first call in a process writes; later ones return 0.
int WriteErrorReport(int signal, const siginfo_t* info, const void* context, const char* where);

//! The report's description of a signal with its si_code ("an Access
//! Violation", "an Integer Divide by Zero", "an Unknown exception type"...).
const char* CrashDescription(int signal, int code);
