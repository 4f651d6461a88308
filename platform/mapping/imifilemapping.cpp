#include "platform/mapping/imifilemapping.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <limits>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace ZAVEzi {

// The live mappings, in a list the SIGBUS handler can walk. A spin lock
// guards it, since a handler may not wait on a mutex; a fault can never
// happen while the list is being changed by the same thread, because the
// list's code touches no mapped file.
struct CImiFileMappingRegistry {
    static std::atomic_flag lock;
    static CImiFileMapping* head;

    struct Guard {
        Guard()
        {
            while (lock.test_and_set(std::memory_order_acquire)) {
            }
        }
        ~Guard() { lock.clear(std::memory_order_release); }
    };

    static void Add(CImiFileMapping& mapping)
    {
        Guard guard;
        mapping.prev_ = nullptr;
        mapping.next_ = head;
        if (head)
            head->prev_ = &mapping;
        head = &mapping;
    }

    static void Remove(CImiFileMapping& mapping)
    {
        Guard guard;
        if (mapping.prev_)
            mapping.prev_->next_ = mapping.next_;
        else
            head = mapping.next_;
        if (mapping.next_)
            mapping.next_->prev_ = mapping.prev_;
        mapping.next_ = mapping.prev_ = nullptr;
    }

    //! Maps zeros over the page of address when a live mapping holds it.
    static bool ReplaceFaultingPage(void* address)
    {
        Guard guard;
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        for (CImiFileMapping* m = head; m; m = m->next_) {
            const auto begin = reinterpret_cast<std::uintptr_t>(m->data_);
            if (at < begin || at - begin >= m->mappedLength_)
                continue;
            const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
            void* page = reinterpret_cast<void*>(at & ~(pageSize - 1));
            void* zeros = mmap(page, pageSize, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (zeros == MAP_FAILED)
                return false;
            m->changed_.store(true, std::memory_order_relaxed);
            return true;
        }
        return false;
    }
};

std::atomic_flag CImiFileMappingRegistry::lock = ATOMIC_FLAG_INIT;
CImiFileMapping* CImiFileMappingRegistry::head = nullptr;

namespace {

struct sigaction previousAction;

void HandleSigbus(int signal, siginfo_t* info, void* context)
{
    // Only faults raised by the kernel for an access (not a signal sent by
    // kill) can be mended by mapping a page.
    const int savedErrno = errno;
    if (info && info->si_code > 0 && CImiFileMappingRegistry::ReplaceFaultingPage(info->si_addr)) {
        errno = savedErrno;
        return;
    }
    errno = savedErrno;
    if (previousAction.sa_flags & SA_SIGINFO) {
        previousAction.sa_sigaction(signal, info, context);
        return;
    }
    // The kernel ignores no SIGBUS of a faulting access: returning would only
    // retry the access forever.
    const bool sent = !info || info->si_code <= 0;
    if (previousAction.sa_handler == SIG_IGN && sent)
        return;
    if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
        return;
    }
    // Not ours and no handler before us: the default action (a core dump)
    // happens when the access is retried. A signal sent by another program
    // is not retried: it is raised again, pending until this handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
    if (sent)
        raise(signal);
}

} // namespace

void CImiFileMapping::InstallSignalHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = HandleSigbus;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previousAction);
    });
}

CImiFileMapping::~CImiFileMapping() { Unmap(); }

int CImiFileMapping::Map(int fd, std::uint64_t size)
{
    if (data_)
        return EBUSY;
    if (size == 0)
        return EINVAL;
    if (size > std::numeric_limits<std::size_t>::max() / 2)
        return EFBIG;
    InstallSignalHandler();
    void* view = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED)
        return errno;
    // The engine reads a header and jumps to the offsets it names: read-ahead
    // would fetch megabytes of picture data it never looks at.
    madvise(view, static_cast<std::size_t>(size), MADV_RANDOM);
    const auto pageSize = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    data_ = static_cast<std::uint8_t*>(view);
    size_ = size;
    mappedLength_ = static_cast<std::size_t>((size + pageSize - 1) / pageSize * pageSize);
    changed_.store(false, std::memory_order_relaxed);
    CImiFileMappingRegistry::Add(*this);
    return 0;
}

void CImiFileMapping::Unmap()
{
    if (!data_)
        return;
    CImiFileMappingRegistry::Remove(*this);
    munmap(data_, mappedLength_);
    data_ = nullptr;
    size_ = 0;
    mappedLength_ = 0;
}

} // namespace ZAVEzi
