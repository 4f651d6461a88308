/*
 * Each TempFolder makes a fresh, uniquely named folder under the system's temporary directory and
 * removes it with its contents on destruction; the free functions read and write whole files as
 * bytes and list a folder's names by prefix.
 */
#pragma once

// Test helpers: a temporary folder removed with its contents at the end of a
// test, and small file readers and writers.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tagsmith-test-XXXXXX").string();
        // mkdtemp replaces the six X's in the buffer itself, so pattern then holds the folder's
        // real path.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code error;
        // The error_code overload keeps the destructor from throwing; a folder that cannot be
        // removed is left behind.
        std::filesystem::remove_all(path_, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Fixture(const std::string& name) { return std::string(TAGSMITH_FIXTURES) + "/" + name; }

//! The names in folder that begin with prefix.
inline std::vector<std::string> NamesStartingWith(const std::filesystem::path& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // rfind from position 0 can match only at the start, so this is a prefix test; names come
        // in directory-iteration order, which is unspecified.
        if (name.rfind(prefix, 0) == 0)
            names.push_back(name);
    }
    return names;
}

} // namespace testsupport
