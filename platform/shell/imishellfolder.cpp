/*
 * Maps the shell namespace onto POSIX calls. A folder holds an absolute path (empty for the
 * desktop), and an item is a list of names that PathOf turns back into a path, refusing any
 * component that could leave its folder. ParseDisplayName goes the other way: it normalizes a
 * path, splits it under the longest top-level path that holds it, and checks with stat that it
 * exists. EnumObjects reads a directory with readdir, or hands out the desktop's fixed list from
 * TopLevelPaths. CompareShellNames gives the natural order that CompareIDs applies item by item.
 */
#include "platform/shell/imishellfolder.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAVEzi {

namespace {

enum class EntryKind { Other, Folder, File };

// stat follows links, so a link to a folder counts as a Folder; a dangling link or any stat
// failure gives Other.
EntryKind KindOfPath(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return EntryKind::Other;
    if (S_ISDIR(info.st_mode))
        return EntryKind::Folder;
    return S_ISREG(info.st_mode) ? EntryKind::File : EntryKind::Other;
}

//! The kind of a directory entry; the entry's type when the file system
//! gives it, else (and for links) what stat says of the target.
EntryKind KindOfEntry(const std::string& folder, const dirent& entry)
{
    // Some file systems leave d_type as DT_UNKNOWN, and a link's own type says nothing of its
    // target, so both fall back to stat on the full path.
    switch (entry.d_type) {
    case DT_DIR:
        return EntryKind::Folder;
    case DT_REG:
        return EntryKind::File;
    case DT_LNK:
    case DT_UNKNOWN:
        return KindOfPath(folder + "/" + entry.d_name);
    default:
        return EntryKind::Other;
    }
}

// Testing only the first character also covers the "." and ".." entries that readdir returns, so a
// folder's self and parent entries are never enumerated.
bool IsHiddenName(const char* name)
{
    return name[0] == '.';
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // Joining onto the root folder needs this case; otherwise the result would begin with "//".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

//! A component that names an entry of its folder and nothing else.
bool IsPlainName(const std::string& name)
{
    // PathOf and ParseDisplayName accept a component only when this holds, so no component can
    // climb out of its folder or carry a separator. The NUL test matters because std::string can
    // hold one, but c_str would cut the path there.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

//! "/" or "/a/b" without empty, "." or ".." components.
bool IsPlainAbsolutePath(const std::string& path)
{
    // getline drops a trailing empty field, so the length check catches a trailing slash. Each
    // part is counted with one separator, and the +1 on the right matches the last one. For "/a/b"
    // the length is 1+2+2 = 5 = 4+1. For "/a/" it is 1+2 = 3, which is not 4, so the path is
    // refused.
    if (path == "/")
        return true;
    if (path.empty() || path[0] != '/')
        return false;
    std::istringstream parts(path.substr(1));
    std::string part;
    std::size_t length = 1;
    while (std::getline(parts, part, '/')) {
        if (!IsPlainName(part))
            return false;
        length += part.size() + 1;
    }
    return length == path.size() + 1;
}

// Stops at the first visible folder. A folder that cannot be opened counts as having none.
bool HasSubFolder(const std::string& path)
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsHiddenName(entry->d_name) && KindOfEntry(path, *entry) == EntryKind::Folder) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

//! Undoes the octal escapes of /proc/self/mounts ("\040" for a blank).
std::string UnescapeMountPath(const std::string& text)
{
    // A backslash counts as an escape only when three octal digits follow it; any other backslash
    // is copied as it is. For example, "/media/my\040disk" becomes "/media/my disk", because 0*64
    // + 4*8 + 0 = 32, which is a blank.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()
            && std::all_of(text.begin() + long(i) + 1, text.begin() + long(i) + 4,
                [](char c) { return c >= '0' && c <= '7'; })) {
            out += char((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool IsUserMount(const std::string& path)
{
    // rfind at 0 is a prefix test. The trailing slash keeps "/mnt" itself and names such as
    // "/mntx" out.
    for (const char* prefix : {"/media/", "/mnt/", "/run/media/"})
        if (path.rfind(prefix, 0) == 0)
            return true;
    return false;
}

std::string HomePath()
{
    // An unset or relative HOME yields empty, and TopLevelPaths then has no home item. Normalizing
    // and stripping trailing slashes lets the result equal the paths PathOf builds, which
    // GetDisplayNameOf compares against it.
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return {};
    std::string path = std::filesystem::path(home).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

//! Compares two digit runs by their number, then (for equal numbers) not at all.
int CompareNumbers(const QString& a, qsizetype& i, const QString& b, qsizetype& j)
{
    // skipZeros keeps the last zero of an all-zero run, so "000" compares as "0". After skipping,
    // the longer digit run is the larger number, and runs of equal length compare digit by digit.
    // For "007" against "12", the runs are "7" and "12": length 1 is less than 2, so the result is
    // -1. On return, both indices have moved past their runs, even when the result is 0.
    auto skipZeros = [](const QString& s, qsizetype& at) {
        while (at < s.size() - 1 && s[at] == u'0' && s[at + 1].isDigit())
            ++at;
    };
    skipZeros(a, i);
    skipZeros(b, j);
    qsizetype endA = i, endB = j;
    while (endA < a.size() && a[endA].isDigit())
        ++endA;
    while (endB < b.size() && b[endB].isDigit())
        ++endB;
    int result = 0;
    if (endA - i != endB - j)
        result = endA - i < endB - j ? -1 : 1;
    else
        for (qsizetype k = 0; k < endA - i && result == 0; ++k)
            if (a[i + k] != b[j + k])
                result = a[i + k].digitValue() < b[j + k].digitValue() ? -1 : 1;
    i = endA;
    j = endB;
    return result;
}

} // namespace

// dir is owned and closed by the destructor. A null dir means the enumerator hands out fixed
// instead.
CImiShellEnum::CImiShellEnum(std::string path, unsigned flags, DIR* dir, std::vector<std::string> fixed)
    : path_(std::move(path)), flags_(flags), dir_(dir), fixed_(std::move(fixed))
{
}

CImiShellEnum::~CImiShellEnum()
{
    if (dir_)
        ::closedir(dir_);
}

bool CImiShellEnum::Next(CItemIDList& item)
{
    // Desktop mode: each fixed path becomes a one-item list holding that absolute path.
    if (!dir_) {
        if (next_ >= fixed_.size())
            return false;
        item = CItemIDList::FromNames({fixed_[next_++]});
        return true;
    }
    while (const dirent* entry = ::readdir(dir_)) {
        if (IsHiddenName(entry->d_name))
            continue;
        // Entries that are neither folders nor regular files are skipped, as are dangling links
        // and sockets.
        const EntryKind kind = KindOfEntry(path_, *entry);
        if ((kind == EntryKind::Folder && (flags_ & ShellEnumFolders))
            || (kind == EntryKind::File && (flags_ & ShellEnumNonFolders))) {
            item = CItemIDList::FromNames({entry->d_name});
            return true;
        }
    }
    return false;
}

CImiShellFolderRef CImiShellFolder::Desktop()
{
    // The desktop is the folder with an empty path. Each call makes a new object.
    return CImiShellFolderRef(new CImiShellFolder(std::string()));
}

std::vector<std::string> CImiShellFolder::TopLevelPaths()
{
    std::vector<std::string> paths;
    const std::string home = HomePath();
    // The home item is left out when it is "/", which already has its own item, and when it is not
    // an existing folder.
    if (!home.empty() && home != "/" && KindOfPath(home) == EntryKind::Folder)
        paths.push_back(home);
    paths.push_back("/");

    std::vector<std::string> mounts;
    // The second field of each line is the mount point. When the table cannot be read, the list is
    // just home and "/".
    std::ifstream table("/proc/self/mounts");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string device, point;
        fields >> device >> point;
        point = UnescapeMountPath(point);
        // Mount points already listed, such as a home folder mounted under /mnt, are skipped.
        if (IsUserMount(point) && KindOfPath(point) == EntryKind::Folder
            && std::find(paths.begin(), paths.end(), point) == paths.end())
            mounts.push_back(point);
    }
    std::sort(mounts.begin(), mounts.end());
    // The same point can appear on several lines when it is mounted more than once, so sorting and
    // unique keep one copy.
    mounts.erase(std::unique(mounts.begin(), mounts.end()), mounts.end());
    paths.insert(paths.end(), mounts.begin(), mounts.end());
    return paths;
}

std::string CImiShellFolder::PathOf(const CItemIDList& relative) const
{
    std::vector<std::string> names = relative.Names();
    // The empty list names the folder itself, which for the desktop is the empty path.
    if (names.empty())
        return path_;
    std::string path = path_;
    std::size_t first = 0;
    // From the desktop, the names {"/", "etc"} give "/etc" through JoinPath, and {"/media/disk",
    // "photos"} give "/media/disk/photos".
    if (IsDesktop()) {
        // A top-level item holds an absolute path.
        if (!IsPlainAbsolutePath(names[0]))
            return {};
        path = names[0];
        first = 1;
    }
    for (std::size_t i = first; i < names.size(); ++i) {
        if (!IsPlainName(names[i]))
            return {};
        path = JoinPath(path, names[i]);
    }
    return path;
}

ImiResult CImiShellFolder::ParseDisplayName(const std::string& name, CItemIDList& out) const
{
    std::vector<std::string> names;
    std::string rest;
    if (IsDesktop()) {
        if (name.empty() || name[0] != '/')
            return E_SHELL_FAIL;
        // lexically_normal keeps a trailing slash, so the loop strips it. It also removes "." and
        // ".." where it can, and ".." at the root collapses to "/".
        std::string path = std::filesystem::path(name).lexically_normal().string();
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        // The top-level item that holds the longest part of the path.
        std::string top;
        for (const std::string& candidate : TopLevelPaths()) {
            const bool under = path == candidate
                || (path.rfind(candidate == "/" ? candidate : candidate + "/", 0) == 0);
            if (under && candidate.size() > top.size())
                top = candidate;
        }
        if (top.empty())
            return E_SHELL_FAIL;
        names.push_back(top);
        // std::min covers a path equal to its top item, which leaves rest empty. For the root
        // item, only the leading slash is dropped.
        rest = path.substr(std::min(path.size(), top == "/" ? 1 : top.size() + 1));
    } else {
        if (name.empty() || name[0] == '/')
            return E_SHELL_FAIL;
        rest = name;
    }
    std::istringstream parts(rest);
    // Empty and "." parts are skipped. A remaining "..", which a relative name can hold, fails
    // IsPlainName and fails the whole parse.
    for (std::string part; std::getline(parts, part, '/');) {
        if (part.empty() || part == ".")
            continue;
        if (!IsPlainName(part))
            return E_SHELL_FAIL;
        names.push_back(part);
    }
    CItemIDList list = CItemIDList::FromNames(names);
    // A relative name made only of "." and slashes gives no names, and so no item.
    if (list.IsEmpty())
        return E_SHELL_FAIL;
    struct stat info {};
    // stat follows links, so an item whose link target is gone fails here. errno is read right
    // after the failing call.
    if (::stat(PathOf(list).c_str(), &info) != 0)
        return ImiResultFromErrno(errno);
    out = std::move(list);
    return S_IMI_OK;
}

std::unique_ptr<CImiShellEnum> CImiShellFolder::EnumObjects(unsigned flags) const
{
    if (IsDesktop()) {
        std::vector<std::string> items;
        // A desktop asked only for non-folders gets an enumerator that yields nothing, not null.
        if (flags & ShellEnumFolders)
            items = TopLevelPaths();
        return std::unique_ptr<CImiShellEnum>(new CImiShellEnum({}, flags, nullptr, std::move(items)));
    }
    DIR* dir = ::opendir(path_.c_str());
    if (!dir)
        return nullptr;
    return std::unique_ptr<CImiShellEnum>(new CImiShellEnum(path_, flags, dir, {}));
}

std::uint32_t CImiShellFolder::GetAttributesOf(const CItemIDList& relative, std::uint32_t mask) const
{
    const std::string path = PathOf(relative);
    // The empty list is the folder itself, which has no attributes here.
    if (path.empty() || relative.IsEmpty())
        return 0;
    const EntryKind kind = KindOfPath(path);
    // access also follows links, so a dangling link gets 0. Devices, FIFOs and sockets that exist
    // get FileSystem and Stream.
    if (kind == EntryKind::Other && ::access(path.c_str(), F_OK) != 0)
        return 0;
    std::uint32_t attributes = ShellAttrFileSystem;
    if (kind == EntryKind::Folder) {
        attributes |= ShellAttrFolder;
        // HasSubFolder reads the whole folder, so it runs only when the mask asks for that bit.
        if ((mask & ShellAttrHasSubFolder) && HasSubFolder(path))
            attributes |= ShellAttrHasSubFolder;
    } else {
        attributes |= ShellAttrStream;
    }
    return attributes & mask;
}

CImiShellFolderRef CImiShellFolder::BindToObject(const CItemIDList& relative) const
{
    const std::string path = PathOf(relative);
    // The new folder keeps the path as written, so a folder reached through a link keeps the
    // link's path.
    if (path.empty() || relative.IsEmpty() || KindOfPath(path) != EntryKind::Folder)
        return nullptr;
    return CImiShellFolderRef(new CImiShellFolder(path));
}

std::optional<std::string> CImiShellFolder::GetDisplayNameOf(const CItemIDList& relative, ShellName kind) const
{
    const std::string path = PathOf(relative);
    if (path.empty() || relative.IsEmpty())
        return std::nullopt;
    if (kind == ShellName::ForParsing)
        return path;
    // The filename of "/" is empty, and the home item is better shown as "Home", so these top
    // items get fixed names. Mount items, and every other name of any kind except ForParsing, use
    // their last component.
    if (IsDesktop() && relative.GetCount() == 1) {
        if (path == "/")
            return std::string("File System");
        if (path == HomePath())
            return std::string("Home");
    }
    return std::filesystem::path(path).filename().string();
}

// Characters are case-folded one UTF-16 unit at a time. For example, "File2" against "file10": 'F'
// folds to 'f', and 2 is less than 10, so the result is -1.
int CompareShellNames(const std::string& first, const std::string& second)
{
    const QString a = QString::fromUtf8(first);
    const QString b = QString::fromUtf8(second);
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            if (const int result = CompareNumbers(a, i, b, j))
                return result;
            continue;
        }
        const QChar x = a[i].toCaseFolded(), y = b[j].toCaseFolded();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // When one name runs out first, the shorter one sorts first: "a" comes before "a1".
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Names equal under the natural order fall back to their bytes, so only identical names give
    // 0. "a01" against "a1" gives -1, because '0' is less than '1'.
    return first.compare(second) < 0 ? -1 : first == second ? 0 : 1;
}

int CImiShellFolder::CompareIDs(const CItemIDList& first, const CItemIDList& second) const
{
    const std::vector<std::string> a = first.Names(), b = second.Names();
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (const int result = CompareShellNames(a[i], b[i]))
            return result;
    // A list that is a prefix of another sorts first.
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool GetItemDisplayName(const CImiShellFolder& folder, const CItemIDList& relative, ShellName kind, std::string& name)
{
    auto text = folder.GetDisplayNameOf(relative, kind);
    if (!text)
        return false;
    name = std::move(*text);
    return true;
}

// The path is parsed again by the desktop, so this fails for an item that no longer exists. The
// first item of the result is the longest top-level path holding the item, which can differ from
// the first item of the folder that was given.
std::optional<CItemIDList> GetAbsoluteItemIDList(const CImiShellFolder& folder, const CItemIDList& relative)
{
    std::string path;
    CItemIDList absolute;
    if (!GetItemDisplayName(folder, relative, ShellName::ForParsing, path)
        || CImiShellFolder::Desktop()->ParseDisplayName(path, absolute) != S_IMI_OK)
        return std::nullopt;
    return absolute;
}

ImiResult ParsePathToItemIDList(const std::string& path, CItemIDList& out)
{
    return CImiShellFolder::Desktop()->ParseDisplayName(path, out);
}

} // namespace ZAVEzi
