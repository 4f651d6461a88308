#include "metadata/files/imiimportvalues.h"

#include "metadata/files/imienginelog.h"
#include "metadata/files/imiformfile.h"
#include "metadata/files/imiimportlimits.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/registry/tagsregnode.h"
#include "metadata/values/imiconvert.h"
#include "metadata/values/imivar.h"
#include "metadata/values/imivarfactory.h"

#include <algorithm>
#include <set>
#include <utility>

namespace ZAVEzi {

bool CImiImportValues::AsksForRemoval(TagId id, std::string_view text)
{
    return text.empty() && TagGroupOfTag(id) == TagGroupIptc;
}

bool CImiImportValues::AddText(const CTagsRegNodeTag& node, std::string_view text)
{
    // A text the image cannot hold, as its length alone shows, is never
    // parsed (an emptied one, which may ask for a removal, always fits).
    const TagId id = CTagsRegistryServer::GetTagId(&node);
    if (std::string reason = TextTooLargeReason(image_, node, text); !reason.empty()) {
        if (IsRepeatableTag(id))
            unparsed_.try_emplace(id, std::move(reason));
        else
            unparsed_.insert_or_assign(id, std::move(reason));
        add(id, CImiVarRef(), {});
        return true;
    }
    return addEntries(node, { &text, 1 });
}

bool CImiImportValues::AddTextNeverSet(const CTagsRegNodeTag& node, std::string_view text)
{
    // Never measured against what the image holds (TooLargeReason): it is
    // not set.
    if (!addEntries(node, { &text, 1 }))
        return false;
    neverSet_.insert(CTagsRegistryServer::GetTagId(&node));
    return true;
}

namespace {

//! True for the types whose count a changed value keeps: numbers, where
//! another count is other data (text and undefined bytes change length).
bool HasFixedCount(ImiValueType type)
{
    return type != ImiTypeAscii && type != ImiTypeUndefined;
}

//! True when text, read from a form, is the text the forms give for the
//! value whose text exported is (each form writes text that is not UTF-8
//! as Windows-1252, XML without the characters it forbids).
bool IsExportedText(std::string_view text, const std::string& exported)
{
    return text == exported || text == TextFromFileBytes(exported) || text == XmlSafeText(exported);
}

std::string ElementsText(long count, ImiValueType type)
{
    return std::to_string(count) + " " + std::string(GetTypeName(type)) + (count == 1 ? " value" : " values");
}

} // namespace

CImiImportValues::TextOutcome CImiImportValues::ParseInFileForm(
    const CTagsRegNodeTag& node, std::string_view text, CImiVarRef& value) const
{
    const TagId id = CTagsRegistryServer::GetTagId(&node);
    const HeldTag& held = Held(node, id);
    if (held.text && IsExportedText(text, *held.text))
        return TextOutcome::AsInFile;
    const std::optional<CImiImage::FileForm>& form = held.form;
    if (!form) {
        value = {};
        return node.ParseText(value, text) && value ? TextOutcome::Parsed : TextOutcome::Unparsed;
    }

    const auto fits = [&](const CImiVarRef& parsed) {
        return parsed && parsed->GetType() == form->type
            && (!HasFixedCount(form->type) || parsed->GetCount() == form->count);
    };
    value = {};
    const bool registeredType = form->type == node.GetType();
    const bool parsedByNode = registeredType && node.ParseText(value, text) && value;
    if (parsedByNode && fits(value))
        return TextOutcome::Parsed;
    if (registeredType && !parsedByNode)
        return TextOutcome::Unparsed;
    // The value's own text, which the forms give where the node's does not
    // cover the file's value (another type, or a GPS version of three bytes).
    CImiVarRef own = CreateVarForType(form->type);
    if (own && own->FromText(text, 0) && fits(own)) {
        value = own;
        return TextOutcome::Parsed;
    }
    value = {};
    const std::string inFile = IsValidTypeCode(form->type)
        ? ElementsText(form->count, form->type)
        : std::to_string(form->count) + " values of a type the program does not write";
    WriteFileWarning(image_.GetFileIo().GetPath(),
        CTagsRegistryServer::GetTagPath(&node) + " is left as it is: the image holds " + inFile
            + ", which the imported text does not give");
    return TextOutcome::NotExact;
}

const CImiImportValues::HeldTag& CImiImportValues::Held(const CTagsRegNodeTag& node, TagId id) const
{
    const auto known = held_.find(id);
    if (known != held_.end())
        return known->second;
    HeldTag held;
    const bool structure = IsFileStructureTag(id);
    if (!structure)
        held.form = image_.GetFileForm(id);
    // A structure tag is never set, but its value as the form gives it is
    // the image's own: a form that gives it unchanged asks for nothing.
    const CImiAutoRef<CImiMetadata> block = image_.GetMetadata();
    std::string text;
    if ((held.form || structure) && block && FormValueText(node, block->GetValue(id), text))
        held.text = std::move(text);
    return held_.emplace(id, std::move(held)).first->second;
}

void CImiImportValues::DropValues(TagId id)
{
    block_.RemoveItemsWithId(id);
    texts_.erase(id);
}

bool CImiImportValues::AddCell(const CTagsRegNodeTag& node, std::string_view cell, bool entriesPerLine)
{
    if (!entriesPerLine)
        return addEntries(node, { &cell, 1 });
    const std::vector<std::string> entries = SplitCellEntries(cell);
    if (entries.empty()) {
        const std::string_view emptied;
        return addEntries(node, { &emptied, 1 });
    }
    const std::vector<std::string_view> views(entries.begin(), entries.end());
    return addEntries(node, views);
}

bool CImiImportValues::addEntries(const CTagsRegNodeTag& node, std::span<const std::string_view> entries)
{
    const TagId id = CTagsRegistryServer::GetTagId(&node);
    // Every entry is read before any is added: a cell that does not parse
    // whole adds nothing.
    std::vector<std::pair<CImiVarRef, std::string_view>> values;
    bool asInFile = false;
    for (const std::string_view entry : entries) {
        if (AsksForRemoval(id, entry)) {
            values.emplace_back(CImiVarRef(), entry);
            continue;
        }
        CImiVarRef value;
        switch (ParseInFileForm(node, entry, value)) {
        case TextOutcome::Unparsed:
            return false;
        case TextOutcome::Parsed:
            values.emplace_back(value, entry);
            break;
        case TextOutcome::AsInFile:
            asInFile = true;
            break;
        case TextOutcome::NotExact:
            break;
        }
    }
    if (asInFile && values.empty())
        DropValues(id);
    for (const auto& [value, entry] : values)
        add(id, value, entry);
    return true;
}

void CImiImportValues::add(TagId id, const CImiVarRef& value, std::string_view text)
{
    AddImportedValue(block_, id, value);
    // The texts follow the items: a list grows, any other tag keeps its last.
    std::vector<std::string>& texts = texts_[id];
    if (!IsRepeatableTag(id))
        texts.clear();
    texts.emplace_back(text);
}

void CImiImportValues::ApplyChangesTo(CImiMetadata& target, std::vector<ImiImportRejection>* notSet)
{
    std::set<TagId> seen;
    std::vector<TagId> unchanged;
    for (const CImiMetadataItem& item : block_.Items())
        if (seen.insert(item.GetTagId()).second && HoldsAlready(target, item.GetTagId()))
            unchanged.push_back(item.GetTagId());
    for (TagId id : unchanged)
        block_.RemoveItemsWithId(id);
    PassOverOwnPictureTags();
    std::vector<ImiImportRejection> passedOver;
    PassOverMakerNoteValues(target, passedOver);
    for (TagId id : neverSet_)
        DropValues(id);
    target.Apply(block_);
    if (notSet)
        notSet->insert(notSet->end(), passedOver.begin(), passedOver.end());
    else if (!passedOver.empty())
        WriteFileWarning(image_.GetFileIo().GetPath(), ImportNotSetText(passedOver));
}

namespace {

constexpr TagId MakeTag = MakeTagId(TagGroupExif, 1, 0x010F);
constexpr TagId ModelTag = MakeTagId(TagGroupExif, 1, 0x0110);

//! The text of a tag's value in the block; empty when it holds none.
std::string ValueText(const CImiMetadata& block, TagId id)
{
    std::string text;
    if (const CImiVarRef value = block.GetValue(id))
        value->ToText(text);
    return text;
}

} // namespace

void CImiImportValues::PassOverMakerNoteValues(
    const CImiMetadata& target, std::vector<ImiImportRejection>& notSet)
{
    const bool holdsMakerNote = image_.HoldsMakerNote();
    std::vector<std::pair<TagId, const char*>> passedOver;
    const auto passOver = [&](TagId id, const char* reason) {
        if (std::none_of(
                passedOver.begin(), passedOver.end(), [&](const auto& entry) { return entry.first == id; }))
            passedOver.emplace_back(id, reason);
    };
    if (holdsMakerNote)
        for (const CImiMetadataItem& item : block_.Items())
            if (item.GetTagId() == MakeTag || item.GetTagId() == ModelTag)
                passOver(item.GetTagId(), "the image's maker note is read by its own make and model");
    // The Make and Model the file will have, by which the engine reads the
    // maker note it writes.
    const auto after = [&](TagId id) {
        const bool set = block_.FindItem(id) && !holdsMakerNote;
        return ValueText(set ? block_ : target, id);
    };
    const std::string make = after(MakeTag), model = after(ModelTag);
    // One trial per directory: the engine makes and reads a directory whole.
    std::map<int, bool> takenDirectories;
    for (const CImiMetadataItem& item : block_.Items()) {
        const TagId id = item.GetTagId();
        if (!item.GetValue() || !CImiImage::IsMakerNoteTag(id) || !CImiImage::IsWritableTag(id))
            continue;
        const auto [known, added] = takenDirectories.try_emplace(TagSubgroupOfTag(id), false);
        if (added)
            known->second = image_.TakesMakerNoteValue(id, item.GetValue()->GetType().GetCode(), make, model);
        if (!known->second)
            passOver(id, "the image has no such maker note");
    }
    for (const auto& [id, reason] : passedOver) {
        notSet.push_back({ CTagsRegistryServer::GetTagPath(FindFormTagNode(id)), FormText(id), reason });
        DropValues(id);
    }
}

std::string CImiImportValues::FormText(TagId id) const
{
    const auto texts = texts_.find(id);
    return texts == texts_.end() || texts->second.empty() ? std::string() : texts->second.back();
}

void CImiImportValues::PassOverOwnPictureTags()
{
    const ImiPictureTagsRule rule = image_.GetPictureTagsRule();
    std::vector<TagId> passedOver;
    for (const CImiMetadataItem& item : block_.Items()) {
        const TagId id = item.GetTagId();
        if ((IsOwnPictureTag(id, rule) || image_.DescribesOwnPicture(id))
            && std::find(passedOver.begin(), passedOver.end(), id) == passedOver.end())
            passedOver.push_back(id);
    }
    if (passedOver.empty())
        return;
    std::string names;
    for (TagId id : passedOver) {
        block_.RemoveItemsWithId(id);
        texts_.erase(id);
        names += (names.empty() ? "" : ", ") + CTagsRegistryServer::GetTagPath(FindFormTagNode(id));
    }
    WriteFileWarning(image_.GetFileIo().GetPath(),
        "passed over the tags of a picture's own structure that this kind of file takes from its own "
        "picture or cannot hold: "
            + names);
}

bool CImiImportValues::HoldsAlready(const CImiMetadata& target, TagId id) const
{
    std::vector<CImiVarRef> named;
    bool removal = false;
    for (const CImiMetadataItem& item : block_.Items()) {
        if (item.GetTagId() != id)
            continue;
        if (item.GetValue())
            named.push_back(item.GetValue());
        else
            removal = true;
    }
    const std::vector<CImiVarRef> held = target.GetValues(id);
    if (removal)
        return named.empty() && held.empty();
    if (named.size() != held.size())
        return false;
    const CTagsRegNodeTag* node = FindFormTagNode(id);
    const auto texts = texts_.find(id);
    for (std::size_t n = 0; n < held.size(); ++n) {
        if (SameRawValue(*named[n], *held[n]))
            continue;
        // The form shows the image's value as this text: reading it back
        // may give other bytes (a reduced fraction), not another value.
        std::string shown;
        if (!node || !FormValueText(*node, held[n], shown))
            return false;
        if (texts != texts_.end() && n < texts->second.size() && IsExportedText(texts->second[n], shown))
            continue;
        // A text that reads as the image's own text does (a form that lost
        // a seconds mark or a blank on the way) names the same value.
        CImiVarRef reread;
        if (!node->ParseText(reread, shown) || !reread || !SameRawValue(*reread, *named[n]))
            return false;
    }
    return true;
}

std::string CImiImportValues::TooLargeReason() const
{
    for (const CImiMetadataItem& item : block_.Items()) {
        if (neverSet_.count(item.GetTagId()))
            continue;
        if (!item.HasValue()) {
            if (const auto unparsed = unparsed_.find(item.GetTagId()); unparsed != unparsed_.end())
                return unparsed->second;
            continue;
        }
        if (std::string reason = ValueTooLargeReason(image_, item.GetTagId(), *item.GetValue()); !reason.empty())
            return reason;
    }
    return {};
}

} // namespace ZAVEzi
