#pragma once

// Small text-file helpers over the shared test support.

#include "tests/support/scopedenv.h"
#include "tests/support/tempfolder.h"

#include <fstream>
#include <iterator>
#include <string>

using testsupport::ScopedEnv;
using testsupport::TempFolder;

//! Writes a text file below folder and returns its path.
inline std::string WriteText(const TempFolder& folder, const std::string& name, const std::string& content)
{
    const std::string file = folder / name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
