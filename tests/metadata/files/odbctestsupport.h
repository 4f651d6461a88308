#pragma once

// Shared set-up of the ODBC tests: a private odbcinst.ini (named by
// ODBCSYSINI before the first ODBC call) registering the SQLite driver and our
// spreadsheet driver, and scratch folders.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <link.h>
#include <unistd.h>

namespace odbctest {

inline const char* SqliteDriverPath = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

inline std::string BuildDir()
{
    if (const char* env = std::getenv("TAGSMITH_BUILD_DIR"); env && *env)
        return env;
#ifdef TAGSMITH_BUILD_DIR
    return TAGSMITH_BUILD_DIR;
#else
    return ".";
#endif
}

inline std::string SpreadsheetDriverPath() { return BuildDir() + "/desktop/libtagsmithxls.so"; }

//! What a shell command line puts before a program built without the
//! sanitizers (unixODBC's isql) for it to load the spreadsheet driver of a
//! sanitizer build: the sanitizer's runtime loaded first, as it asks, and no
//! leak check of that program's own memory. Empty in other builds.
inline std::string SanitizerRuntimePreload()
{
    std::string runtime;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("/libasan.so") == std::string_view::npos)
                return 0;
            *static_cast<std::string*>(found) = std::string(name);
            return 1;
        },
        &runtime);
    return runtime.empty() ? std::string() : "LD_PRELOAD=" + runtime + " ASAN_OPTIONS=detect_leaks=0 ";
}

//! A fresh folder removed at the end of the test.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tagsmith-odbc-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

//! Points ODBCSYSINI at a folder holding our odbcinst.ini and odbc.ini; done once per process.
inline const std::filesystem::path& ConfigureOdbc()
{
    static const std::filesystem::path folder = [] {
        static ScratchFolder scratch;
        const auto dir = scratch.path();
        std::ofstream drivers(dir / "odbcinst.ini");
        drivers << "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=" << SqliteDriverPath
                << "\nThreading=2\n\n"
                << "[Microsoft Excel Driver (*.xls)]\nDescription=Tagsmith spreadsheet driver\nDriver="
                << SpreadsheetDriverPath() << "\n";
        drivers.close();
        std::ofstream sources(dir / "odbc.ini");
        sources << "[TagsmithTestDsn]\nDriver=Microsoft Excel Driver (*.xls)\nDBQ=" << (dir / "dsn.xls").string()
                << "\nReadOnly=0\n";
        sources.close();
        setenv("ODBCSYSINI", dir.c_str(), 1);
        setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
        return dir;
    }();
    return folder;
}

//! The workbook of the data source "TagsmithTestDsn".
inline std::filesystem::path DataSourceWorkbook() { return ConfigureOdbc() / "dsn.xls"; }

} // namespace odbctest
