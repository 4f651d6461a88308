#include "desktop/pathhelpers.h"

#include <sys/stat.h>

namespace {

bool isFolder(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

void StripTrailingSlash(std::string& path)
{
    if (!path.empty() && path.back() == '/')
        path.pop_back();
}

void AddTrailingSlash(std::string& path)
{
    StripTrailingSlash(path);
    path += '/';
}

std::string ParentFolderOf(const std::string& path)
{
    const auto last = path.rfind('/');
    if (last == std::string::npos)
        return {};
    return last == 0 ? std::string("/") : path.substr(0, last);
}

std::vector<std::string> FoldersAlongPath(const std::string& path)
{
    std::vector<std::string> folders;
    for (auto slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        folders.push_back(path.substr(0, slash));
    if (!path.empty())
        folders.push_back(path);
    return folders;
}

bool CreateFolderPath(const std::string& path, bool namesFile, mode_t mode)
{
    // Failures are not looked at here: a prefix may exist already or be
    // unreachable; what counts is whether the wanted folder exists at the end.
    const std::string folder = namesFile ? ParentFolderOf(path) : path;
    for (const std::string& each : FoldersAlongPath(folder))
        ::mkdir(each.c_str(), mode);
    return (namesFile && folder.empty()) || isFolder(folder);
}
