/*
 * Reads, makes folders for and writes the user's own files that registration edits. ReadUserFile
 * fills a CUserFile with the path, the file to write (a symbolic link's resolved target, else the
 * path), whether it exists and its whole text. It refuses an unsafe link on the way before
 * anything is read. WriteUserFile later writes to that stored target: it first makes the target's
 * missing parent folders through MakeFolders, then replaces the file through the atomic writer.
 * Each function returns an empty string on success, else one message that begins with the path it
 * concerns.
 */
#include "shellext/userfile.h"

#include "metadata/files/imiformfile.h"
#include "metadata/values/imiconvert.h"
#include "platform/fileops/imiatomicwrite.h"
#include "platform/fileops/imifileops.h"

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <vector>

namespace ZAVEzi {

namespace fs = std::filesystem;

std::string ReadUserFile(const std::string& path, CUserFile& file)
{
    // Reset first, so that on every early return the caller holds path as its own target, exists
    // false and an empty text.
    file = CUserFile {path, path, false, {}};
    // The file is written where a link on its way leads (its own, or a
    // folder's), so a link another user put in a folder anyone may write is
    // refused here, before anything is read or written, as for every file
    // the program writes.
    if (const CImiWriteTarget settled = ResolveWriteTarget(path); settled.stage == ImiWriteStage::UnsafeLink)
        return path + ": " + DescribeWriteFailure(settled.Failure());
    std::error_code error;
    // symlink_status does not follow a final link, so a dangling link reads as a symlink rather
    // than not_found and reaches the canonical check below.
    const fs::file_status link = fs::symlink_status(path, error);
    // A missing file is no failure: the empty text and exists false stand.
    if (link.type() == fs::file_type::not_found)
        return {};
    file.exists = true;
    if (link.type() == fs::file_type::symlink) {
        // canonical resolves every link on the way, so target is an absolute path free of links; a
        // dangling or looping link sets error.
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

std::string MakeFolders(const std::string& folder)
{
    std::vector<fs::path> missing;
    std::error_code error;
    // Walks up while each level is missing, without following a final link, collecting the deepest
    // first; has_relative_path stops the walk at the root. For a/b/c where only a exists, missing
    // holds a/b/c, then a/b.
    for (fs::path at = folder; at.has_relative_path() && fs::symlink_status(at, error).type() == fs::file_type::not_found;
         at = at.parent_path())
        missing.push_back(at);
    // Made from the top down, since each mkdir makes one level; EEXIST counts as made, for a
    // folder that appears between the check and the call.
    for (auto at = missing.rbegin(); at != missing.rend(); ++at)
        if (CImiFileOps::Current().Mkdir(at->c_str(), 0777) != 0 && errno != EEXIST)
            return at->string() + ": cannot be made (" + SystemErrorText(errno) + ")";
    return {};
}

std::string WriteUserFile(const CUserFile& file, const std::string& text)
{
    // The parent of target, not of path, so the folders are made where a link leads.
    if (std::string failure = MakeFolders(fs::path(file.target).parent_path().string()); !failure.empty())
        return file.target + ": cannot be written (" + failure + ")";
    CImiWritePolicy policy;
    policy.flush = true;
    policy.keepModeAndGroup = true;
    const CImiWriteResult written = WriteFileAtomically(file.target, text, policy);
    return written ? std::string() : file.target + ": " + DescribeWriteFailure(written);
}

} // namespace ZAVEzi
