#include "shellext/userfile.h"

#include "metadata/files/imiformfile.h"
#include "metadata/values/imiconvert.h"
#include "platform/fileops/imiatomicwrite.h"

#include <filesystem>

namespace ZAVEzi {

namespace fs = std::filesystem;

std::string ReadUserFile(const std::string& path, CUserFile& file)
{
    file = CUserFile {path, path, false, {}};
    std::error_code error;
    const fs::file_status link = fs::symlink_status(path, error);
    if (link.type() == fs::file_type::not_found)
        return {};
    file.exists = true;
    if (link.type() == fs::file_type::symlink) {
        const fs::path target = fs::canonical(path, error);
        if (error)
            return path + ": a symbolic link to a file that cannot be found (" + error.message() + ")";
        file.target = target.string();
    }
    if (ImiFailed(ReadImportFile(path, file.text, UserFileLimit)))
        return path + ": cannot be read whole (no permission, not a regular file, or larger than "
               + std::to_string(UserFileLimit / (1024 * 1024)) + " MB)";
    if (!IsValidUtf8(file.text))
        return path + ": is not UTF-8 text";
    return {};
}

std::string WriteUserFile(const CUserFile& file, const std::string& text)
{
    std::error_code error;
    fs::create_directories(fs::path(file.target).parent_path(), error);
    CImiWritePolicy policy;
    policy.flush = true;
    policy.keepModeAndGroup = true;
    const CImiWriteResult written = WriteFileAtomically(file.target, text, policy);
    return written ? std::string() : file.target + ": " + DescribeWriteFailure(written);
}

} // namespace ZAVEzi
