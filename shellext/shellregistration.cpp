#include "shellext/shellregistration.h"

#include "platform/com/comlibrary.h"
#include "platform/registry/imiregistrykey.h"
#include "shellext/filemanagerentries.h"
#include "shellext/shellmodule.h"

#include <array>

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

//! The keys the class's registration writes (the registry script).
bool writeClassKeys(const std::string& modulePath)
{
    const std::string clsid = GuidToString(CLSID_OrreryShlExt);
    const std::string classKey = ComClassKeyPath(CLSID_OrreryShlExt);
    // Keys shared with other classes: made when missing, never removed.
    for (const std::string& shared : {ComClassesPath("CLSID"), ComClassesPath("*"), ComClassesPath("*\\ShellEx"),
                                      ComClassesPath(ContextMenuHandlersKey), ComClassesPath(PropertySheetHandlersKey)})
        if (!CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, shared) && !writeKey(shared, {}))
            return false;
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

bool createdThunarFile()
{
    const auto key = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, recordKey);
    return key && key->QueryDword(createdThunarFileValue).value_or(0) != 0;
}

} // namespace

HRESULT RegisterShellExtension(const CShellRegistrationPaths& paths, std::string& failure)
{
    failure.clear();
    auto approved = createKey(ShellApprovedKey);
    if (!approved || !approved->SetString(GuidToString(CLSID_OrreryShlExt), ShellProductName))
        return E_ACCESSDENIED;
    if (!writeClassKeys(paths.modulePath)) {
        failure = "The registry store cannot be written.";
        return E_ACCESSDENIED;
    }
    // A second registration keeps the record of the first: it made the file.
    const bool madeBefore = createdThunarFile();
    bool made = false;
    failure = InstallFileManagerEntries(paths.hostPath, made);
    auto record = createKey(recordKey);
    if (!record || !record->SetDword(createdThunarFileValue, (made || madeBefore) ? 1 : 0))
        return E_ACCESSDENIED;
    return failure.empty() ? S_OK : E_FAIL;
}

HRESULT UnregisterShellExtension()
{
    if (auto approved = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, ShellApprovedKey))
        approved->DeleteValue(GuidToString(CLSID_OrreryShlExt));
    removeClassKeys();
    RemoveFileManagerEntries(createdThunarFile());
    CImiRegistryKey::DeleteKey(ImiRegistryRoot::CurrentUser, recordKey);
    return S_OK;
}

} // namespace ZAVEzi
