#include "platform/cleanup/imitempcleanup.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace ZAVEzi {

namespace {

// A handful of files are live at once (a rewrite, an export, a workbook).
constexpr std::size_t SlotCount = 64;
constexpr std::array<int, 3> CleanedSignals = {SIGTERM, SIGINT, SIGHUP};

// Each slot holds a heap copy of a path, or null. The handler only loads them.
std::array<std::atomic<char*>, SlotCount> slots{};
std::array<struct sigaction, CleanedSignals.size()> previous{};

void RemoveRegisteredFiles(int signal)
{
    for (auto& slot : slots)
        if (const char* path = slot.load(std::memory_order_acquire))
            ::unlink(path);
    // End the process as the signal would have: the previous disposition.
    for (std::size_t i = 0; i < CleanedSignals.size(); ++i)
        if (CleanedSignals[i] == signal)
            ::sigaction(signal, &previous[i], nullptr);
    ::raise(signal);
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
            action.sa_handler = RemoveRegisteredFiles;
            sigemptyset(&action.sa_mask);
            for (int other : CleanedSignals)
                sigaddset(&action.sa_mask, other);
            action.sa_flags = SA_RESETHAND;
            previous[i] = old;
            ::sigaction(CleanedSignals[i], &action, nullptr);
        }
    });
}

//! The slot now holding a copy of path, or -1 when all are taken.
int TakeSlot(const std::string& path)
{
    InstallOnce();
    char* copy = ::strdup(path.c_str());
    if (!copy)
        return -1;
    for (std::size_t i = 0; i < SlotCount; ++i) {
        char* expected = nullptr;
        if (slots[i].compare_exchange_strong(expected, copy, std::memory_order_acq_rel))
            return static_cast<int>(i);
    }
    std::free(copy);
    return -1;
}

void FreeSlot(std::size_t slot) { std::free(slots[slot].exchange(nullptr, std::memory_order_acq_rel)); }

} // namespace

CImiTempFileGuard::CImiTempFileGuard(const std::string& path) { Register(path); }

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

bool CImiTempFileGuard::Register(const std::string& path)
{
    Release();
    slot_ = TakeSlot(path);
    return slot_ >= 0;
}

void CImiTempFileGuard::Release()
{
    if (slot_ < 0)
        return;
    FreeSlot(static_cast<std::size_t>(slot_));
    slot_ = -1;
}

bool RegisterTempFile(const std::string& path) { return TakeSlot(path) >= 0; }

void ForgetTempFile(const std::string& path)
{
    // Registration and release happen on the threads that write files; a
    // slot is only freed by whoever finds its own path there.
    for (std::size_t i = 0; i < SlotCount; ++i) {
        char* held = slots[i].load(std::memory_order_acquire);
        if (held && path == held && slots[i].compare_exchange_strong(held, nullptr, std::memory_order_acq_rel)) {
            std::free(held);
            return;
        }
    }
}

int CountRegisteredTempFiles()
{
    int count = 0;
    for (const auto& slot : slots)
        count += slot.load() != nullptr;
    return count;
}

} // namespace ZAVEzi
