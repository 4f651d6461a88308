#include "shellext/shellregistration.h"

#include "platform/com/comlibrary.h"
#include "platform/registry/imiregistrykey.h"
#include "metadata/files/imiformfile.h"
#include "shellext/filemanagerentries.h"
#include "shellext/openwithassociations.h"
#include "shellext/shellmodule.h"
#include "shellext/userfile.h"
#include "platform/fileops/imiatomicwrite.h"
#include "platform/fileops/imifileops.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAVEzi {

namespace {

constexpr const char* classTitle = "OrreryShlExt Class";
constexpr const char* progId = "Orrery.OrreryShlExt.1";
constexpr const char* versionIndependentProgId = "Orrery.OrreryShlExt";
//! The extension's own record: whether its install made the Thunar actions file.
constexpr const char* recordKey = "SOFTWARE\\Fernwick\\Tagsmith\\ShellExtension";
constexpr const char* createdThunarFileValue = "CreatedThunarActionsFile";

std::optional<CImiRegistryKey> createKey(const std::string& path)
{
    return CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, path);
}

//! A key with its default value; an empty value makes an empty key.
bool writeKey(const std::string& path, const std::string& defaultValue)
{
    auto key = createKey(path);
    if (!key)
        return false;
    return defaultValue.empty() ? key->KeepEmpty() : key->SetString("", defaultValue);
}

bool writeValue(const std::string& path, const std::string& name, const std::string& value)
{
    auto key = createKey(path);
    return key && key->SetString(name, value);
}

//! The keys shared with other classes: made when missing, never removed
//! while they hold anything, parents first.
std::vector<std::string> sharedKeys()
{
    return {ComClassesPath("CLSID"), ComClassesPath("*"), ComClassesPath("*\\ShellEx"),
            ComClassesPath(ContextMenuHandlersKey), ComClassesPath(PropertySheetHandlersKey)};
}

//! The keys the class's registration writes (the registry script); made
//! lists the shared keys that were missing.
bool writeClassKeys(const std::string& modulePath, std::vector<std::string>& made)
{
    const std::string clsid = GuidToString(CLSID_OrreryShlExt);
    const std::string classKey = ComClassKeyPath(CLSID_OrreryShlExt);
    for (const std::string& shared : sharedKeys()) {
        if (CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, shared))
            continue;
        if (!writeKey(shared, {}))
            return false;
        made.push_back(shared);
    }
    return writeKey(ComClassesPath(progId), classTitle) && writeKey(ComClassesPath(progId) + "\\CLSID", clsid)
        && writeKey(ComClassesPath(versionIndependentProgId), classTitle)
        && writeKey(ComClassesPath(versionIndependentProgId) + "\\CLSID", clsid)
        && writeKey(ComClassesPath(versionIndependentProgId) + "\\CurVer", progId)
        && writeKey(classKey, classTitle) && writeKey(classKey + "\\ProgID", progId)
        && writeKey(classKey + "\\VersionIndependentProgID", versionIndependentProgId)
        && writeKey(classKey + "\\Programmable", {}) && writeKey(classKey + "\\InprocServer32", modulePath)
        && writeValue(classKey + "\\InprocServer32", "ThreadingModel", "Apartment")
        && writeKey(classKey + "\\TypeLib", GuidToString(LIBID_OrreryLib))
        && writeKey(ComClassesPath(PropertySheetHandlersKey) + "\\" + clsid, {})
        && writeKey(ComClassesPath(ContextMenuHandlersKey) + "\\" + clsid, {});
}

//! The class's keys that registration writes (not the shared ones).
std::vector<std::string> classKeys()
{
    const std::string clsid = GuidToString(CLSID_OrreryShlExt);
    return {ComClassesPath(progId), ComClassesPath(versionIndependentProgId),
            ComClassKeyPath(CLSID_OrreryShlExt), ComClassesPath(PropertySheetHandlersKey) + "\\" + clsid,
            ComClassesPath(ContextMenuHandlersKey) + "\\" + clsid};
}

//! Whether the store holds the Approved value or any of the class's keys.
bool classRegistered()
{
    const auto approved = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, ShellApprovedKey);
    const std::vector<std::string> keys = classKeys();
    return (approved && approved->QueryString(GuidToString(CLSID_OrreryShlExt)))
        || std::any_of(keys.begin(), keys.end(), [](const std::string& key) {
               return CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, key).has_value();
           });
}

//! Removes the Approved value and the class's keys; false when the store
//! could not be written.
bool removeClassKeys()
{
    bool removed = true;
    const std::string clsid = GuidToString(CLSID_OrreryShlExt);
    if (auto approved = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, ShellApprovedKey);
        approved && approved->QueryString(clsid))
        removed = approved->DeleteValue(clsid);
    for (const std::string& path : classKeys())
        if (CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, path))
            removed = CImiRegistryKey::DeleteKey(ImiRegistryRoot::CurrentUser, path) && removed;
    return removed;
}

std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> items;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : "\n") + item;
    return text;
}

//! The folders of path that do not exist, the deepest first.
std::vector<std::string> missingFoldersOf(const std::filesystem::path& folder)
{
    std::vector<std::string> missing;
    std::error_code error;
    for (std::filesystem::path at = folder; at.is_absolute() && at != at.root_path()
         && std::filesystem::symlink_status(at, error).type() == std::filesystem::file_type::not_found;
         at = at.parent_path())
        missing.push_back(at.string());
    return missing;
}

//! The folders of the files registration writes (the registry store's
//! too) that do not exist yet, the deepest first.
std::vector<std::string> missingFolders()
{
    std::vector<std::string> files = FileManagerFilePaths();
    for (const std::string& file :
         {ThunarActionsPath(), MimeAppsListPath(), MimeCachePath(), RegistryFile(ImiRegistryRoot::CurrentUser)})
        files.push_back(file);
    std::vector<std::string> missing;
    for (const std::string& file : files)
        for (const std::string& folder : missingFoldersOf(std::filesystem::path(file).parent_path()))
            if (std::find(missing.begin(), missing.end(), folder) == missing.end())
                missing.push_back(folder);
    std::stable_sort(missing.begin(), missing.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return missing;
}

//! Paths kept in a binary value, each ended by a NUL byte (which no path holds).
std::vector<std::uint8_t> pathBytes(const std::vector<std::string>& paths)
{
    std::vector<std::uint8_t> bytes;
    for (const std::string& path : paths) {
        bytes.insert(bytes.end(), path.begin(), path.end());
        bytes.push_back(0);
    }
    return bytes;
}

std::vector<std::string> pathsFromBytes(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::string> paths;
    std::string path;
    for (const std::uint8_t byte : bytes) {
        if (byte != 0) {
            path += char(byte);
        } else if (!path.empty()) {
            paths.push_back(std::move(path));
            path.clear();
        }
    }
    return paths;
}

//! Removes each folder that is still an empty folder, in the order given.
void removeEmptyFolders(const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders) {
        std::error_code error;
        if (std::filesystem::path(folder).is_absolute()
            && std::filesystem::symlink_status(folder, error).type() == std::filesystem::file_type::directory)
            ::rmdir(folder.c_str()); // fails, leaving it, when anything is in it
    }
}

//! Removes each folder that registration made and that nothing is in, in
//! the order given (the deepest first). Returns one line for each that could
//! not be removed for another cause than what it holds (the user's files, or
//! what could not be removed and was told of already).
std::string removeFoldersMade(const std::vector<std::string>& folders)
{
    std::string failures;
    for (const std::string& folder : folders) {
        std::error_code error;
        if (!std::filesystem::path(folder).is_absolute()
            || std::filesystem::symlink_status(folder, error).type() != std::filesystem::file_type::directory)
            continue;
        if (CImiFileOps::Current().Rmdir(folder.c_str()) == 0 || errno == ENOENT || errno == ENOTEMPTY || errno == EEXIST)
            continue;
        const int cause = errno;
        // The system may give the parent's refusal before looking inside: a
        // folder that holds anything stays whatever its parent allows.
        const bool holdsSomething = !std::filesystem::is_empty(folder, error) && !error;
        if (holdsSomething)
            continue;
        failures += (failures.empty() ? "" : "\n") + folder + ": cannot be removed (" + SystemErrorText(cause)
            + ")";
    }
    return failures;
}

//! The folders that are still there.
std::vector<std::string> existingFolders(const std::vector<std::string>& folders)
{
    std::vector<std::string> existing;
    std::error_code error;
    for (const std::string& folder : folders)
        if (std::filesystem::symlink_status(folder, error).type() == std::filesystem::file_type::directory)
            existing.push_back(folder);
    return existing;
}

//! Whether folder is the settings store's folder or one above it.
bool holdsStore(const std::string& folder)
{
    const std::string storeFolder = std::filesystem::path(RegistryFile(ImiRegistryRoot::CurrentUser)).parent_path().string();
    return storeFolder == folder || storeFolder.starts_with(folder + "/");
}

//! What the extension's registration made, as its record in the store says.
struct Record {
    bool found = false; //!< whether the store holds the record
    CFileManagerRecord entries;
    std::vector<std::string> sharedKeys;
    bool createdStore = false;
    //! Folders registration made, the deepest first.
    std::vector<std::string> createdFolders;
    //! An earlier version may have rebuilt the user's MIME cache whole (with
    //! the desktop database tool), which no record tells how to undo.
    bool cacheRebuiltEarlier = false;
};

constexpr const char* cacheRebuiltValue = "MimeCacheRebuiltEarlier";

//! A value under its name, or under the name earlier versions gave it.
template <typename Query>
auto queryEither(const CImiRegistryKey& key, const std::string& name, const std::string& earlierName, Query query)
{
    auto value = query(key, name);
    return value || earlierName.empty() ? value : query(key, earlierName);
}

CKeyFileListRecord readListRecord(const CImiRegistryKey& key, const std::string& prefix,
                                  const std::string& earlierGroupName = {}, const std::string& earlierSeparatorName = {})
{
    const auto dword = [](const CImiRegistryKey& at, const std::string& name) { return at.QueryDword(name); };
    const auto string = [](const CImiRegistryKey& at, const std::string& name) { return at.QueryString(name); };
    CKeyFileListRecord list;
    list.createdGroup = queryEither(key, "Created" + prefix + "Group", earlierGroupName, dword).value_or(0) != 0;
    list.groupSeparator = queryEither(key, prefix + "Separator", earlierSeparatorName, string).value_or("");
    list.createdLines = split(key.QueryString(prefix + "Lines").value_or(""));
    list.extendedKeys = split(key.QueryString(prefix + "ExtendedKeys").value_or(""));
    return list;
}

bool writeListRecord(CImiRegistryKey& key, const std::string& prefix, const CKeyFileListRecord& list)
{
    return key.SetDword("Created" + prefix + "Group", list.createdGroup) && key.SetString(prefix + "Separator", list.groupSeparator)
        && key.SetString(prefix + "Lines", joined(list.createdLines))
        && key.SetString(prefix + "ExtendedKeys", joined(list.extendedKeys));
}

Record readRecord()
{
    Record record;
    const auto key = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, recordKey);
    if (!key)
        return record;
    record.found = true;
    auto flag = [&](const char* name) { return key->QueryDword(name).value_or(0) != 0; };
    record.entries.createdThunarFile = flag(createdThunarFileValue);
    record.entries.createdMimeApps = flag("CreatedMimeAppsList");
    record.entries.createdMimeCache = flag("CreatedMimeCache");
    // Versions before the cache's lines were recorded named two values otherwise.
    record.entries.mimeApps = readListRecord(*key, "AddedAssociation", "CreatedAddedAssociations", "AddedAssociationsSeparator");
    record.entries.mimeCache = readListRecord(*key, "MimeCache");
    record.sharedKeys = split(key->QueryString("CreatedSharedKeys").value_or(""));
    record.createdStore = flag("CreatedStore");
    record.createdFolders = pathsFromBytes(key->QueryBinary("CreatedFolders").value_or(std::vector<std::uint8_t> {}));
    // Those versions refreshed a cache they found with the desktop database
    // tool when it was there, or took every line naming the entry from it.
    const bool cacheUnrecorded = !key->QueryString("MimeCacheLines") && key->QueryDword("CreatedMimeCache");
    record.cacheRebuiltEarlier = flag(cacheRebuiltValue) || (cacheUnrecorded && !record.entries.createdMimeCache);
    return record;
}

bool writeRecord(const Record& record)
{
    auto key = createKey(recordKey);
    return key && key->SetDword(createdThunarFileValue, record.entries.createdThunarFile)
        && key->SetDword("CreatedMimeAppsList", record.entries.createdMimeApps)
        && key->SetDword("CreatedMimeCache", record.entries.createdMimeCache)
        && writeListRecord(*key, "AddedAssociation", record.entries.mimeApps)
        && writeListRecord(*key, "MimeCache", record.entries.mimeCache)
        && key->SetString("CreatedSharedKeys", joined(record.sharedKeys))
        && key->SetDword("CreatedStore", record.createdStore)
        && key->SetBinary("CreatedFolders", pathBytes(record.createdFolders))
        && key->SetDword(cacheRebuiltValue, record.cacheRebuiltEarlier);
}

//! Makes the settings store's folder and those above it that are missing,
//! for the user alone; made gets each one it made, the deepest first.
//! Returns an empty text, or which folder cannot be made and why.
std::string makeSettingsFolders(std::vector<std::string>& made)
{
    const std::vector<std::string> missing
        = missingFoldersOf(std::filesystem::path(RegistryFile(ImiRegistryRoot::CurrentUser)).parent_path());
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        if (CImiFileOps::Current().Mkdir(at->c_str(), 0700) != 0 && errno != EEXIST)
            return *at + ": cannot be made (" + SystemErrorText(errno) + ")";
        if (std::find(made.begin(), made.end(), *at) == made.end())
            made.insert(made.begin(), *at);
    }
    return {};
}

//! Registration and unregistration one at a time for a user: an exclusive
//! lock on the settings folder, made when missing (made lists the folders
//! that were). A folder removed while a process waited for its lock is made
//! and locked anew.
class RegistrationLock {
public:
    static std::optional<RegistrationLock> Take(std::vector<std::string>& made, std::string& failure)
    {
        const std::filesystem::path folder = std::filesystem::path(RegistryFile(ImiRegistryRoot::CurrentUser)).parent_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (failure = makeSettingsFolders(made); !failure.empty())
                return std::nullopt;
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                failure = folder.string() + ": cannot be opened (" + SystemErrorText(errno) + ")";
                return std::nullopt;
            }
            RegistrationLock lock(fd);
            int locked;
            while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
            }
            if (locked != 0) {
                failure = folder.string() + ": cannot be locked (" + SystemErrorText(errno) + ")";
                return std::nullopt;
            }
            struct stat held {};
            struct stat now {};
            if (::fstat(fd, &held) == 0 && ::stat(folder.c_str(), &now) == 0 && held.st_dev == now.st_dev
                && held.st_ino == now.st_ino)
                return lock;
        }
        failure = folder.string() + ": cannot be locked (it keeps being removed)";
        return std::nullopt;
    }

    RegistrationLock(RegistrationLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    RegistrationLock& operator=(RegistrationLock&&) = delete;
    ~RegistrationLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    explicit RegistrationLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

//! Why the settings store could not take what was written into it; its
//! path alone when no cause can be found.
std::string storeFailure()
{
    const std::string problem = SettingsStoreWriteProblem();
    return problem.empty() ? RegistryFile(ImiRegistryRoot::CurrentUser) + ": cannot be written" : problem;
}

//! A file's content before registration wrote it, for putting it back.
struct FileSnapshot {
    std::string path;
    bool existed = false;
    std::string content;
    //! Something is there that could not be read (a folder in the file's
    //! place, one the user cannot read): registration wrote nothing there,
    //! and nothing is put back or removed.
    bool unread = false;
};

std::vector<FileSnapshot> snapshotFiles(const std::vector<std::string>& paths)
{
    std::vector<FileSnapshot> snapshots;
    for (const std::string& path : paths) {
        if (std::any_of(snapshots.begin(), snapshots.end(), [&](const FileSnapshot& taken) { return taken.path == path; }))
            continue;
        FileSnapshot snapshot {path, false, {}};
        std::error_code error;
        snapshot.existed = std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
        // Never written over: registration read every file it edits.
        snapshot.unread
            = snapshot.existed && ImiFailed(ReadImportFile(path, snapshot.content, UserFileLimit));
        snapshots.push_back(std::move(snapshot));
    }
    return snapshots;
}

//! Puts every file back as it was: its old content, or no file.
void restoreFiles(const std::vector<FileSnapshot>& snapshots)
{
    for (const FileSnapshot& snapshot : snapshots) {
        std::error_code error;
        if (snapshot.unread)
            continue;
        if (!snapshot.existed) {
            std::filesystem::remove(snapshot.path, error);
            continue;
        }
        std::string now;
        if (ImiSucceeded(ReadImportFile(snapshot.path, now, UserFileLimit)) && now == snapshot.content)
            continue;
        CImiWritePolicy policy;
        policy.flush = true;
        policy.keepModeAndGroup = true;
        WriteFileAtomically(snapshot.path, snapshot.content, policy);
    }
}

//! The associated types whose default application the Open With entry is now.
std::vector<std::string> typesMadeDefault(const COpenWithTypes& associated)
{
    std::vector<std::string> taken;
    const std::vector<std::string> defaults = CurrentDefaultApplications(associated.types);
    for (std::size_t i = 0; i < defaults.size(); ++i)
        if (defaults[i] == OpenWithDesktopId)
            taken.push_back(associated.types[i]);
    return taken;
}

} // namespace

HRESULT RegisterShellExtension(const CShellRegistrationPaths& paths, std::string& failure)
{
    failure.clear();
    for (const std::string& path : {paths.modulePath, paths.hostPath})
        if (failure = UnsafeEntryPathReason(path); !failure.empty())
            return E_FAIL;
    std::vector<std::string> lockFolders;
    const auto lock = RegistrationLock::Take(lockFolders, failure);
    if (!lock) {
        removeEmptyFolders(lockFolders);
        return E_ACCESSDENIED;
    }
    // The user's files first: when one of them cannot be used, nothing is written.
    const Record earlier = readRecord();
    CFileManagerEdits edits;
    if (failure = PrepareFileManagerEntries(paths.hostPath, earlier.entries, edits); !failure.empty()) {
        removeEmptyFolders(lockFolders);
        return E_FAIL;
    }
    if (failure = SettingsStoreWriteProblem(); !failure.empty()) {
        removeEmptyFolders(lockFolders);
        return E_ACCESSDENIED;
    }
    std::error_code error;
    std::vector<std::string> madeFolders = missingFolders();
    for (const std::string& folder : lockFolders)
        if (std::find(madeFolders.begin(), madeFolders.end(), folder) == madeFolders.end())
            madeFolders.push_back(folder);
    std::stable_sort(madeFolders.begin(), madeFolders.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    const std::string storePath = RegistryFile(ImiRegistryRoot::CurrentUser);
    const bool storeExisted = std::filesystem::exists(storePath, error);
    std::vector<std::string> written = FileManagerWrittenPaths(edits);
    written.push_back(storePath);
    const std::vector<FileSnapshot> before = snapshotFiles(written);
    // Anything that fails puts every file back and removes the folders made.
    auto undo = [&](HRESULT result) {
        restoreFiles(before);
        removeEmptyFolders(madeFolders);
        return result;
    };

    Record record;
    record.createdStore = earlier.createdStore || !storeExisted;
    record.cacheRebuiltEarlier = earlier.cacheRebuiltEarlier;
    // Deeper folders first, whichever registration made them.
    record.createdFolders = madeFolders;
    for (const std::string& folder : earlier.createdFolders)
        if (std::find(madeFolders.begin(), madeFolders.end(), folder) == madeFolders.end())
            record.createdFolders.push_back(folder);
    std::stable_sort(record.createdFolders.begin(), record.createdFolders.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    if (failure = InstallFileManagerEntries(edits, record.entries); !failure.empty())
        return undo(E_FAIL);
    // GLib's own answer decides: a type whose default the entry became is
    // taken back (its association and its cache line), until none is.
    for (std::vector<std::string> taken = typesMadeDefault(edits.openWith); !taken.empty() && !edits.openWith.types.empty();
         taken = typesMadeDefault(edits.openWith)) {
        if (failure = NarrowOpenWithTypes(edits, earlier.entries, taken); !failure.empty())
            return undo(E_FAIL);
        if (failure = InstallFileManagerEntries(edits, record.entries); !failure.empty())
            return undo(E_FAIL);
    }
    record.entries.Join(earlier.entries);
    auto approved = createKey(ShellApprovedKey);
    if (!approved || !approved->SetString(GuidToString(CLSID_OrreryShlExt), ShellProductName)
        || !writeClassKeys(paths.modulePath, record.sharedKeys)) {
        failure = storeFailure();
        return undo(E_ACCESSDENIED);
    }
    for (const std::string& key : earlier.sharedKeys)
        if (std::find(record.sharedKeys.begin(), record.sharedKeys.end(), key) == record.sharedKeys.end())
            record.sharedKeys.push_back(key);
    if (!writeRecord(record)) {
        failure = storeFailure();
        return undo(E_ACCESSDENIED);
    }
    // An earlier version's files under their old names would show each entry twice.
    for (const std::string& path : EarlierFileManagerFilePaths())
        std::filesystem::remove(path, error);
    return S_OK;
}

HRESULT UnregisterShellExtension(std::string& failure)
{
    failure.clear();
    // Without a store nothing is registered there: a settings folder that
    // cannot be made for the lock leaves only the entries to look for.
    std::error_code error;
    const std::string storePath = RegistryFile(ImiRegistryRoot::CurrentUser);
    const bool noStore = !std::filesystem::exists(storePath, error) && !error;
    std::vector<std::string> lockFolders;
    const auto lock = RegistrationLock::Take(lockFolders, failure);
    if (!lock) {
        removeEmptyFolders(lockFolders);
        if (!noStore)
            return E_ACCESSDENIED;
        failure.clear();
    }
    // The record says what to remove, and keeps what a run could not: a
    // store that cannot be read whole, or written, leaves everything as it is.
    if (const std::string damage = RegistryFileDamage(ImiRegistryRoot::CurrentUser); !damage.empty()) {
        failure = storePath + ": the record of what registration made cannot be read (" + damage
                + "); nothing was removed";
        removeEmptyFolders(lockFolders);
        return E_ACCESSDENIED;
    }
    Record record = readRecord();
    if (record.found || classRegistered()) {
        if (failure = SettingsStoreWriteProblem(); !failure.empty()) {
            failure += "; nothing was removed";
            removeEmptyFolders(lockFolders);
            return E_ACCESSDENIED;
        }
    }
    failure = RemoveFileManagerEntries(record.entries);
    if (!removeClassKeys())
        failure += (failure.empty() ? "" : "\n") + storeFailure();
    // What is still there stays recorded, so that a later run can finish.
    auto keepRecorded = [&]() {
        if (record.found && !writeRecord(record))
            failure += "\n" + storeFailure();
        removeEmptyFolders(lockFolders);
        return E_FAIL;
    };
    if (!failure.empty())
        return keepRecorded();
    // The folders made for the entries, once nothing else is in them; the
    // store's own ones go last, with the store.
    std::vector<std::string> entryFolders;
    std::vector<std::string> storeFolders;
    for (const std::string& folder : record.createdFolders)
        (holdsStore(folder) ? storeFolders : entryFolders).push_back(folder);
    if (failure = removeFoldersMade(entryFolders); !failure.empty()) {
        record.createdFolders = existingFolders(record.createdFolders);
        return keepRecorded();
    }
    if (record.found && !CImiRegistryKey::DeleteKey(ImiRegistryRoot::CurrentUser, recordKey)) {
        failure = storeFailure();
        removeEmptyFolders(lockFolders);
        return E_FAIL;
    }
    // The shared keys this registration made, the deepest first, when
    // nothing else came to live in them.
    std::vector<std::string> shared = sharedKeys();
    for (auto key = shared.rbegin(); key != shared.rend(); ++key)
        if (std::find(record.sharedKeys.begin(), record.sharedKeys.end(), *key) != record.sharedKeys.end())
            CImiRegistryKey::DeleteKeyIfEmpty(ImiRegistryRoot::CurrentUser, *key);
    if (record.createdStore) {
        // A store that registration made and that holds nothing goes again.
        std::string text;
        if (ImiSucceeded(ReadImportFile(storePath, text)) && KeyFileHoldsNothing(text))
            std::filesystem::remove(storePath, error);
    }
    if (failure = removeFoldersMade(storeFolders); !failure.empty()) {
        // Recorded in a store made again (in the folders it needs), which a
        // later run takes away with them.
        std::vector<std::string> remade;
        if (const std::string unmade = makeSettingsFolders(remade); !unmade.empty())
            failure += "\n" + unmade;
        record.createdStore = record.createdStore || !std::filesystem::exists(storePath, error);
        record.sharedKeys.clear();
        record.createdFolders = storeFolders;
        return keepRecorded();
    }
    removeEmptyFolders(lockFolders);
    if (record.cacheRebuiltEarlier && std::filesystem::exists(MimeCachePath(), error))
        failure = MimeCachePath() + ": an earlier version may have rebuilt it from the entries of its folder, which "
                  "cannot be undone now; only the extension's own lines were taken from it.";
    return S_OK;
}

} // namespace ZAVEzi
