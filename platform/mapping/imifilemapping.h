#pragma once

// A private copy-on-write mapping of a whole file.
//
// The pages are read from the file only when they are touched (one at a time:
// the mapping is advised for random access), and writes go
// to private copies of the pages, never to the file (Exiv2's TIFF writer
// writes into its source). When another program truncates the file while it
// is mapped, touching a page past the new end raises SIGBUS; the process-wide
// handler installed by the first mapping finds the mapping that holds the
// address, maps a page of zeros over it and marks the mapping as changed
// underneath, so the access goes on and the operation can fail cleanly when
// its caller checks IsChangedUnderneath() afterwards.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ZAVEzi {

class CImiFileMapping {
public:
    CImiFileMapping() = default;
    ~CImiFileMapping();
    CImiFileMapping(const CImiFileMapping&) = delete;
    CImiFileMapping& operator=(const CImiFileMapping&) = delete;

    //! Maps the first size bytes of the open file fd (readable and privately
    //! writable). Returns 0, or the errno of the failure: EBUSY when already
    //! mapped, EINVAL for a size of 0 (an empty file cannot be mapped) or
    //! EFBIG for one the address space cannot hold. The descriptor may be
    //! closed afterwards.
    int Map(int fd, std::uint64_t size);
    //! Unmaps; nothing happens when nothing is mapped. The changed mark stays
    //! until the next Map.
    void Unmap();

    bool IsMapped() const { return data_ != nullptr; }
    //! The first mapped byte, none when not mapped.
    std::uint8_t* GetData() const { return data_; }
    //! The number of mapped bytes, 0 when not mapped.
    std::uint64_t GetSize() const { return size_; }

    //! True when an access since Map found the file shorter than mapped (the
    //! missing bytes read as zeros).
    bool IsChangedUnderneath() const { return changed_.load(std::memory_order_relaxed); }

    //! Installs the SIGBUS handler now (the first Map does it otherwise). Call
    //! it after any other component that installs a SIGBUS handler: signals
    //! that are not ours go on to the handler found here.
    static void InstallSignalHandler();

private:
    friend struct CImiFileMappingRegistry;

    std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
    std::size_t mappedLength_ = 0; // size_ rounded up to whole pages
    std::atomic<bool> changed_{false};
    CImiFileMapping* next_ = nullptr; // in the list of live mappings
    CImiFileMapping* prev_ = nullptr;
};

} // namespace ZAVEzi
