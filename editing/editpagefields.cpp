/*
 * Keeps one entry per page field, holding its tag id, its current value, the value as loaded and a
 * changed flag. It converts between these values and the forms the controls show: text through the
 * tag's parse and edit text, enum numbers, and clock times. Fields are added in page order, then
 * LoadFields replaces value and loaded with clones of the block's values. Save methods write into
 * value, and Revert copies loaded back. Couples tie a value field to its reference field: a
 * changed half makes both written, FindIncompleteCouple rejects a half-filled pair, and Apply
 * writes every written field into the block.
 */
#include "editing/editpagefields.h"

#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/registry/tagsregnode.h"
#include "metadata/values/imivarfactory.h"
#include "platform/datetime/imidatetime.h"

#include <algorithm>
#include <charconv>

namespace ZAVEzi {

namespace {

// A null value gives an empty reference.
CImiVarRef cloneOf(const CImiVar* value) { return value ? value->Clone() : CImiVarRef(); }

const CTagsRegNodeTag* tagNode(TagId id)
{
    // Tag id 0 never reaches the server and gives no node.
    return id ? ImiCast<CTagsRegNodeTag>(CImiServer::FindNode(id)) : nullptr;
}

std::string twoDigits(int n)
{
    // 7 gives "07" and 123 gives "23"; only the last two digits are kept.
    std::string text(2, '0');
    text[0] = static_cast<char>('0' + n / 10 % 10);
    text[1] = static_cast<char>('0' + n % 10);
    return text;
}

// "HH:MM:SS" with two digits each, the form the time tags write.
std::optional<EditClockTime> readClockTime(std::string_view text)
{
    // "08:05:30" passes this check; "8:05:30" fails on its length.
    if (text.size() != 8 || text[2] != ':' || text[5] != ':')
        return std::nullopt;
    int parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        const char* first = text.data() + i * 3;
        const auto [end, error] = std::from_chars(first, first + 2, parts[i]);
        if (error != std::errc() || end != first + 2)
            return std::nullopt;
    }
    // Hours above 23, or minutes or seconds above 59, give no time.
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59)
        return std::nullopt;
    return EditClockTime {parts[0], parts[1], parts[2]};
}

} // namespace

void EditPageField::Revert()
{
    // A field loaded without a value reverts to no value.
    value = cloneOf(loaded.Get());
    changed = 0;
}

EditPageField& CEditPageFields::AddField(int controlId, int revertButtonId, TagId tagId, const CImiVar* value)
{
    EditPageField& field = fields_.emplace_back();
    field.controlId = controlId;
    field.revertButtonId = revertButtonId;
    field.tagId = tagId;
    // value and loaded are separate clones, so saves into value leave loaded as it was.
    field.value = cloneOf(value);
    field.loaded = cloneOf(value);
    return field;
}

TagId CEditPageFields::FindTagId(std::string_view path)
{
    const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    // Without a registry every path gives tag 0, and such fields are skipped by loads and accept
    // any text.
    return registry ? registry->FindTagId(path) : 0;
}

void CEditPageFields::LoadFields(CImiMetadata& block)
{
    for (EditPageField& field : fields_) {
        const ImiItemPosition pos = block.FindItem(field.tagId);
        // A field without a tag, without an item, or whose item has no value keeps what AddField
        // gave it.
        if (!field.tagId || !pos)
            continue;
        const CImiMetadataItem& item = block.GetItemAt(pos);
        if (!item.HasValue())
            continue;
        field.value = item.GetValue()->Clone();
        field.loaded = item.GetValue()->Clone();
    }
}

EditPageField* CEditPageFields::FindFieldByControl(int controlId)
{
    const auto it = std::find_if(fields_.begin(), fields_.end(),
                                 [&](const EditPageField& f) { return f.controlId == controlId; });
    return it == fields_.end() ? nullptr : &*it;
}

const EditPageField* CEditPageFields::FindFieldByControl(int controlId) const
{
    // The const overload reuses the non-const search, which only reads.
    return const_cast<CEditPageFields*>(this)->FindFieldByControl(controlId);
}

EditPageField* CEditPageFields::FindFieldByRevertButton(int buttonId)
{
    const auto it = std::find_if(fields_.begin(), fields_.end(),
                                 [&](const EditPageField& f) { return f.revertButtonId == buttonId; });
    return it == fields_.end() ? nullptr : &*it;
}

void CEditPageFields::SetChanged(int controlId, int flag)
{
    if (EditPageField* field = FindFieldByControl(controlId))
        field->changed = flag;
}

int CEditPageFields::GetChanged(int controlId) const
{
    const EditPageField* field = FindFieldByControl(controlId);
    // An unknown control counts as unchanged.
    return field ? field->changed : 0;
}

bool CEditPageFields::SetFieldValue(int controlId, const CImiVarRef& value)
{
    EditPageField* field = FindFieldByControl(controlId);
    if (!field)
        return false;
    field->value = value;
    // The field is marked changed even when the new value equals the loaded one.
    field->changed = 1;
    return true;
}

CImiVarRef CEditPageFields::GetFieldValue(int controlId) const
{
    const EditPageField* field = FindFieldByControl(controlId);
    return field ? field->value : CImiVarRef();
}

bool CEditPageFields::SaveText(int controlId, std::string_view text)
{
    EditPageField* field = FindFieldByControl(controlId);
    const CTagsRegNodeTag* node = field ? tagNode(field->tagId) : nullptr;
    // A field with no tag node accepts any text and keeps its value.
    if (!node)
        return true;
    // An empty text releases the value, so the field holds no value.
    if (text.empty()) {
        field->value.Release();
        return true;
    }
    CImiVarRef parsed;
    if (node->ParseText(parsed, text)) {
        field->value = parsed;
        return true;
    }
    // A text the tag cannot parse fails only when the field is changed. An unchanged field keeps
    // its loaded value, so a loaded value whose edit text does not parse back does not block a
    // save.
    return !field->changed;
}

std::string CEditPageFields::LoadText(int controlId) const
{
    const EditPageField* field = FindFieldByControl(controlId);
    const CTagsRegNodeTag* node = field ? tagNode(field->tagId) : nullptr;
    std::string text;
    // A field without a value gives an empty text.
    if (node && field->value)
        node->GetEditText(field->value, text);
    return text;
}

bool CEditPageFields::SaveEnum(int controlId, std::optional<std::int64_t> entryValue)
{
    EditPageField* field = FindFieldByControl(controlId);
    if (!field || !tagNode(field->tagId))
        return true;
    if (!entryValue) {
        field->value.Release();
        return true;
    }
    // With no current value, a new value is created for the tag. SetInt writes element 0, and a
    // failure falls to the same changed-flag rule as SaveText.
    CImiVarRef value = field->value ? field->value : CreateVarForTag(field->tagId);
    if (value && value->SetInt(*entryValue, 0)) {
        field->value = value;
        return true;
    }
    return !field->changed;
}

std::optional<std::int64_t> CEditPageFields::LoadEnum(int controlId) const
{
    const EditPageField* field = FindFieldByControl(controlId);
    std::int64_t n = 0;
    // Reads element 0; a value GetInt cannot read gives no entry.
    if (field && field->value && field->value->GetInt(n, 0))
        return n;
    return std::nullopt;
}

std::vector<EditEnumEntry> CEditPageFields::EnumEntries(int controlId, bool sorted) const
{
    // The blank first entry with value -1 stands for no value; the page's list treats index 0 as
    // that entry.
    std::vector<EditEnumEntry> entries {{std::string(), -1}};
    const EditPageField* field = FindFieldByControl(controlId);
    const auto* node = field ? ImiCast<const CTagsRegNodeEnum>(tagNode(field->tagId)) : nullptr;
    if (!node)
        return entries;
    for (const EnumValueEntry& entry : node->GetEntries())
        entries.push_back({std::string(entry.label), entry.value});
    // Only the entries after the blank are sorted, and the stable sort keeps registry order for
    // equal labels.
    if (sorted)
        std::stable_sort(entries.begin() + 1, entries.end(),
                         [](const EditEnumEntry& a, const EditEnumEntry& b) { return a.label < b.label; });
    return entries;
}

bool CEditPageFields::SaveTime(int controlId, std::optional<EditClockTime> time)
{
    if (!time)
        return SaveText(controlId, {});
    // 9:05:00 becomes "09:05:00", which then goes through the tag's parse like typed text.
    const std::string text = twoDigits(time->hour) + ':' + twoDigits(time->minute) + ':' + twoDigits(time->second);
    return SaveText(controlId, text);
}

std::optional<EditClockTime> CEditPageFields::LoadTime(int controlId) const
{
    const std::string text = LoadText(controlId);
    if (text.empty())
        return std::nullopt;
    // The fixed form is tried first. Other edit texts go to the general time parser, and a text
    // neither of them reads gives no time.
    if (auto time = readClockTime(text))
        return time;
    ImiDateTime parsed;
    if (!ImiDateTime::Parse(text, ImiDateTimeParts::TimeOnly, parsed))
        return std::nullopt;
    return EditClockTime {parsed.GetHour(), parsed.GetMinute(), parsed.GetSecond()};
}

void CEditPageFields::CoupleFields(const EditFieldCouple& couple)
{
    couples_.push_back(couple);
}

bool CEditPageFields::isWritten(const EditPageField& field) const
{
    // A changed field is written. An unchanged field is written too when a couple partner is
    // changed, so a number and its reference reach the block together.
    if (field.changed)
        return true;
    return std::any_of(couples_.begin(), couples_.end(), [&](const EditFieldCouple& couple) {
        // other is 0 when the couple does not involve this field.
        const int other = couple.valueControlId == field.controlId       ? couple.referenceControlId
                          : couple.referenceControlId == field.controlId ? couple.valueControlId
                                                                         : 0;
        return other && GetChanged(other);
    });
}

int CEditPageFields::FindIncompleteCouple() const
{
    for (const EditFieldCouple& couple : couples_) {
        const EditPageField* value = FindFieldByControl(couple.valueControlId);
        const EditPageField* reference = FindFieldByControl(couple.referenceControlId);
        // Couples naming an unknown control, or whose value half is not written, are skipped.
        if (!value || !reference || !isWritten(*value))
            continue;
        // A latitude that is set with its required reference blank returns the reference's
        // control. A reference that is set with its value blank returns the value's control,
        // whether or not the reference is required.
        if (value->value && !reference->value && couple.referenceRequired)
            return reference->controlId;
        if (!value->value && reference->value)
            return value->controlId;
    }
    return 0;
}

void CEditPageFields::Apply(CImiMetadata& block) const
{
    // A field with no value is passed to SetValue as an empty reference.
    for (const EditPageField& field : fields_)
        if (isWritten(field))
            block.SetValue(field.tagId, field.value);
}

int CEditPageFields::CountChanged() const
{
    // Counts only fields with their own changed flag, not fields written through a couple.
    return static_cast<int>(std::count_if(fields_.begin(), fields_.end(),
                                          [](const EditPageField& f) { return f.changed != 0; }));
}

} // namespace ZAVEzi
