/*
 * Installs handlers for the crash signals that write a text report (errlog.txt) about the fault
 * into a private per-user folder, optionally have gdb write a core dump beside it, and then start
 * a report program. InstallCrashHandler does everything that needs allocation or lookups ahead of
 * time: it fills the Prepared state, opens the probe pipe, primes backtrace and maps an alternate
 * signal stack. When a signal arrives, crashSignalHandler lets only the first crashing thread run
 * WriteErrorReport. That function formats every line by hand through the global ReportWriter,
 * reads possibly unmapped memory through safeRead and walks /proc/self/maps with the shared
 * MapsReader. The handler then restores the default action and raises the signal again, so the
 * process still ends by that signal; RemoveCrashHandler undoes the installation.
 */
#include "desktop/crashhandler.h"

#include "desktop/moduleversioninfo.h"

#include "desktop/pathhelpers.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <execinfo.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#ifndef TAGSMITH_VERSION
// Used when the build defines no version; WriteErrorReport reads it as three dot-separated
// numbers.
#define TAGSMITH_VERSION "0.0.0"
#endif

// Everything the signal handler touches is prepared at installation: the
// handler itself only calls async-signal-safe system functions (mkdir, open,
// write, read, stat, uname, fork, execve, waitpid...) and formats its text by
// hand into a static buffer; it allocates nothing. The one exception is the
// backtrace, which glibc writes without allocating once it has been primed.

extern char** environ;

namespace {

// The same list is used to install the handler and to restore the default actions, so both always
// cover the same signals.
constexpr int handledSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };
constexpr const char* reportFileName = "errlog.txt";
constexpr const char* dumpFileName = "crash.dmp";
// gdb writes to this name, and only a finished, nonempty dump is renamed to crash.dmp, so a
// partial dump never carries the final name.
constexpr const char* dumpPartFileName = "crash.dmp.part";
constexpr const char* reportProgramName = "tagsmith-crashreport";
// Sizes the stack the handler runs on; because it is limited, large buffers inside the handler are
// static instead of local.
constexpr std::size_t alternateStackSize = 256 * 1024;
// writeCoreDump polls every tenth of a second, so 120 seconds means 1200 polls before gdb is
// killed.
constexpr int gcoreTimeoutSeconds = 120;
// The first four bytes of every ELF file; writeModules lists only mappings whose first bytes match
// them.
constexpr char elfMagic[4] = { 0x7f, 'E', 'L', 'F' };

// Prepared at installation, read-only in the handler.
struct Prepared {
    // The trailing slash lets file names be appended directly, as in gcoreCommand and the folder
    // argument passed to the report program.
    std::string folder; // with a trailing "/"
    // The folder and each one above it, outermost first: made when a report
    // is written, so that a run without a crash leaves no folder behind.
    std::vector<std::string> foldersToMake;
    // Read from /proc/self/exe; empty when that fails, and then printed as "Unknown".
    std::string programPath;
    std::string programName; // file-name part
    // For example, "tagsmith.bin" gives "tagsmith"; a name with no dot stays whole, because rfind
    // returns npos and substr then takes everything.
    std::string programStem; // without extension
    std::string userName;
    // Empty when core dumps are off or gdb is not on PATH; writeCoreDump then does nothing.
    std::string gdbPath;
    std::string gcoreCommand; // "gcore <folder>crash.dmp.part"
    std::string reportProgram;
    long processors = 0;
    // Taken once at installation, so the handler can add it instead of calling localtime; a later
    // change of time zone is not seen.
    long utcOffsetSeconds = 0;
    bool startReportProgram = true;
    // nullptr when mmap failed; the handler then runs on the faulting thread's own stack.
    void* alternateStack = nullptr;
    // Set last, after all the other fields; it makes a second install a no-op and makes
    // WriteErrorReport do nothing before installation.
    bool installed = false;
};

// A function-local static, so the state exists even before installation and is constructed exactly
// once.
Prepared& prepared()
{
    static Prepared state;
    return state;
}

// Set by the first entry into the handler and never cleared, so a process writes at most one
// report through the handler.
std::atomic_flag reportStarted = ATOMIC_FLAG_INIT;
// The kernel thread id of the thread writing the report; it lets the handler tell a fault inside
// the report from a crash in another thread.
std::atomic<pid_t> reportingThread { 0 };

// ---- the report writer: a fixed buffer, flushed whenever it fills ----------

struct ReportWriter {
    // -1 until WriteErrorReport creates the report file; writes to -1 fail, and flush then simply
    // drops the buffered text.
    int fd = -1;
    char buffer[8192];
    std::size_t used = 0;

    // Retries interrupted and partial writes. On any other failure it drops the rest of the
    // buffer, so a full disk loses text instead of looping. used is reset in every case.
    void flush()
    {
        std::size_t done = 0;
        while (done < used) {
            const ssize_t written = ::write(fd, buffer + done, used - done);
            if (written <= 0) {
                if (written < 0 && errno == EINTR)
                    continue;
                break;
            }
            done += std::size_t(written);
        }
        used = 0;
    }
    // Flushes only when the buffer is full, so text leaves in blocks of 8192 bytes plus the final
    // flush.
    void put(char c)
    {
        if (used == sizeof buffer)
            flush();
        buffer[used++] = c;
    }
    void put(const char* text)
    {
        while (text && *text)
            put(*text++);
    }
    void put(const char* text, std::size_t length)
    {
        for (std::size_t i = 0; i < length; ++i)
            put(text[i]);
    }
    // Digits are produced least significant first, then padded up to width and put out in reverse.
    // For example, 255 in base 16 at width 4 gives "00ff". The do-while loop makes zero still
    // yield one digit.
    void unsignedNumber(unsigned long long value, unsigned base, int width, char pad = '0')
    {
        char digits[32];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value && count < 32);
        for (int i = count; i < width; ++i)
            put(pad);
        while (count)
            put(digits[--count]);
    }
    // Computes -(value+1)+1 so that the most negative value does not overflow when negated; for -5
    // this is 4 + 1 = 5, printed after the '-'.
    void decimal(long long value, int width = 0)
    {
        if (value < 0) {
            put('-');
            unsignedNumber((unsigned long long)(-(value + 1)) + 1, 10, width);
        } else {
            unsignedNumber((unsigned long long)value, 10, width);
        }
    }
    void hex(unsigned long long value, int width) { unsignedNumber(value, 16, width); }
    // "%-10lld"
    void leftDecimal(long long value, int width)
    {
        // Counts the sign as well as the digits: -42 starts at 2, one division leaves -4 and adds
        // 1, giving 3. With width 10 the text then gets 7 trailing spaces.
        int length = value < 0 ? 2 : 1;
        for (long long rest = value / 10; rest != 0; rest /= 10)
            ++length;
        decimal(value);
        for (int i = length; i < width; ++i)
            put(' ');
    }
};

// One global writer; after reportStarted only the reporting thread uses it, so no locking is done.
ReportWriter writer;

// ---- reading memory that may not be readable --------------------------------

// Copies n bytes from address through a pipe: the kernel reports an
// unreadable address as EFAULT instead of a second fault. Raw system calls,
// so that a sanitizer's interceptor does not check (and refuse) memory that
// the report reads on purpose, such as the stack's red zones.
int probePipe[2] = { -1, -1 };

// The write system call copies from address into the pipe and fails with EFAULT when the memory is
// unmapped; the bytes are then read back into out. The result is true only when all n bytes went
// through. The pipe is non-blocking, so a request larger than its capacity comes back short.
// Callers ask for 1 or 4 bytes.
bool safeRead(std::uintptr_t address, void* out, std::size_t n)
{
    if (probePipe[0] < 0)
        return false;
    const auto written = ssize_t(::syscall(SYS_write, probePipe[1], address, n));
    if (written > 0) {
        char* target = static_cast<char*>(out);
        std::size_t got = 0;
        while (got < std::size_t(written)) {
            const auto r = ssize_t(::syscall(SYS_read, probePipe[0], target + got, std::size_t(written) - got));
            if (r <= 0)
                break;
            got += std::size_t(r);
        }
    }
    // A short write counts as failure even though the bytes written were drained, so the next
    // probe starts with an empty pipe.
    return written == ssize_t(n);
}

// ---- /proc/self/maps ---------------------------------------------------------

struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    unsigned long long offset = 0;
    // Points into the reader's line buffer, which the next line overwrites; findMapping copies it
    // out before returning.
    const char* path = ""; // points into the reader's line
};

// Reads /proc/self/maps with plain read calls into fixed buffers, with no stdio and no allocation,
// so it can be used in the handler.
struct MapsReader {
    int fd = -1;
    char chunk[4096];
    std::size_t chunkUsed = 0;
    std::size_t chunkPos = 0;
    // A line longer than this is cut off, and the characters after the cut are skipped up to its
    // newline.
    char line[4096 + 256];

    bool open()
    {
        fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        chunkUsed = chunkPos = 0;
        return fd >= 0;
    }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    // At end of file it returns false only when no text was collected, so a last line without a
    // newline is still returned.
    bool nextLine()
    {
        std::size_t length = 0;
        for (;;) {
            if (chunkPos == chunkUsed) {
                const ssize_t r = ::read(fd, chunk, sizeof chunk);
                if (r <= 0) {
                    line[length] = 0;
                    return length > 0;
                }
                chunkUsed = std::size_t(r);
                chunkPos = 0;
            }
            const char c = chunk[chunkPos++];
            if (c == '\n') {
                line[length] = 0;
                return true;
            }
            if (length + 1 < sizeof line)
                line[length++] = c;
        }
    }
    // Accepts only lowercase hex digits, as the maps file writes them; it stops at the first other
    // character and leaves p there.
    static unsigned long long parseHex(const char*& p)
    {
        unsigned long long value = 0;
        for (;; ++p) {
            const char c = *p;
            if (c >= '0' && c <= '9')
                value = value * 16 + unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                value = value * 16 + unsigned(c - 'a' + 10);
            else
                return value;
        }
    }
    static void skipField(const char*& p)
    {
        while (*p && *p != ' ')
            ++p;
        while (*p == ' ')
            ++p;
    }
    // "start-end perms offset dev inode   path"
    bool next(Mapping& mapping)
    {
        if (!nextLine())
            return false;
        const char* p = line;
        mapping.start = std::uintptr_t(parseHex(p));
        if (*p == '-')
            ++p;
        mapping.end = std::uintptr_t(parseHex(p));
        while (*p == ' ')
            ++p;
        skipField(p); // perms
        mapping.offset = parseHex(p);
        while (*p == ' ')
            ++p;
        skipField(p); // device
        skipField(p); // inode
        mapping.path = p;
        return true;
    }
};

// One reader is shared by findMapping and writeModules; each call opens and closes it, so the two
// must not run nested.
MapsReader maps;

// The mapping that holds address; copies its path into pathOut. False when none does.
bool findMapping(std::uintptr_t address, Mapping& found, char* pathOut, std::size_t pathSize)
{
    // Rereads the whole maps file on every call; the path copied out is truncated to pathSize - 1
    // characters.
    if (!maps.open())
        return false;
    Mapping mapping;
    bool ok = false;
    while (maps.next(mapping)) {
        if (address >= mapping.start && address < mapping.end) {
            found = mapping;
            std::size_t i = 0;
            for (; mapping.path[i] && i + 1 < pathSize; ++i)
                pathOut[i] = mapping.path[i];
            pathOut[i] = 0;
            found.path = pathOut;
            ok = true;
            break;
        }
    }
    maps.close();
    return ok;
}

// Returns a pointer into path just after its last slash: the whole path when there is none, and ""
// when path ends with a slash.
const char* baseName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/')
            name = p + 1;
    }
    return name;
}

// ---- registers -----------------------------------------------------------------

std::uintptr_t programCounter(const ucontext_t* context)
{
#if defined(__x86_64__)
    return std::uintptr_t(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return std::uintptr_t(context->uc_mcontext.pc);
#else
    (void)context;
    return 0;
#endif
}

std::uintptr_t stackPointer(const ucontext_t* context)
{
#if defined(__x86_64__)
    return std::uintptr_t(context->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return std::uintptr_t(context->uc_mcontext.sp);
#else
    (void)context;
    // On other processors this is 0, and writeStack then dumps nothing.
    return 0;
#endif
}

void writeRegisters(const ucontext_t* context)
{
    writer.put("\nContext:\n");
#if defined(__x86_64__)
    const auto& r = context->uc_mcontext.gregs;
    struct Row {
        const char* names[3];
        int registers[3];
    };
    static constexpr Row rows[] = {
        { { "RDI:    0x", "  RSI: 0x", "  RAX:   0x" }, { REG_RDI, REG_RSI, REG_RAX } },
        { { "RBX:    0x", "  RCX: 0x", "  RDX:   0x" }, { REG_RBX, REG_RCX, REG_RDX } },
        { { "RIP:    0x", "  RBP: 0x", "  RSP:   0x" }, { REG_RIP, REG_RBP, REG_RSP } },
        { { "R8:     0x", "  R9:  0x", "  R10:   0x" }, { REG_R8, REG_R9, REG_R10 } },
        { { "R11:    0x", "  R12: 0x", "  R13:   0x" }, { REG_R11, REG_R12, REG_R13 } },
        { { "R14:    0x", "  R15: 0x", "  EFlags:0x" }, { REG_R14, REG_R15, REG_EFL } },
    };
    for (const auto& row : rows) {
        for (int i = 0; i < 3; ++i) {
            writer.put(row.names[i]);
            writer.hex((unsigned long long)r[row.registers[i]], 16);
        }
        writer.put('\n');
    }
    writer.put("SegCs:  0x");
    // The low 16 bits of the packed CS/GS/FS register slot hold CS.
    writer.hex((unsigned long long)r[REG_CSGSFS] & 0xFFFF, 4);
    writer.put("  Err: 0x");
    writer.hex((unsigned long long)r[REG_ERR], 8);
    writer.put("  Trap:  0x");
    writer.hex((unsigned long long)r[REG_TRAPNO], 8);
    writer.put('\n');
#elif defined(__aarch64__)
    const auto& m = context->uc_mcontext;
    // Prints X0 to X30, three to a line; X0 to X9 get one more blank so that the columns line up.
    for (int i = 0; i < 31; ++i) {
        writer.put('X');
        writer.decimal(i);
        writer.put(i < 10 ? ":  0x" : ": 0x");
        writer.hex(m.regs[i], 16);
        writer.put(i % 3 == 2 ? "\n" : "  ");
    }
    writer.put("\nSP:   0x");
    writer.hex(m.sp, 16);
    writer.put("  PC: 0x");
    writer.hex(m.pc, 16);
    writer.put("  PState: 0x");
    writer.hex(m.pstate, 8);
    writer.put('\n');
#else
    (void)context;
    writer.put("(not available on this processor)\n");
#endif
}

// ---- report sections ---------------------------------------------------------

// "%d/%d/%d %02d:%02d:%02d": month, day, year, hour, minute, second.
void writeTime(long long secondsSinceEpoch)
{
    // Splits the time into whole days and seconds of the day. A negative remainder is moved into
    // the previous day, so times before 1970 round down.
    long long days = secondsSinceEpoch / 86400;
    long long rest = secondsSinceEpoch % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
    days += 719468;
    // For 0 seconds: days becomes 719468, so era is 4 and dayOfEra 135080. Then yearOfEra is 369,
    // dayOfYear 306 and mp 10. That gives day 1, month 1 and year 369 + 1600 + 1 = 1970.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long mp = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    writer.decimal(month);
    writer.put('/');
    writer.decimal(day);
    writer.put('/');
    writer.decimal(year);
    writer.put(' ');
    // Hours, minutes and seconds are padded to two digits; month, day and year are not padded.
    writer.decimal(rest / 3600, 2);
    writer.put(':');
    writer.decimal(rest / 60 % 60, 2);
    writer.put(':');
    writer.decimal(rest % 60, 2);
}

void writeLocalTime(long long secondsSinceEpoch)
{
    writeTime(secondsSinceEpoch + prepared().utcOffsetSeconds);
}

// The value of "Name:  1234 kB" in a /proc file, in kB; -1 when missing.
long long procValueKb(const char* file, const char* name)
{
    // Reads the whole file into a static 8192-byte buffer with one byte kept for the terminator,
    // so a name beyond that point is not found. A match needs the name at the start of a line
    // followed directly by ':'. A value with no digits returns 0.
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    static char text[8192];
    std::size_t used = 0;
    for (;;) {
        const ssize_t r = ::read(fd, text + used, sizeof text - 1 - used);
        if (r <= 0)
            break;
        used += std::size_t(r);
    }
    ::close(fd);
    text[used] = 0;
    const std::size_t nameLength = std::strlen(name);
    for (const char* line = text; *line;) {
        if (std::strncmp(line, name, nameLength) == 0 && line[nameLength] == ':') {
            const char* p = line + nameLength + 1;
            while (*p == ' ' || *p == '\t')
                ++p;
            long long value = 0;
            while (*p >= '0' && *p <= '9')
                value = value * 10 + (*p++ - '0');
            return value;
        }
        const char* newline = std::strchr(line, '\n');
        if (!newline)
            break;
        line = newline + 1;
    }
    return -1;
}

void writeMegabytes(long long kilobytes, const char* text)
{
    // Rounds up: 1025 kB prints as 2 MB. A missing value (-1) prints as 0.
    writer.decimal(kilobytes < 0 ? 0 : (kilobytes + 1023) / 1024);
    writer.put(text);
}

void writeSystemInformation()
{
    const Prepared& p = prepared();
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    writer.put("Error occurred at ");
    writeLocalTime(now.tv_sec);
    writer.put(".\n");
    writer.put(p.programPath.empty() ? "Unknown" : p.programPath.c_str());
    writer.put(", run by ");
    writer.put(p.userName.empty() ? "Unknown" : p.userName.c_str());
    writer.put(".\n");

    utsname system {};
    writer.put("Operating system:  ");
    // When uname fails, system stays zero-filled, so the machine type below prints as "unknown".
    if (::uname(&system) == 0) {
        writer.put(system.sysname);
        writer.put(" (");
        writer.put(system.release);
        writer.put(").\n");
    } else {
        writer.put("unknown (unknown).\n");
    }
    writer.decimal(p.processors);
    writer.put(" processor(s), type ");
    writer.put(system.machine[0] ? system.machine : "unknown");
    writer.put(".\n");

    const long long total = procValueKb("/proc/meminfo", "MemTotal");
    const long long available = procValueKb("/proc/meminfo", "MemAvailable");
    // Printed only when both values are known; for example, 8000000 kB total with 2000000 kB
    // available gives 75.
    if (total > 0 && available >= 0) {
        writer.decimal((total - available) * 100 / total);
        writer.put("% memory in use.\n");
    }
    writeMegabytes(total, " MBytes physical memory.\n");
    writeMegabytes(available, " MBytes physical memory free.\n");
    writeMegabytes(procValueKb("/proc/meminfo", "SwapTotal"), " MBytes paging file.\n");
    writeMegabytes(procValueKb("/proc/meminfo", "SwapFree"), " MBytes paging file free.\n");
    writeMegabytes(procValueKb("/proc/self/status", "VmSize"), " MBytes user address space in use.\n");
}

void writeFaultAddress(int signal, const siginfo_t* info, const ucontext_t* context)
{
    // Runs only for SIGSEGV and SIGBUS raised by the kernel (si_code > 0); a signal sent by kill
    // or raise has a code of 0 or less, and its si_addr means nothing.
    if (!info || (signal != SIGSEGV && signal != SIGBUS) || info->si_code <= 0)
        return;
    const char* access = "Access to";
#if defined(__x86_64__)
    // Bit 1 of the page-fault error code is set for a write.
    access = (context->uc_mcontext.gregs[REG_ERR] & 2) ? "Write to" : "Read from";
#else
    (void)context;
#endif
    writer.put(access);
    writer.put(" location ");
    writer.hex(std::uintptr_t(info->si_addr), 16);
    writer.put(" caused an access violation.\n");
}

void writeCodeBytes(std::uintptr_t pc)
{
    writer.put("\nBytes at the instruction pointer:\n");
    for (int i = 0; i < 16; ++i) {
        unsigned char byte = 0;
        if (pc && safeRead(pc + std::uintptr_t(i), &byte, 1)) {
            writer.hex(byte, 2);
            writer.put(' ');
        } else {
            writer.put("?? ");
        }
    }
    writer.put('\n');
}

// Double words of the stack from sp on, four to a line, with their characters.
void writeStack(std::uintptr_t sp)
{
    writer.put("\n\nStack:\n");
    Mapping stack;
    static char stackPath[512];
    // Dumps at most 12288 bytes above sp, and less when the mapping holding sp ends sooner; a zero
    // sp dumps nothing.
    std::uintptr_t end = sp + 12288;
    if (findMapping(sp, stack, stackPath, sizeof stackPath) && stack.end < end)
        end = stack.end;
    if (!sp)
        end = sp;
    std::uint32_t line[4];
    int inLine = 0;
    std::uintptr_t lineAddress = sp;
    // Pads each missing word with 9 blanks (8 hex digits plus a space) so that the character
    // column lines up. Then it prints each word's bytes from its lowest 8 bits up, with
    // unprintable bytes as '.'.
    auto finishLine = [&]() {
        for (int i = inLine; i < 4; ++i)
            writer.put("         ");
        for (int i = 0; i < inLine; ++i) {
            for (int b = 0; b < 4; ++b) {
                const unsigned char c = (unsigned char)(line[i] >> (8 * b));
                writer.put(c >= 32 && c <= 126 ? char(c) : '.');
            }
        }
        writer.put('\n');
        inLine = 0;
    };
    for (std::uintptr_t address = sp; address + 4 <= end; address += 4) {
        std::uint32_t word = 0;
        // The first unreadable word ends the dump; the partial line is finished before the message
        // is written.
        if (!safeRead(address, &word, sizeof word)) {
            if (inLine)
                finishLine();
            writer.put("Exception encountered during stack dump.\n");
            return;
        }
        if (inLine == 0) {
            lineAddress = address;
            writer.put("0x");
            writer.hex(lineAddress, 16);
            writer.put(": ");
        }
        writer.hex(word, 8);
        writer.put(' ');
        line[inLine++] = word;
        if (inLine == 4)
            finishLine();
    }
    if (inLine)
        finishLine();
    writer.put('\n');
}

void writeBacktrace()
{
    writer.put("\nBacktrace:\n");
    // The flush is needed because backtrace_symbols_fd writes straight to the file descriptor;
    // without it the backtrace would appear before text still in the buffer.
    writer.flush();
    void* frames[64];
    // Takes at most 64 frames, counted from the handler's own frames.
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, writer.fd);
}

void writeVersionNumbers(
    const char* label, std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d)
{
    writer.put(label);
    writer.decimal(a);
    writer.put('.');
    writer.decimal(b);
    writer.put('.');
    writer.decimal(c);
    writer.put('.');
    writer.decimal(d);
    writer.put('\n');
}

void writeVersionInformation(const char* path)
{
    // Static: the handler runs on a small alternate stack.
    static CModuleVersionInfo version;
    static char text[200];
    // The same static object and text buffer serve every module; Init and Release bracket each
    // module's use of them.
    version.Init(path);
    writer.put("Version Information:\n");
    // Pairs each label with the getter that fills text, so all three lines go through one loop.
    const struct {
        const char* label;
        int (CModuleVersionInfo::*get)(char*, int) const;
    } texts[] = { { "   Company:    ", &CModuleVersionInfo::GetCompanyName },
        { "   Product:    ", &CModuleVersionInfo::GetProductName },
        { "   FileDesc:   ", &CModuleVersionInfo::GetFileDescription } };
    for (const auto& line : texts) {
        (version.*line.get)(text, sizeof text - 1);
        writer.put(line.label);
        writer.put(text);
        writer.put('\n');
    }
    std::uint16_t a, b, c, d;
    version.GetFileVersion(a, b, c, d);
    writeVersionNumbers("   FileVer:    ", a, b, c, d);
    version.GetProductVersion(a, b, c, d);
    writeVersionNumbers("   ProdVer:    ", a, b, c, d);
    version.Release();
}

void writeModule(int number, std::uintptr_t base, std::uintptr_t end, const char* path)
{
    writer.put("Module ");
    writer.decimal(number);
    writer.put('\n');
    writer.put(path);
    writer.put("\nImage Base: 0x");
    writer.hex(base, 16);
    writer.put("  Image Size: 0x");
    // The image size spans the merged mappings of the module, from the first start to the last
    // end.
    writer.hex(end - base, 8);
    writer.put('\n');
    struct stat info {};
    const bool known = ::stat(path, &info) == 0;
    writer.put("File Size:  ");
    // When stat fails, the size prints as 0 and no file time is written.
    writer.leftDecimal(known ? (long long)info.st_size : 0, 10);
    writer.put("  File Time:  ");
    if (known)
        writeLocalTime(info.st_mtim.tv_sec);
    writer.put('\n');
    writeVersionInformation(path);
    writer.put('\n');
}

// Every ELF file mapped into the process, in ascending address order.
void writeModules()
{
    writer.put("\nModules:\n\n");
    if (!maps.open())
        return;
    static char current[4096 + 256];
    current[0] = 0;
    std::uintptr_t base = 0;
    std::uintptr_t end = 0;
    bool elf = false;
    int number = 0;
    Mapping mapping;
    while (maps.next(mapping)) {
        // Consecutive mappings of the same path at or above the previous end extend one module; a
        // library mapped in four segments thus gives one entry.
        const bool samePath = current[0] && std::strcmp(mapping.path, current) == 0 && mapping.start >= end;
        if (samePath) {
            end = mapping.end;
            continue;
        }
        // A module is written only once a different mapping follows it, which is why the last one
        // is written after the loop.
        if (current[0] && elf)
            writeModule(++number, base, end, current);
        current[0] = 0;
        elf = false;
        // Anonymous and pseudo mappings such as "[heap]" are skipped, and they also end the module
        // before them.
        if (mapping.path[0] != '/')
            continue;
        std::size_t i = 0;
        for (; mapping.path[i] && i + 1 < sizeof current; ++i)
            current[i] = mapping.path[i];
        current[i] = 0;
        base = mapping.start;
        end = mapping.end;
        char magic[4] = {};
        // Counted as ELF only when the mapping starts at file offset 0 and its first bytes hold
        // the magic; this leaves out mapped data files.
        elf = mapping.offset == 0 && safeRead(base, magic, 4) && std::memcmp(magic, elfMagic, 4) == 0;
    }
    if (current[0] && elf)
        writeModule(++number, base, end, current);
    maps.close();
}

// ---- files and programs ------------------------------------------------------

// The folder must be a real folder (no symlink) of this user that nobody else
// can enter; a folder of ours with a wider mode is narrowed.
int openPrivateFolder(const std::string& folder)
{
    // O_NOFOLLOW refuses a symlink as the last component. The checks run fstat on the descriptor
    // already opened, so they hold for the folder actually opened. The caller must close the
    // returned descriptor.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        ::close(fd);
        return -1;
    }
    // Any group or other permission bit leads to chmod 0700; if narrowing fails, the folder is
    // refused.
    if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The report folder, opened by the handler once it writes a report.
int reportFolderFd = -1;

// Makes the missing folders down to the report folder (mode 0700) and opens
// it; -1 when it cannot be made or is not a private folder of ours.
int openReportFolder()
{
    const Prepared& p = prepared();
    // mkdir errors are ignored (an existing folder is normal); openPrivateFolder then decides
    // whether the last folder, the report folder itself, can be used.
    for (const std::string& folder : p.foldersToMake)
        ::mkdir(folder.c_str(), 0700);
    return openPrivateFolder(p.foldersToMake.back());
}

// A new file in the report folder; an entry already there (a symlink
// included) is removed first and never followed.
int createReportFile(const char* name)
{
    // unlinkat removes an earlier report or a planted symlink. O_EXCL with O_NOFOLLOW makes the
    // open fail, instead of following an entry, if one appears in between.
    const int folder = reportFolderFd;
    ::unlinkat(folder, name, 0);
    return ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Takes non-negative values only (here a process id) and writes the digits and a terminator into
// out.
void formatNumber(char* out, long long value)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value && count < 24);
    int i = 0;
    while (count)
        out[i++] = digits[--count];
    out[i] = 0;
}

void silenceOutput()
{
    // Points all three standard streams of the gdb child at /dev/null so that its output does not
    // reach the crashed program's terminal; the dup2 copies do not inherit the close-on-exec flag.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
}

// crash.dmp: gdb attaches to this process and writes its core. The child may
// trace us only once we allowed it (Yama); it waits on a pipe until then.
void writeCoreDump()
{
    const Prepared& p = prepared();
    if (p.gdbPath.empty())
        return;
    static char pidText[24];
    formatNumber(pidText, ::getpid());
    const int folder = reportFolderFd;
    ::unlinkat(folder, dumpPartFileName, 0);

    int go[2];
    // The child blocks reading this pipe until the parent closes its write end; read then returns
    // 0 at end of file.
    if (::pipe2(go, O_CLOEXEC) != 0)
        return;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(go[0]);
        ::close(go[1]);
        return;
    }
    if (child == 0) {
        ::close(go[1]);
        char byte;
        // Released only after PR_SET_PTRACER below, so gdb never tries to attach before it is
        // allowed to.
        while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
        }
        silenceOutput();
        // --nx skips gdb's init files, --batch makes it exit after the commands, -p attaches to
        // this process, and -ex runs gcore, which writes the .part file.
        const char* argv[] = { p.gdbPath.c_str(), "--nx", "--batch", "-p", pidText, "-ex", p.gcoreCommand.c_str(),
            nullptr };
        ::execve(p.gdbPath.c_str(), const_cast<char* const*>(argv), environ);
        ::_exit(127);
    }
    ::close(go[0]);
#ifdef PR_SET_PTRACER
    ::prctl(PR_SET_PTRACER, (unsigned long)child, 0, 0, 0);
#endif
    ::close(go[1]); // the child goes on
    int status = 0;
    bool ended = false;
    // Polls with WNOHANG every 100 ms, so the handler never waits on gdb longer than the timeout.
    for (int tenths = 0; tenths < gcoreTimeoutSeconds * 10; ++tenths) {
        const pid_t result = ::waitpid(child, &status, WNOHANG);
        if (result == child) {
            ended = true;
            break;
        }
        if (result < 0 && errno != EINTR)
            break;
        const timespec pause { 0, 100 * 1000 * 1000 };
        ::nanosleep(&pause, nullptr);
    }
    // On timeout the child is killed and then reaped, so no zombie is left behind.
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    struct stat info {};
    // The dump is renamed only when gdb exited with 0 and left a regular, nonempty part file; in
    // every other case the part file is removed.
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0
        && ::fstatat(folder, dumpPartFileName, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
        && info.st_size > 0)
        ::renameat(folder, dumpPartFileName, folder, dumpFileName);
    else
        ::unlinkat(folder, dumpPartFileName, 0);
}

// The report program, not waited for: "<program> <name> <folder/>".
bool startReportProgram()
{
    const Prepared& p = prepared();
    // Skipped when disabled in the options or when the program beside the executable is not
    // executable.
    if (!p.startReportProgram || ::access(p.reportProgram.c_str(), X_OK) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // A grandchild, so that nobody has to reap it.
        if (::fork() != 0)
            ::_exit(0);
        const char* argv[]
            = { p.reportProgram.c_str(), p.programName.c_str(), p.folder.c_str(), nullptr };
        ::execve(p.reportProgram.c_str(), const_cast<char* const*>(argv), environ);
        ::_exit(127);
    }
    // Reaps the intermediate child, which exits at once; the grandchild is reparented and runs on
    // its own.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // True once the intermediate child exited with 0; this says nothing about the report program
    // itself.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void resetAndRaise(int signal)
{
    // Restores the default action so that the raised signal ends the process by that same signal.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // Delivered when the handler returns (the signal is blocked meanwhile); a
    // fault that is not delivered that way recurs at the faulting instruction.
    ::raise(signal);
}

void crashSignalHandler(int signal, siginfo_t* info, void* context)
{
    // errno is saved on entry and restored at the end, for the rare case where the handler
    // returns.
    const int savedErrno = errno;
    const pid_t thread = pid_t(::syscall(SYS_gettid));
    if (reportStarted.test_and_set()) {
        // A crash inside the report ends the process at once; another thread
        // that crashes meanwhile waits for the first report to end the process.
        if (reportingThread.load() == thread)
            resetAndRaise(signal);
        else
            for (;;)
                ::pause();
        return;
    }
    // Stored before the report starts, so a fault inside the report is recognised as coming from
    // this thread.
    reportingThread.store(thread);
    WriteErrorReport(signal, info, context, "main");
    resetAndRaise(signal);
    // Reached only if the raised signal does not end the process.
    errno = savedErrno;
}

// An absolute variable value is used as it is, and a relative one is ignored. Otherwise the folder
// falls back to HOME, then to the password entry's home, plus belowHome; the result is empty when
// neither is found.
std::string environmentFolder(const char* variable, const char* belowHome)
{
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return value;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* entry = ::getpwuid(::getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    return home ? std::string(home) + belowHome : std::string();
}

// Returns the first absolute PATH entry that holds an executable program. Empty and relative
// entries are skipped, and "/usr/bin:/bin" is used when PATH is unset or empty.
std::string findInPath(const char* program)
{
    const char* path = std::getenv("PATH");
    std::string list = path && *path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto colon = std::min(list.find(':', start), list.size());
        std::string candidate = list.substr(start, colon - start);
        start = colon + 1;
        if (candidate.empty() || candidate.front() != '/')
            continue;
        candidate += '/';
        candidate += program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::string programPath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        // readlink neither terminates nor reports truncation, so a result that fills the buffer
        // may be cut short; the buffer is then doubled and the call tried again.
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (std::size_t(length) < buffer.size())
            return std::string(buffer.data(), std::size_t(length));
        buffer.resize(buffer.size() * 2);
    }
}

// A report folder that is there already must be a private folder of ours; a
// missing one is made when a report is written.
bool missingOrPrivateFolder(const std::string& folder)
{
    struct stat info {};
    // A missing path is accepted; any other lstat failure refuses the folder.
    if (::lstat(folder.c_str(), &info) != 0)
        return errno == ENOENT;
    const int fd = openPrivateFolder(folder);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

std::string CrashReportFolder()
{
    // For example, with no XDG_STATE_HOME and HOME set to /home/user, this gives
    // /home/user/.local/state/Fernwick/Tagsmith; the result is empty when no home is found.
    const std::string state = environmentFolder("XDG_STATE_HOME", "/.local/state");
    return state.empty() ? std::string() : state + "/Fernwick/Tagsmith";
}

const char* CrashDescription(int signal, int code)
{
    // Only SIGBUS, SIGILL and SIGFPE look at code.
    switch (signal) {
    case SIGSEGV:
        return "an Access Violation";
    case SIGBUS:
        return code == BUS_ADRALN ? "a Datatype Misalignment" : "an In Page Error";
    case SIGILL:
        return code == ILL_PRVOPC || code == ILL_PRVREG ? "a Privileged Instruction" : "an Illegal Instruction";
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            return "an Integer Divide by Zero";
        case FPE_INTOVF:
            return "an Integer Overflow";
        case FPE_FLTDIV:
            return "a Float Divide by Zero";
        case FPE_FLTOVF:
            return "a Float Overflow";
        case FPE_FLTUND:
            return "a Float Underflow";
        case FPE_FLTRES:
            return "a Float Inexact Result";
        case FPE_FLTINV:
            return "a Float Invalid Operation";
        case FPE_FLTSUB:
            return "a Array Bounds Exceeded";
        default:
            return "an Unknown exception type";
        }
    case SIGABRT:
        return "an Abort (an uncaught C++ exception or a failed check)";
    default:
        return "an Unknown exception type";
    }
}

bool InstallCrashHandler(const CrashHandlerOptions& options)
{
    Prepared& p = prepared();
    // Installing again does nothing and still reports success.
    if (p.installed)
        return true;

    std::string folder = options.reportFolder.empty() ? CrashReportFolder() : options.reportFolder;
    StripTrailingSlash(folder);
    // The folder is checked now, so an unusable folder refuses installation instead of failing at
    // crash time; nothing is installed then.
    if (folder.empty() || !missingOrPrivateFolder(folder))
        return false;
    p.foldersToMake = FoldersAlongPath(folder);
    p.folder = folder + "/";

    p.programPath = programPath();
    p.programName = baseName(p.programPath.c_str());
    p.programStem = p.programName.substr(0, p.programName.rfind('.'));
    if (p.programName.empty())
        p.programName = p.programStem = "Unknown";
    if (const passwd* entry = ::getpwuid(::getuid()))
        p.userName = entry->pw_name;
    p.processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (::localtime_r(&now, &local))
        p.utcOffsetSeconds = local.tm_gmtoff;
    // Looked up once here; the handler only uses the stored path.
    p.gdbPath = options.writeCoreDump ? findInPath("gdb") : std::string();
    p.gcoreCommand = "gcore " + p.folder + dumpPartFileName;
    // The report program is expected beside the executable.
    p.reportProgram = ParentFolderOf(p.programPath) + "/" + reportProgramName;
    p.startReportProgram = options.startReportProgram;

    // Non-blocking, so safeRead never blocks on a full pipe; the pipe is created once and kept
    // across reinstalls.
    if (probePipe[0] < 0 && ::pipe2(probePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        probePipe[0] = probePipe[1] = -1;
    // The first backtrace loads the unwinder; do it now, not in the handler.
    void* frames[4];
    ::backtrace(frames, 4);

    // sigaltstack affects only the calling thread, so other threads run the handler on their own
    // stacks.
    p.alternateStack = ::mmap(nullptr, alternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p.alternateStack != MAP_FAILED) {
        stack_t stack {};
        stack.ss_sp = p.alternateStack;
        stack.ss_size = alternateStackSize;
        ::sigaltstack(&stack, nullptr);
    } else {
        p.alternateStack = nullptr;
    }

    struct sigaction action {};
    action.sa_sigaction = crashSignalHandler;
    // Without SA_NODEFER, the handled signal stays blocked while the handler runs, which
    // resetAndRaise relies on.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : handledSignals)
        ::sigaction(signal, &action, nullptr);
    p.installed = true;
    return true;
}

void RemoveCrashHandler()
{
    Prepared& p = prepared();
    if (!p.installed)
        return;
    // After this the handler can be installed again; Prepared keeps its old strings until then.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : handledSignals)
        ::sigaction(signal, &action, nullptr);
    if (p.alternateStack) {
        stack_t stack {};
        stack.ss_flags = SS_DISABLE;
        ::sigaltstack(&stack, nullptr);
        ::munmap(p.alternateStack, alternateStackSize);
        p.alternateStack = nullptr;
    }
    if (reportFolderFd >= 0)
        ::close(reportFolderFd);
    reportFolderFd = -1;
    p.installed = false;
}

int WriteErrorReport(int signal, const siginfo_t* info, const void* rawContext, const char* where)
{
    const Prepared& p = prepared();
    // May also be called directly; it returns 0 when nothing is installed or the report file
    // cannot be made, and 1 when the report program was started.
    if (!p.installed)
        return 0;
    const auto* context = static_cast<const ucontext_t*>(rawContext);

    reportFolderFd = openReportFolder();
    writer.fd = reportFolderFd < 0 ? -1 : createReportFile(reportFileName);
    writer.used = 0;
    if (writer.fd < 0) {
        static constexpr char message[] = "Error creating exception report\n";
        [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
        return 0;
    }

    // With no context, pc and sp are 0, and the register, code-byte and stack sections are left
    // out.
    const std::uintptr_t pc = context ? programCounter(context) : 0;
    const std::uintptr_t sp = context ? stackPointer(context) : 0;

    writer.put("Application Devododo2 ");
    {
        // TAGSMITH_VERSION "major.minor.patch" as "%u.%02u.%02u".
        unsigned numbers[3] = {};
        int part = 0;
        // For example, "1.2.3" prints as "1.02.03". Characters other than digits and dots are
        // ignored, and a fourth part is dropped.
        for (const char* c = TAGSMITH_VERSION; *c && part < 3; ++c) {
            if (*c == '.')
                ++part;
            else if (*c >= '0' && *c <= '9')
                numbers[part] = numbers[part] * 10 + unsigned(*c - '0');
        }
        writer.decimal(numbers[0]);
        writer.put('.');
        writer.decimal(numbers[1], 2);
        writer.put('.');
        writer.decimal(numbers[2], 2);
    }
    writer.put("\n\n");

    static char modulePath[4096 + 256];
    Mapping module;
    // Names the file of the mapping that holds pc, or "Unknown" when none does.
    const char* moduleName = pc && findMapping(pc, module, modulePath, sizeof modulePath) && modulePath[0]
        ? baseName(modulePath)
        : "Unknown";
    writer.put(p.programStem.c_str());
    writer.put(" caused ");
    writer.put(CrashDescription(signal, info ? info->si_code : 0));
    writer.put(" (signal ");
    writer.decimal(signal);
    writer.put(", code ");
    writer.decimal(info ? info->si_code : 0);
    writer.put(") \nin module ");
    writer.put(moduleName);
    writer.put(" at 0x");
    writer.hex(pc, 16);
    writer.put(".\n\n");

    writer.put("Exception handler called in ");
    writer.put(where ? where : "Unknown");
    writer.put(".\n");
    writeSystemInformation();
    writeFaultAddress(signal, info, context);
    if (context) {
        writeRegisters(context);
        writeCodeBytes(pc);
        writeStack(sp);
    }
    // The backtrace and module list need no context, so they are written in every case.
    writeBacktrace();
    writeModules();
    writer.put("\n===== [end of ");
    writer.put(reportFileName);
    writer.put("] =====\n");
    // The fsync puts the report on disk before gdb runs, so the text survives even if gdb hangs
    // and is killed.
    writer.flush();
    ::fsync(writer.fd);
    ::close(writer.fd);
    writer.fd = -1;

    writeCoreDump();
    return startReportProgram() ? 1 : 0;
}
