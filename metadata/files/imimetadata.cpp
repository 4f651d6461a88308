/*
 * Keeps a metadata block as a list of items in insertion order, each holding a tag id, a reference
 * to a value and a modified flag. An id may appear more than once, which forms the list of a
 * repeatable tag. Lookups walk the list linearly through findFrom and matchFrom. A setter given an
 * outside value clones it before changing anything, because the value may belong to an item that
 * is about to change or be erased. The tag registry supplies the expected type and the repeatable
 * flag. Apply merges only the modified items of another block, and ApplyIfItChanges first tries
 * that merge on a copy.
 */
#include "metadata/files/imimetadata.h"

#include "metadata/registry/tagsregistryserver.h"
#include "metadata/registry/tagsregnode.h"
#include "metadata/values/imivarfactory.h"

#include <algorithm>
#include <map>
#include <set>

namespace ZAVEzi {

namespace {

CImiVarRef CloneOf(const CImiVar* value)
{
    // A null value gives an empty reference, so copying an item without a value yields an item
    // without a value.
    return value ? value->Clone() : CImiVarRef();
}

} // namespace

//! The registry's tag node of a tag id; none for unknown ids, group and
//! subgroup ids, or when no registry exists.
static CTagsRegNodeTag* FindTagNode(TagId id)
{
    if (!IsTagId(id))
        return nullptr;
    const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    if (!registry)
        return nullptr;
    return ImiCast<CTagsRegNodeTag>(registry->FindNodeByTagId(id));
}

bool IsRepeatableTag(TagId id)
{
    const CTagsRegNodeTag* node = FindTagNode(id);
    // An id the registry does not know counts as not repeatable, so Apply treats it as a single
    // value.
    return node && (node->GetFlags() & Repeatable) != 0;
}

bool SameRawValue(const CImiVar& a, const CImiVar& b)
{
    // Type code and byte size must match before any bytes are compared. Both values are then
    // written little-endian into buffers of their own.
    if (a.GetType().GetCode() != b.GetType().GetCode() || a.GetByteSize() != b.GetByteSize())
        return false;
    std::vector<std::uint8_t> first(a.GetByteSize()), second(b.GetByteSize());
    const bool written = a.WriteRaw(first.data(), first.size(), ImiLittleEndian);
    // One write failing while the other succeeds means different. Both failing counts as equal,
    // since type and size already matched.
    if (written != b.WriteRaw(second.data(), second.size(), ImiLittleEndian))
        return false;
    return !written || first == second;
}

bool SameValues(const CImiMetadata& a, const CImiMetadata& b, TagId id)
{
    const std::vector<CImiVarRef> first = a.GetValues(id);
    const std::vector<CImiVarRef> second = b.GetValues(id);
    // The four-iterator equal also compares lengths, so lists of 2 and 3 values differ. An item
    // without a value is skipped by GetValues, so it compares equal to no item at all.
    return std::equal(first.begin(), first.end(), second.begin(), second.end(),
        [](const CImiVarRef& x, const CImiVarRef& y) { return SameRawValue(*x, *y); });
}

// --- CImiMetadataItem --------------------------------------------------------

void CImiMetadataItem::Set(TagId id, const CImiVarRef& value)
{
    id_ = id;
    value_ = value;
    modified_ = 1;
}

void CImiMetadataItem::SetCopy(const CImiMetadataItem& item)
{
    SetCopy(item.id_, item.value_.Get());
}

void CImiMetadataItem::SetCopy(TagId id, const CImiVar* value)
{
    // The clone is made before anything changes: value may be this item's own.
    CImiVarRef copy = CloneOf(value);
    id_ = id;
    value_ = std::move(copy);
    modified_ = 1;
}

void CImiMetadataItem::SetClone(TagId id, const CImiVar& value)
{
    SetCopy(id, &value);
}

void CImiMetadataItem::AssignValue(const CImiVar* value)
{
    if (value) {
        // A value assigned onto itself is skipped; otherwise AssignTo decides how value_ takes it.
        if (value != value_.Get())
            value->AssignTo(value_);
    } else {
        // A null value empties the item but keeps it in the list, still marked modified.
        value_.Release();
    }
    modified_ = 1;
}

bool CImiMetadataItem::MatchesFilter(GroupFilter filter) const
{
    // Example: filter 0x12 compares the top byte, so id 0x12345678 matches; filter 0x1234 compares
    // the top two bytes. Callers handle 0 as matching everything before they get here.
    if (filter < 0x100)
        return (id_ >> 24) == filter;
    return (id_ >> 16) == filter;
}

// --- CImiMetadata ------------------------------------------------------------

CImiMetadata::CImiMetadata(const CImiMetadata& other)
    : CImiRefCounted(other)
{
    // Each item is appended through SetCopy, so every value in the copy is cloned and every item
    // is marked modified.
    AppendCopies(other);
}

void CImiMetadata::Clear()
{
    items_.clear();
}

CImiMetadataItemList::iterator CImiMetadata::matchFrom(
    CImiMetadataItemList::iterator from, GroupFilter filter)
{
    // Filter 0 matches every item, so from is returned as it is.
    if (filter == 0)
        return from;
    return std::find_if(
        from, items_.end(), [filter](const CImiMetadataItem& item) { return item.MatchesFilter(filter); });
}

CImiMetadataItemList::iterator CImiMetadata::findFrom(TagId id, CImiMetadataItemList::iterator from)
{
    return std::find_if(
        from, items_.end(), [id](const CImiMetadataItem& item) { return item.GetTagId() == id; });
}

int CImiMetadata::CountItems(GroupFilter filter) const
{
    if (filter == 0)
        return int(items_.size());
    return int(std::count_if(items_.begin(), items_.end(),
        [filter](const CImiMetadataItem& item) { return item.MatchesFilter(filter); }));
}

ImiItemPosition CImiMetadata::GetFirstItem(GroupFilter filter)
{
    auto it = matchFrom(items_.begin(), filter);
    // An empty position marks the end, and callers test it as a bool.
    return it == items_.end() ? ImiItemPosition() : ImiItemPosition(it);
}

void CImiMetadata::GetNextItem(ImiItemPosition& pos, GroupFilter filter)
{
    if (!pos)
        return;
    // The search starts after pos, and pos becomes empty when no further item matches.
    auto it = matchFrom(std::next(pos.it_), filter);
    pos = it == items_.end() ? ImiItemPosition() : ImiItemPosition(it);
}

CImiMetadataItem& CImiMetadata::GetItemAt(ImiItemPosition pos)
{
    // pos must be a valid position; an empty one is not checked here.
    return *pos.it_;
}

ImiItemPosition CImiMetadata::FindItem(TagId id, ImiItemPosition start)
{
    // start is exclusive, so searching again from a found position yields the next item with the
    // same id.
    auto it = findFrom(id, start ? std::next(start.it_) : items_.begin());
    return it == items_.end() ? ImiItemPosition() : ImiItemPosition(it);
}

CImiMetadataItem& CImiMetadata::AddItem(TagId id, const CImiVarRef& value)
{
    // The value is shared, not cloned; Set marks the new item modified.
    CImiMetadataItem& item = items_.emplace_back();
    item.Set(id, value);
    return item;
}

CImiMetadataItem& CImiMetadata::AddItemCopy(const CImiMetadataItem& item)
{
    CImiMetadataItem copy;
    copy.SetCopy(item);
    return items_.emplace_back(std::move(copy));
}

CImiMetadataItem& CImiMetadata::AddClonedValue(TagId id, const CImiVar& value)
{
    CImiMetadataItem& item = items_.emplace_back();
    item.SetClone(id, value);
    return item;
}

CImiMetadataItem& CImiMetadata::SetItem(const CImiMetadataItem& item)
{
    // The item's value is cloned, and any other item with this id is removed.
    return setFirst(item.GetTagId(), item.GetValue().Get());
}

CImiMetadataItem& CImiMetadata::setFirst(TagId id, const CImiVar* value)
{
    // The value may belong to an item of this block (even a duplicate that
    // goes below): clone it first.
    CImiVarRef copy = CloneOf(value);
    auto first = findFrom(id, items_.begin());
    if (first == items_.end()) {
        CImiMetadataItem& item = items_.emplace_back(id, copy);
        item.SetModified(1);
        return item;
    }
    // The loop body is empty on purpose: the header erases each later duplicate and searches again
    // from the element after it. Example: A1 B A2 A3 becomes A1 B, and A1 then gets the copy.
    for (auto it = findFrom(id, std::next(first)); it != items_.end(); it = findFrom(id, items_.erase(it))) {
    }
    first->Set(id, copy);
    return *first;
}

CImiMetadataItem& CImiMetadata::FindOrAddItem(const CImiMetadataItem& item)
{
    auto it = findFrom(item.GetTagId(), items_.begin());
    // When an item with this id exists, it is returned unchanged and the given item's value is not
    // applied.
    return it != items_.end() ? *it : AddItemCopy(item);
}

CImiMetadataItem& CImiMetadata::GetOrCreateItem(TagId id)
{
    auto it = findFrom(id, items_.begin());
    if (it != items_.end())
        return *it;
    CImiMetadataItem& item = items_.emplace_back(id, CImiVarRef());
    // The new item has no value and is not modified; AssignValue by a caller marks it.
    item.SetModified(0);
    return item;
}

void CImiMetadata::RemoveAt(ImiItemPosition pos)
{
    if (pos)
        items_.erase(pos.it_);
}

void CImiMetadata::RemoveItemsWithId(TagId id, ImiItemPosition start)
{
    // Items up to and including start survive; passing the first item's position keeps one and
    // drops the rest.
    auto it = findFrom(id, start ? std::next(start.it_) : items_.begin());
    while (it != items_.end())
        it = findFrom(id, items_.erase(it));
}

void CImiMetadata::RemoveItems(GroupFilter filter)
{
    if (filter == 0) {
        Clear();
        return;
    }
    items_.remove_if([filter](const CImiMetadataItem& item) { return item.MatchesFilter(filter); });
}

CImiVarRef CImiMetadata::GetValue(TagId id) const
{
    for (const CImiMetadataItem& item : items_)
        if (item.GetTagId() == id)
            return item.GetValue();
    // Returns the first item's value, which may be an empty reference.
    return {};
}

std::vector<CImiVarRef> CImiMetadata::GetValues(TagId id) const
{
    std::vector<CImiVarRef> values;
    for (const CImiMetadataItem& item : items_)
        if (item.GetTagId() == id && item.GetValue())
            values.push_back(item.GetValue());
    return values;
}

int CImiMetadata::SetValue(TagId id, const CImiVar* value)
{
    const CTagsRegNodeTag* node = FindTagNode(id);
    if (!node)
        return 0;
    // A null value clears the item and passes this check; any other value must carry exactly the
    // registry's type code. On 0, nothing has changed.
    if (value && value->GetType().GetCode() != node->GetType())
        return 0;
    setFirst(id, value);
    return 1;
}

int CImiMetadata::SetValueList(TagId id, const std::vector<CImiVarRef>& values)
{
    const CTagsRegNodeTag* node = FindTagNode(id);
    if (!node)
        return 0;
    // Every entry is checked before any change, so one bad entry leaves the block as it was.
    for (const CImiVarRef& value : values)
        if (!value || value->GetType().GetCode() != node->GetType())
            return 0;
    // An empty list leaves one item with no value, not zero items.
    if (values.empty())
        return SetValue(id, nullptr);

    // Temporary items wrap the values so that replaceList reads them like items of another block;
    // they are gone at return.
    std::vector<CImiMetadataItem> source;
    source.reserve(values.size());
    for (const CImiVarRef& value : values)
        source.emplace_back(id, value);
    std::vector<const CImiMetadataItem*> list;
    for (const CImiMetadataItem& item : source)
        list.push_back(&item);
    // Assigning copies or clones the values: the block never shares them.
    replaceList(id, list);
    return 1;
}

int CImiMetadata::SetValueFromText(TagId id, std::string_view text)
{
    const CTagsRegNodeTag* node = FindTagNode(id);
    if (!node)
        return 0;
    CImiVarRef parsed;
    // Text that fails to parse, or parses to no value, returns 0 and changes nothing.
    if (!node->ParseText(parsed, text) || !parsed)
        return 0;
    return SetValue(id, parsed.Get());
}

bool CImiMetadata::GetValueText(TagId id, std::string& text) const
{
    const CTagsRegNodeTag* node = FindTagNode(id);
    if (!node)
        return false;
    CImiVarRef value = GetValue(id);
    if (!value)
        return false;
    // Only the first value of the tag is turned into text.
    return node->GetEditText(value, text);
}

void CImiMetadata::SetModifiedFlags(int flag)
{
    for (CImiMetadataItem& item : items_)
        item.SetModified(flag);
}

CImiMetadata& CImiMetadata::CopyFrom(const CImiMetadata& other)
{
    if (&other == this) {
        // Copying a block onto itself only raises every flag and drops the
        // property names, as a real copy would.
        CImiMetadata copy(other);
        // The swap gives this block the fresh copies, and the old items are destroyed with copy.
        items_.swap(copy.items_);
        return *this;
    }
    Clear();
    AppendCopies(other);
    return *this;
}

void CImiMetadata::AppendCopies(const CImiMetadata& other)
{
    // Count first: other may be this block.
    auto it = other.items_.begin();
    for (std::size_t n = other.items_.size(); n > 0; --n, ++it)
        AddItemCopy(*it);
}

void CImiMetadata::replaceList(TagId id, const std::vector<const CImiMetadataItem*>& source)
{
    // Existing items with this id are paired in order with the source entries and assigned,
    // surplus ones are erased, and missing ones are appended. Example: A1 A2 A3 with s1 s2 gives
    // A1=s1, A2=s2, and A3 erased.
    std::size_t index = 0;
    auto it = findFrom(id, items_.begin());
    for (; it != items_.end() && index < source.size(); it = findFrom(id, std::next(it)), ++index)
        it->AssignValue(source[index]->GetValue().Get());
    while (it != items_.end())
        it = findFrom(id, items_.erase(it));
    for (; index < source.size(); ++index)
        appendPlaceholder(id).AssignValue(source[index]->GetValue().Get());
}

void CImiMetadata::Apply(const CImiMetadata& source)
{
    if (&source == this)
        return; // every changed item would be assigned onto itself
    // A repeatable tag is handled once, at its first modified item in source.
    std::set<TagId> listsDone;
    for (const CImiMetadataItem& item : source.items_) {
        if (!item.IsModified())
            continue;
        const TagId id = item.GetTagId();
        // A single tag goes to the first item with its id; that item is created when missing.
        // Later items with the same id are left as they are.
        if (!IsRepeatableTag(id)) {
            GetOrCreateItem(id).AssignValue(item.GetValue().Get());
            continue;
        }
        if (!listsDone.insert(id).second)
            continue;
        std::vector<const CImiMetadataItem*> list;
        for (const CImiMetadataItem& other : source.items_)
            if (other.GetTagId() == id)
                list.push_back(&other);
        // When every source entry is modified, the whole list is replaced, so its length follows
        // the source.
        const bool whole = std::all_of(
            list.begin(), list.end(), [](const CImiMetadataItem* entry) { return entry->IsModified(); });
        if (whole) {
            replaceList(id, list);
            continue;
        }
        // Only some entries changed: each goes to the entry at its position.
        std::vector<CImiMetadataItemList::iterator> targets;
        // These are std::list iterators, so they stay valid while placeholders are appended below.
        for (auto it = findFrom(id, items_.begin()); it != items_.end(); it = findFrom(id, std::next(it)))
            targets.push_back(it);
        for (std::size_t index = 0; index < list.size(); ++index) {
            if (!list[index]->IsModified())
                continue;
            const CImiVar* value = list[index]->GetValue().Get();
            // Example: A1 A2 here and s1 s2 s3 in source with s2 and s3 modified gives A2=s2 and
            // s3 appended. A1 is left as it is, and nothing is erased.
            if (index < targets.size())
                targets[index]->AssignValue(value);
            else
                appendPlaceholder(id).AssignValue(value);
        }
    }
}

bool CImiMetadata::ApplyIfItChanges(const CImiMetadata& source)
{
    // Only tags that have a modified item in source are compared afterwards.
    std::set<TagId> edited;
    for (const CImiMetadataItem& item : source.items_)
        if (item.IsModified())
            edited.insert(item.GetTagId());
    if (edited.empty())
        return false;
    // Tried on a copy first: a repeatable tag's entries go to positions, and
    // only the merged list tells whether they change it.
    const CImiAutoRef<CImiMetadata> merged = CImiAutoRef<CImiMetadata>::Make(*this);
    // Apply runs on merged first; this block changes only when the comparison below finds a
    // difference.
    merged->Apply(source);
    // When every edited tag has the same values, nothing is applied and false is returned,
    // whatever the flags would have become.
    if (std::all_of(edited.begin(), edited.end(), [&](TagId id) { return SameValues(*this, *merged, id); }))
        return false;
    Apply(source);
    return true;
}

CImiMetadataItem& CImiMetadata::appendPlaceholder(TagId id)
{
    // A placeholder has no value and is not modified; the caller assigns its value.
    CImiMetadataItem& item = items_.emplace_back(id, CImiVarRef());
    item.SetModified(0);
    return item;
}

} // namespace ZAVEzi
