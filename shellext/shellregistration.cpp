#include "shellext/shellregistration.h"

#include "platform/com/comlibrary.h"
#include "platform/registry/imiregistrykey.h"
#include "metadata/files/imiformfile.h"
#include "shellext/filemanagerentries.h"
#include "shellext/openwithassociations.h"
#include "shellext/shellmodule.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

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

void removeClassKeys()
{
    const std::string clsid = GuidToString(CLSID_OrreryShlExt);
    for (const std::string& path : {ComClassesPath(progId), ComClassesPath(versionIndependentProgId),
                                    ComClassKeyPath(CLSID_OrreryShlExt),
                                    ComClassesPath(PropertySheetHandlersKey) + "\\" + clsid,
                                    ComClassesPath(ContextMenuHandlersKey) + "\\" + clsid})
        CImiRegistryKey::DeleteKey(ImiRegistryRoot::CurrentUser, path);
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

//! The folders of the files registration writes (the registry store's
//! too) that do not exist yet, the deepest first.
std::vector<std::string> missingFolders()
{
    std::vector<std::string> files = FileManagerFilePaths();
    for (const std::string& file :
         {ThunarActionsPath(), MimeAppsListPath(), ApplicationsFolder() + "/mimeinfo.cache", RegistryFile(ImiRegistryRoot::CurrentUser)})
        files.push_back(file);
    std::vector<std::string> missing;
    for (const std::string& file : files) {
        std::error_code error;
        for (std::filesystem::path folder = std::filesystem::path(file).parent_path();
             folder.is_absolute() && folder != folder.root_path()
             && std::filesystem::symlink_status(folder, error).type() == std::filesystem::file_type::not_found;
             folder = folder.parent_path())
            if (std::find(missing.begin(), missing.end(), folder.string()) == missing.end())
                missing.push_back(folder.string());
    }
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

//! What the extension's registration made, as its record in the store says.
struct Record {
    CFileManagerRecord entries;
    std::vector<std::string> sharedKeys;
    bool createdStore = false;
    //! Folders registration made, the deepest first.
    std::vector<std::string> createdFolders;
};

Record readRecord()
{
    Record record;
    const auto key = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, recordKey);
    if (!key)
        return record;
    auto flag = [&](const char* name) { return key->QueryDword(name).value_or(0) != 0; };
    record.entries.createdThunarFile = flag(createdThunarFileValue);
    record.entries.createdMimeApps = flag("CreatedMimeAppsList");
    record.entries.createdMimeCache = flag("CreatedMimeCache");
    record.entries.mimeApps.createdGroup = flag("CreatedAddedAssociations");
    record.entries.mimeApps.groupSeparator = key->QueryString("AddedAssociationsSeparator").value_or("");
    record.entries.mimeApps.createdLines = split(key->QueryString("AddedAssociationLines").value_or(""));
    record.sharedKeys = split(key->QueryString("CreatedSharedKeys").value_or(""));
    record.createdStore = flag("CreatedStore");
    record.createdFolders = pathsFromBytes(key->QueryBinary("CreatedFolders").value_or(std::vector<std::uint8_t> {}));
    return record;
}

bool writeRecord(const Record& record)
{
    auto key = createKey(recordKey);
    return key && key->SetDword(createdThunarFileValue, record.entries.createdThunarFile)
        && key->SetDword("CreatedMimeAppsList", record.entries.createdMimeApps)
        && key->SetDword("CreatedMimeCache", record.entries.createdMimeCache)
        && key->SetDword("CreatedAddedAssociations", record.entries.mimeApps.createdGroup)
        && key->SetString("AddedAssociationsSeparator", record.entries.mimeApps.groupSeparator)
        && key->SetString("AddedAssociationLines", joined(record.entries.mimeApps.createdLines))
        && key->SetString("CreatedSharedKeys", joined(record.sharedKeys))
        && key->SetDword("CreatedStore", record.createdStore)
        && key->SetBinary("CreatedFolders", pathBytes(record.createdFolders));
}

} // namespace

HRESULT RegisterShellExtension(const CShellRegistrationPaths& paths, std::string& failure)
{
    failure.clear();
    for (const std::string& path : {paths.modulePath, paths.hostPath})
        if (failure = UnsafeEntryPathReason(path); !failure.empty())
            return E_FAIL;
    // The user's files first: when one of them cannot be used, nothing is written.
    const Record earlier = readRecord();
    CFileManagerEdits edits;
    if (failure = PrepareFileManagerEntries(paths.hostPath, earlier.entries, edits); !failure.empty())
        return E_FAIL;
    std::error_code error;
    const std::vector<std::string> madeFolders = missingFolders();
    const bool storeExisted = std::filesystem::exists(RegistryFile(ImiRegistryRoot::CurrentUser), error);
    auto approved = createKey(ShellApprovedKey);
    if (!approved || !approved->SetString(GuidToString(CLSID_OrreryShlExt), ShellProductName))
        return E_ACCESSDENIED;
    Record record;
    record.createdStore = earlier.createdStore || !storeExisted;
    // Deeper folders first, whichever registration made them.
    record.createdFolders = madeFolders;
    for (const std::string& folder : earlier.createdFolders)
        if (std::find(madeFolders.begin(), madeFolders.end(), folder) == madeFolders.end())
            record.createdFolders.push_back(folder);
    std::stable_sort(record.createdFolders.begin(), record.createdFolders.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    if (!writeClassKeys(paths.modulePath, record.sharedKeys)) {
        failure = "The registry store cannot be written.";
        return E_ACCESSDENIED;
    }
    for (const std::string& key : earlier.sharedKeys)
        if (std::find(record.sharedKeys.begin(), record.sharedKeys.end(), key) == record.sharedKeys.end())
            record.sharedKeys.push_back(key);
    failure = InstallFileManagerEntries(edits, record.entries);
    record.entries.Join(earlier.entries);
    if (!writeRecord(record))
        return E_ACCESSDENIED;
    return failure.empty() ? S_OK : E_FAIL;
}

HRESULT UnregisterShellExtension(std::string& failure)
{
    const Record record = readRecord();
    if (auto approved = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, ShellApprovedKey))
        approved->DeleteValue(GuidToString(CLSID_OrreryShlExt));
    removeClassKeys();
    failure = RemoveFileManagerEntries(record.entries);
    if (!failure.empty())
        return E_FAIL; // the record stays, so that a later run can finish
    CImiRegistryKey::DeleteKey(ImiRegistryRoot::CurrentUser, recordKey);
    // The shared keys this registration made, the deepest first, when
    // nothing else came to live in them.
    std::vector<std::string> shared = sharedKeys();
    for (auto key = shared.rbegin(); key != shared.rend(); ++key)
        if (std::find(record.sharedKeys.begin(), record.sharedKeys.end(), *key) != record.sharedKeys.end())
            CImiRegistryKey::DeleteKeyIfEmpty(ImiRegistryRoot::CurrentUser, *key);
    if (record.createdStore) {
        // A store that registration made and that holds nothing goes again.
        std::error_code error;
        const std::filesystem::path store = RegistryFile(ImiRegistryRoot::CurrentUser);
        std::string text;
        if (ImiSucceeded(ReadImportFile(store.string(), text)) && text.find_first_not_of(" \t\r\n") == std::string::npos)
            std::filesystem::remove(store, error);
    }
    // The folders registration made that nothing else came to live in.
    removeEmptyFolders(record.createdFolders);
    return S_OK;
}

} // namespace ZAVEzi
