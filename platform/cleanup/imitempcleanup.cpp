#include "platform/cleanup/imitempcleanup.h"

#include <array>
#include <atomic>
#include <csignal>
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
// two flags in its low bits, or 0. The handler only loads them.
constexpr std::uintptr_t BeingMade = 1;
constexpr std::uintptr_t FolderFlag = 2;
constexpr std::uintptr_t FlagBits = BeingMade | FolderFlag;

std::array<std::atomic<std::uintptr_t>, SlotCount> slots{};
// Set while a handler removes the registered paths.
std::atomic<bool> removing{false};
std::array<struct sigaction, CleanedSignals.size()> previous{};

const char* PathOf(std::uintptr_t word) { return reinterpret_cast<const char*>(word & ~FlagBits); }

//! The slot's word once no creation is under way in it (a creating thread
//! blocks the signals, so the one waiting here is another thread). Gives up
//! after about two seconds: a creation stuck that long (a hung network
//! folder) is not waited for.
std::uintptr_t SettledWord(const std::atomic<std::uintptr_t>& slot)
{
    std::uintptr_t word = slot.load(std::memory_order_acquire);
    for (int wait = 0; (word & BeingMade) && wait < 2000; ++wait) {
        const timespec millisecond{0, 1000000};
        ::nanosleep(&millisecond, nullptr);
        word = slot.load(std::memory_order_acquire);
    }
    return word;
}

void RemoveRegisteredPaths(int signal)
{
    // Threads that would make or settle a path from now on wait (see
    // WaitWhileRemoving): the removal sees a whole entry or none of it.
    removing.store(true);
    // Files first: a registered folder holds only registered files.
    for (auto& slot : slots) {
        const std::uintptr_t word = SettledWord(slot);
        if (word && !(word & (BeingMade | FolderFlag)))
            ::unlink(PathOf(word));
    }
    for (auto& slot : slots) {
        const std::uintptr_t word = slot.load(std::memory_order_acquire);
        if (word && (word & FolderFlag) && !(word & BeingMade))
            ::rmdir(PathOf(word));
    }
    // End the process as the signal would have: the previous disposition.
    for (std::size_t i = 0; i < CleanedSignals.size(); ++i)
        if (CleanedSignals[i] == signal)
            ::sigaction(signal, &previous[i], nullptr);
    ::raise(signal);
    // Only a previous disposition that lets the process go on returns here.
    removing.store(false);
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

void InstallOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (std::size_t i = 0; i < CleanedSignals.size(); ++i) {
            struct sigaction old{};
            if (::sigaction(CleanedSignals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
                continue; // an ignored signal (nohup) stays ignored
            struct sigaction action{};
            action.sa_handler = RemoveRegisteredPaths;
            sigemptyset(&action.sa_mask);
            for (int other : CleanedSignals)
                sigaddset(&action.sa_mask, other);
            action.sa_flags = SA_RESETHAND;
            previous[i] = old;
            ::sigaction(CleanedSignals[i], &action, nullptr);
        }
    });
}

//! The slot now holding a copy of path with the given flags, or -1 when all
//! are taken.
int TakeSlot(const std::string& path, std::uintptr_t flags)
{
    InstallOnce();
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

void FreeSlot(std::size_t slot)
{
    std::free(const_cast<char*>(PathOf(slots[slot].exchange(0, std::memory_order_acq_rel))));
}

std::uintptr_t KindFlag(ImiTempKind kind) { return kind == ImiTempKind::Folder ? FolderFlag : 0; }

//! TakeSlot for a path about to be made, once no handler is removing paths.
//! The slot is published before the check and the handler sets its flag
//! before it reads the slots (both sequentially consistent), so either the
//! handler waits for this slot to settle or this thread sees the flag.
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
            slots[at].fetch_and(~BeingMade, std::memory_order_acq_rel);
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

void CImiTempFileGuard::Hold()
{
    if (slot_ < 0)
        return;
    auto& slot = slots[static_cast<std::size_t>(slot_)];
    for (;;) {
        slot.fetch_or(BeingMade);
        if (!removing.load())
            return;
        slot.fetch_and(~BeingMade);
        WaitWhileRemoving();
    }
}

void CImiTempFileGuard::Resume()
{
    if (slot_ >= 0)
        slots[static_cast<std::size_t>(slot_)].fetch_and(~BeingMade, std::memory_order_acq_rel);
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
        std::uintptr_t held = slots[i].load(std::memory_order_acquire);
        if (held && !(held & BeingMade) && path == PathOf(held)
            && slots[i].compare_exchange_strong(held, 0, std::memory_order_acq_rel)) {
            std::free(const_cast<char*>(PathOf(held)));
            return;
        }
    }
}

int CountRegisteredTempFiles()
{
    int count = 0;
    for (const auto& slot : slots)
        count += slot.load() != 0;
    return count;
}

} // namespace ZAVEzi
