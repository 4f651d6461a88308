#include "desktop/settingspersistence.h"

#include "desktop/pathhelpers.h"
#include "editing/efllist.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/registry/tagtextsfile.h"
#include "platform/registry/imiregistrykey.h"

namespace ZAVEzi {

namespace {

//! Reads a binary value through its decoder; the record is left as it is
//! when the value is missing, of another type or of a size that does not fit.
template <typename Record, typename Decode>
void ReadBinary(const CImiRegistryKey& key, const char* name, Record& record, Decode decode)
{
    const auto bytes = key.QueryBinary(name);
    if (!bytes)
        return;
    if (auto decoded = decode(std::span<const std::uint8_t>(*bytes)))
        record = std::move(*decoded);
}

void ReadStoredRecords(const CImiRegistryKey& key, SettingsBundle& records)
{
    ReadBinary(key, "Set0", records.columns, DecodeColumns);
    ReadBinary(key, "Set1", records.settings, DecodeSettings);
    ReadBinary(key, "Set3", records.exportTemplate.tagIds, DecodeTagIds);
    if (auto comment = key.QueryString("Set4"))
        records.exportTemplate.comment = std::move(*comment);
    if (auto flag = key.QueryBinary("Set5"); flag && flag->size() == 1)
        records.exportTemplate.useTemplate = (*flag)[0];
    ReadBinary(key, "Set2", records.categoryStates, DecodeCategoryStates);
    ReadBinary(key, "Set6", records.fileListSort, DecodeFileListSort);
}

bool WriteStoredRecords(CImiRegistryKey& key, const SettingsBundle& records)
{
    const std::uint8_t flag[1] = {records.exportTemplate.useTemplate};
    // Every value is written even after a failure.
    bool ok = key.SetDword("ver", SettingsLayoutVersion);
    ok = key.SetBinary("Set0", EncodeColumns(records.columns)) && ok;
    ok = key.SetBinary("Set1", EncodeSettings(records.settings)) && ok;
    ok = key.SetBinary("Set3", EncodeTagIds(records.exportTemplate.tagIds)) && ok;
    ok = key.SetString("Set4", records.exportTemplate.comment) && ok;
    ok = key.SetBinary("Set5", flag) && ok;
    ok = key.SetBinary("Set2", EncodeCategoryStates(records.categoryStates)) && ok;
    ok = key.SetString("cwd", records.currentFolder) && ok;
    ok = key.SetBinary("Set6", EncodeFileListSort(records.fileListSort)) && ok;
    return ok;
}

} // namespace

ColumnInfo NewColumn(TagId id, const CTagsRegistryServer& registry)
{
    const bool fileName = id != 0 && id == registry.FindTagId("/File/Main/FileName");
    return ColumnInfo{id, fileName ? FileNameColumnWidth : ColumnInfo().width};
}

std::vector<ColumnInfo> DefaultColumns(const CTagsRegistryServer& registry)
{
    std::vector<ColumnInfo> columns;
    for (TagId id : DefaultColumnIds(registry))
        columns.push_back(NewColumn(id, registry));
    return columns;
}

ImiResult LoadSettings(
    SettingsBundle& records, CEflList& eflList, CTagsRegistryServer& registry, std::vector<std::string>* problems)
{
    const auto tell = [problems](std::string text) {
        if (problems && !text.empty())
            problems->push_back(std::move(text));
    };
    if (const std::string damage = SettingsStoreProblem(); !damage.empty())
        tell(damage);
    else if (const std::string refused = SettingsStoreWriteProblem(); !refused.empty())
        tell("The settings cannot be kept: " + refused
            + ". The program works with them as they are, and what changes now is lost when it closes.");

    if (const std::string texts = CTagTextsFile::ReadPath(CTagTextsFile::ProgramPath()); !texts.empty())
        registry.LoadTagTexts(texts);

    const auto key = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, TagsmithKeyPath);
    if (key && key->QueryDword("ver") == SettingsLayoutVersion)
        ReadStoredRecords(*key, records);
    // The folder is plain text in every version, and the batch command
    // StartUpFolder stores it before the window has ever written a version.
    if (key)
        if (auto folder = key->QueryString("cwd"))
            records.currentFolder = std::move(*folder);

    // The list does not depend on the registry's layouts: loading it only
    // under the expected version would let the next close overwrite the
    // user's list with an empty one.
    if (const std::string eflPath = EflListPath(); !eflPath.empty())
        tell(LoadEflListKeepingDamaged(eflList, eflPath));

    if (records.columns.empty())
        records.columns = DefaultColumns(registry);
    return S_IMI_OK;
}

ImiResult SaveSettings(const SettingsBundle& records, const CEflList& eflList, const CTagsRegistryServer& registry)
{
    auto key = CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, TagsmithKeyPath);
    if (!key)
        return E_IMI_WRITE_FAILED;
    ImiResult result = WriteStoredRecords(*key, records) ? S_IMI_OK : E_IMI_WRITE_FAILED;

    const std::string eflPath = EflListPath();
    ImiResult eflResult = E_IMI_CANNOT_OPEN;
    if (!eflPath.empty() && CreateFolderPath(eflPath, true))
        eflResult = SaveEflListUnlessDamaged(eflList, eflPath);
    if (result == S_IMI_OK)
        result = eflResult;

    const std::string texts = CTagTextsFile::UserPath(CTagTextsFile::ProgramPath());
    if (!texts.empty() && !registry.SaveTagTexts(texts) && result == S_IMI_OK)
        result = E_IMI_WRITE_FAILED;
    return result;
}

} // namespace ZAVEzi
