#include "platform/cleanup/imitempcleanup.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <pthread.h>
#include <unistd.h>

namespace ZAVEzi {

namespace {

// A group of rewrites holds up to 64 temporary files at once, besides an
// export, a workbook and its folder, and a Trash entry's two paths.
constexpr std::size_t SlotCount = 256;
constexpr std::array<int, 3> CleanedSignals = {SIGTERM, SIGINT, SIGHUP};

// Each slot holds a heap copy of a path (malloc aligns it to 16 bytes) with
// two flags in its low bits, or 0. The handler only loads them. The handler
// sets `removing` before it reads the slots, and a thread publishes a slot
// before it reads `removing`: with every one of these accesses sequentially
// consistent, either the handler sees the slot or the thread sees the flag.
constexpr std::uintptr_t BeingMade = 1;
constexpr std::uintptr_t FolderFlag = 2;
constexpr std::uintptr_t FlagBits = BeingMade | FolderFlag;

std::array<std::atomic<std::uintptr_t>, SlotCount> slots{};
// Set while a handler removes the registered paths.
std::atomic<bool> removing{false};
// Serialises the threads that install the handler.
std::mutex installing;

char* PathOf(std::uintptr_t word) { return reinterpret_cast<char*>(word & ~FlagBits); }

//! Frees the path of a word taken out of its slot. While a handler removes
//! the registered paths it may still be reading it: it is then left to the
//! process's end.
void FreePath(std::uintptr_t word)
{
    if (word && !removing.load())
        std::free(PathOf(word));
}

//! How long, in milliseconds, a handler waits in all for the creations and
//! renames under way: one stuck that long (a hung network folder) is not
//! waited for.
constexpr int SettleWaitLimit = 2000;

//! The slot's word once no creation or rename is under way in it (a thread
//! in one blocks the signals, so the one waiting here is another thread), or
//! as it is once waitsLeft milliseconds have been spent.
std::uintptr_t SettledWord(const std::atomic<std::uintptr_t>& slot, int& waitsLeft)
{
    std::uintptr_t word = slot.load();
    while ((word & BeingMade) && waitsLeft > 0) {
        const timespec millisecond{0, 1000000};
        ::nanosleep(&millisecond, nullptr);
        --waitsLeft;
        word = slot.load();
    }
    return word;
}

void RemoveRegisteredPaths(int signal)
{
    const int savedErrno = errno;
    // Threads that would make or settle a path from now on wait (see
    // WaitWhileRemoving): the removal sees a whole entry or none of it.
    removing.store(true);
    // Files first: a registered folder holds only registered files.
    int waitsLeft = SettleWaitLimit;
    for (auto& slot : slots) {
        const std::uintptr_t word = SettledWord(slot, waitsLeft);
        if (word && !(word & (BeingMade | FolderFlag)))
            ::unlink(PathOf(word));
    }
    for (auto& slot : slots) {
        const std::uintptr_t word = slot.load();
        if (word && (word & FolderFlag) && !(word & BeingMade))
            ::rmdir(PathOf(word));
    }
    // End the process as the signal would have: the handler is installed
    // only over the default disposition. The signal, blocked while this
    // handler runs, is delivered as soon as it is unblocked.
    struct sigaction byDefault{};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    ::raise(signal);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // Only a disposition another thread changed meanwhile lets the process
    // go on.
    removing.store(false);
    errno = savedErrno;
}

//! While a handler on another thread removes the registered paths, a path
//! made or settled here could escape it half done (a Trash record whose file
//! was already removed, an image renamed over after its previous version left
//! the Trash). The creating thread waits instead; the handler then ends the
//! process, or lets it go on.
void WaitWhileRemoving()
{
    while (removing.load()) {
        const timespec millisecond{0, 1000000};
        ::nanosleep(&millisecond, nullptr);
    }
}

//! Installs the handler for each signal whose disposition is the default
//! one, at every registration: a signal the process ignores (a run under
//! nohup ignores SIGHUP) stays ignored, and one the program handles itself
//! (the window closes on it and lets the run in progress finish its row) is
//! left to the program, which then removes its files itself.
void InstallWhereDefault()
{
    // A handler under way has reset its signal and is about to end the
    // process by it.
    if (removing.load())
        return;
    const std::lock_guard lock(installing);
    static bool exitWaits = false;
    for (int signal : CleanedSignals) {
        struct sigaction current{};
        if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO)
            || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action{};
        action.sa_handler = RemoveRegisteredPaths;
        sigemptyset(&action.sa_mask);
        for (int other : CleanedSignals)
            sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
        // A handler on another thread ends the process by its signal: a
        // thread returning from main meanwhile would otherwise end it with
        // a status of success, and cut the removal short.
        if (!exitWaits)
            exitWaits = std::atexit(WaitWhileRemoving) == 0;
    }
}

//! The slot now holding a copy of path with the given flags, or -1 when all
//! are taken.
int TakeSlot(const std::string& path, std::uintptr_t flags)
{
    InstallWhereDefault();
    char* copy = ::strdup(path.c_str());
    if (!copy)
        return -1;
    const std::uintptr_t word = reinterpret_cast<std::uintptr_t>(copy) | flags;
    for (std::size_t i = 0; i < SlotCount; ++i) {
        std::uintptr_t expected = 0;
        if (slots[i].compare_exchange_strong(expected, word))
            return static_cast<int>(i);
    }
    std::free(copy);
    return -1;
}

void FreeSlot(std::size_t slot) { FreePath(slots[slot].exchange(0)); }

std::uintptr_t KindFlag(ImiTempKind kind) { return kind == ImiTempKind::Folder ? FolderFlag : 0; }

//! TakeSlot for a path about to be made, once no handler is removing paths.
//! The slot is published before the check: either the handler waits for
//! this slot to settle or this thread sees its flag.
int TakeSlotToMake(const std::string& path, std::uintptr_t flags)
{
    for (;;) {
        const int slot = TakeSlot(path, flags | BeingMade);
        if (!removing.load())
            return slot;
        if (slot >= 0)
            FreeSlot(static_cast<std::size_t>(slot));
        WaitWhileRemoving();
    }
}

//! Registers path as being made, runs create and settles the slot: kept when
//! create succeeded, freed otherwise. slot is set to the kept slot or -1.
int CreateInSlot(const std::string& path, const std::function<int()>& create, ImiTempKind kind, int& slot)
{
    const CImiCleanedSignalsBlocked blocked;
    slot = TakeSlotToMake(path, KindFlag(kind));
    int result = -1;
    int error = 0;
    try {
        result = create();
        error = errno;
    } catch (...) {
        if (slot >= 0)
            FreeSlot(static_cast<std::size_t>(slot));
        throw;
    }
    if (slot >= 0) {
        const auto at = static_cast<std::size_t>(slot);
        if (result < 0) {
            FreeSlot(at);
            slot = -1;
        } else {
            slots[at].fetch_and(~BeingMade);
        }
    }
    errno = error;
    return result;
}

} // namespace

CImiTempFileGuard::CImiTempFileGuard(const std::string& path, ImiTempKind kind) { Register(path, kind); }

CImiTempFileGuard::~CImiTempFileGuard() { Release(); }

CImiTempFileGuard::CImiTempFileGuard(CImiTempFileGuard&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }

CImiTempFileGuard& CImiTempFileGuard::operator=(CImiTempFileGuard&& other) noexcept
{
    if (this != &other) {
        Release();
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

bool CImiTempFileGuard::Register(const std::string& path, ImiTempKind kind)
{
    Release();
    slot_ = TakeSlot(path, KindFlag(kind));
    return slot_ >= 0;
}

int CImiTempFileGuard::Create(const std::string& path, const std::function<int()>& create, ImiTempKind kind)
{
    Release();
    return CreateInSlot(path, create, kind, slot_);
}

void CImiTempFileGuard::Hold() { HoldAll({this}); }

void CImiTempFileGuard::HoldAll(std::initializer_list<CImiTempFileGuard*> guards)
{
    const auto mark = [&](bool held) {
        for (const CImiTempFileGuard* guard : guards)
            if (guard->slot_ >= 0) {
                auto& slot = slots[static_cast<std::size_t>(guard->slot_)];
                held ? slot.fetch_or(BeingMade) : slot.fetch_and(~BeingMade);
            }
    };
    for (;;) {
        mark(true);
        if (!removing.load())
            return;
        mark(false);
        WaitWhileRemoving();
    }
}

void CImiTempFileGuard::Resume()
{
    if (slot_ >= 0)
        slots[static_cast<std::size_t>(slot_)].fetch_and(~BeingMade);
}

CImiCleanedSignalsBlocked::CImiCleanedSignalsBlocked()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : CleanedSignals)
        sigaddset(&set, signal);
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

CImiCleanedSignalsBlocked::~CImiCleanedSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void CImiTempFileGuard::Release()
{
    if (slot_ < 0)
        return;
    FreeSlot(static_cast<std::size_t>(slot_));
    slot_ = -1;
}

bool RegisterTempFile(const std::string& path) { return TakeSlot(path, 0) >= 0; }

int CreateRegisteredTemp(const std::string& path, const std::function<int()>& create)
{
    int slot = -1;
    return CreateInSlot(path, create, ImiTempKind::File, slot);
}

void ForgetTempFile(const std::string& path)
{
    // Registration and release happen on the threads that write files; a
    // slot is only freed by whoever finds its own path there.
    for (std::size_t i = 0; i < SlotCount; ++i) {
        std::uintptr_t held = slots[i].load();
        if (held && !(held & BeingMade) && path == PathOf(held) && slots[i].compare_exchange_strong(held, 0)) {
            FreePath(held);
            return;
        }
    }
}

bool IsTempCleanupUnderWay() { return removing.load(); }

void WaitForTempCleanupUnderWay() { WaitWhileRemoving(); }

int CountRegisteredTempFiles()
{
    int count = 0;
    for (const auto& slot : slots)
        count += slot.load() != 0;
    return count;
}

} // namespace ZAVEzi
