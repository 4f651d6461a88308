#pragma once

// The argument and environment lists that posix_spawn and exec take.

#include <string>
#include <vector>

namespace testsupport {

//! Pointers to the words, ending in null; the words must outlive the list.
inline std::vector<char*> ArgumentList(std::vector<std::string>& words)
{
    std::vector<char*> list;
    for (std::string& word : words)
        list.push_back(word.data());
    list.push_back(nullptr);
    return list;
}

} // namespace testsupport
