#include "platform/mapping/imifilemapping.h"

#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace ZAVEzi;
using testsupport::TempFolder;

namespace {

const std::size_t pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

//! A file of size bytes of the letter, opened for reading; closed at the end.
class MappedFile {
public:
    MappedFile(const std::string& path, std::size_t size, char letter = 'A') : path_(path)
    {
        testsupport::WriteFile(path, std::vector<std::uint8_t>(size, static_cast<std::uint8_t>(letter)));
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~MappedFile() { ::close(fd_); }
    int Fd() const { return fd_; }

private:
    std::string path_;
    int fd_;
};

//! Kilobytes of the mapping that starts at address that are in memory, from
//! the kernel's account of this process.
long ResidentKilobytes(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    std::ostringstream start;
    start << std::hex << reinterpret_cast<std::uintptr_t>(address) << '-';
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        if (line.rfind(start.str(), 0) == 0)
            inside = true;
        else if (inside && line.rfind("Rss:", 0) == 0)
            return std::stol(line.substr(4));
    }
    return -1;
}

} // namespace

TEST(ACImiFileMapping, readsOnlyThePagesThatAreTouched)
{
    TempFolder folder;
    const std::size_t size = 128u << 20;
    const std::string path = folder / "large.bin";
    {
        MappedFile file(path, 0);
    }
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0); // sparse: quick to make
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    CImiFileMapping mapping;
    ASSERT_EQ(mapping.Map(fd, size), 0);
    ::close(fd);
    ASSERT_EQ(mapping.GetSize(), size);

    EXPECT_EQ(mapping.GetData()[0], 0);
    EXPECT_EQ(mapping.GetData()[size / 2], 0);
    EXPECT_EQ(mapping.GetData()[size - 1], 0);

    // The kernel may bring in a few neighbouring pages (up to a 2 MB block on
    // some file systems) per touch, but never the whole file.
    const long resident = ResidentKilobytes(mapping.GetData());
    ASSERT_GE(resident, 0);
    EXPECT_LT(resident, 16 * 1024) << "three touches of a 128 MB file";
    EXPECT_FALSE(mapping.IsChangedUnderneath());
}

TEST(ACImiFileMapping, keepsWritesInItsPrivateCopy)
{
    TempFolder folder;
    MappedFile file(folder / "a.bin", 3 * pageSize);
    CImiFileMapping written;
    CImiFileMapping other;
    ASSERT_EQ(written.Map(file.Fd(), 3 * pageSize), 0);
    ASSERT_EQ(other.Map(file.Fd(), 3 * pageSize), 0);

    written.GetData()[10] = 'X';
    written.GetData()[pageSize + 1] = 'Y';

    EXPECT_EQ(other.GetData()[10], 'A');
    written.Unmap();
    const auto bytes = testsupport::ReadFile(folder / "a.bin");
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(3 * pageSize, 'A'));
}

TEST(ACImiFileMapping, refusesAnEmptyFileAndASecondMap)
{
    TempFolder folder;
    MappedFile empty(folder / "empty.bin", 0);
    MappedFile full(folder / "full.bin", 10);
    CImiFileMapping mapping;
    EXPECT_EQ(mapping.Map(empty.Fd(), 0), EINVAL);
    EXPECT_FALSE(mapping.IsMapped());
    ASSERT_EQ(mapping.Map(full.Fd(), 10), 0);
    EXPECT_EQ(mapping.Map(full.Fd(), 10), EBUSY);
    mapping.Unmap();
    EXPECT_FALSE(mapping.IsMapped());
    EXPECT_EQ(mapping.GetData(), nullptr);
}

TEST(ACImiFileMapping, readsZerosAndReportsAFileTruncatedUnderneath)
{
    TempFolder folder;
    MappedFile file(folder / "shrinking.bin", 4 * pageSize);
    CImiFileMapping truncated;
    CImiFileMapping untouched;
    MappedFile otherFile(folder / "other.bin", 4 * pageSize, 'B');
    ASSERT_EQ(truncated.Map(file.Fd(), 4 * pageSize), 0);
    ASSERT_EQ(untouched.Map(otherFile.Fd(), 4 * pageSize), 0);
    EXPECT_EQ(truncated.GetData()[0], 'A');

    // Another program cuts the file down to one page while it is mapped.
    ASSERT_EQ(truncate((folder / "shrinking.bin").c_str(), static_cast<off_t>(pageSize)), 0);

    volatile std::uint8_t* data = truncated.GetData();
    EXPECT_EQ(data[2 * pageSize + 5], 0);
    EXPECT_EQ(data[3 * pageSize], 0);
    EXPECT_TRUE(truncated.IsChangedUnderneath());
    EXPECT_EQ(data[0], 'A');

    EXPECT_EQ(untouched.GetData()[3 * pageSize], 'B');
    EXPECT_FALSE(untouched.IsChangedUnderneath());

    // A new mapping starts without the mark.
    truncated.Unmap();
    EXPECT_TRUE(truncated.IsChangedUnderneath());
    ASSERT_EQ(truncated.Map(file.Fd(), pageSize), 0);
    EXPECT_FALSE(truncated.IsChangedUnderneath());
}

TEST(ACImiFileMapping, leavesASigbusSentByAnotherProgramToItsDefaultAction)
{
    // The handler is not ours to swallow such a signal with: without another
    // handler before ours, the process ends as it would without us.
    EXPECT_EXIT(
        {
            CImiFileMapping::InstallSignalHandler();
            ::kill(::getpid(), SIGBUS);
            std::_Exit(0);
        },
        [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }, "");
}

TEST(ACImiFileMapping, endsTheProcessOnAFaultOutsideItsMappingsEvenWhenSigbusWasIgnored)
{
    // A fresh process, so that the handler is installed after the signal is
    // set to be ignored.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder folder;
    const std::string path = folder / "foreign.bin";
    EXPECT_EXIT(
        {
            std::signal(SIGBUS, SIG_IGN);
            CImiFileMapping::InstallSignalHandler();
            MappedFile file(path, 2 * pageSize);
            void* foreign = mmap(nullptr, 2 * pageSize, PROT_READ, MAP_SHARED, file.Fd(), 0);
            if (foreign == MAP_FAILED || ::truncate(path.c_str(), 0) != 0)
                std::_Exit(2);
            // The kernel ignores no SIGBUS of a faulting access.
            const volatile std::uint8_t byte = static_cast<volatile std::uint8_t*>(foreign)[pageSize];
            static_cast<void>(byte);
            std::_Exit(0);
        },
        [](int status) { return !WIFEXITED(status); }, "");
}
