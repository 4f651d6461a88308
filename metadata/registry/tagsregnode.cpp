/*
 * Implements the registry node types. Containers keep an ordered child list plus two sorted
 * indexes, by name and by own id, that map keys to positions in that list; enumerated tags index
 * their labels the same way, by value. Tags convert between value and text through optional
 * callbacks and fall back to the value's own conversions; new values are made from the tag's
 * composed id (CTagsRegistryServer::GetTagId). A description can be filled lazily, once, under a
 * once_flag. Teardown calls DetachTree down the tree, which releases parent and alias-target
 * references so the reference cycles stop keeping nodes alive.
 */
#include "metadata/registry/tagsregnode.h"

#include "metadata/registry/tagsregistryserver.h"
#include "metadata/values/imivarfactory.h"

#include <algorithm>

namespace ZAVEzi {

namespace {

// Sorted (key, position) vectors stand in for hash maps: the tables add a few
// thousand entries per build, and a sorted vector costs one allocation per
// container instead of one per entry. A repeated key points at the later entry.
template <class Key> void indexInsert(std::vector<std::pair<Key, int>>& index, const Key& key, int position)
{
    // lower_bound with this comparator finds the first entry whose key is not less than key. An
    // equal key is updated so the later position wins; otherwise inserting at that point keeps the
    // vector sorted. Example: {(2,0),(7,1)} plus (5,2) gives {(2,0),(5,2),(7,1)}; adding (7,3)
    // instead turns (7,1) into (7,3).
    auto it = std::lower_bound(index.begin(), index.end(), key,
        [](const std::pair<Key, int>& entry, const Key& k) { return entry.first < k; });
    if (it != index.end() && it->first == key)
        it->second = position;
    else
        index.insert(it, { key, position });
}

template <class Key> int indexFind(const std::vector<std::pair<Key, int>>& index, const Key& key)
{
    auto it = std::lower_bound(index.begin(), index.end(), key,
        [](const std::pair<Key, int>& entry, const Key& k) { return entry.first < k; });
    // Absence gives ImiNoPosition (-1), which GetChildAt and findEntry treat as no entry.
    return it != index.end() && it->first == key ? it->second : ImiNoPosition;
}

} // namespace

// --- CTagsRegNode ---

CTagsRegNode::CTagsRegNode(CTagsRegNode* parent, int id, std::string_view name, std::string_view description)
    : id_(id)
    , name_(name)
    , parent_(parent)
    , description_(description)
{
}

const std::string& CTagsRegNode::GetDescription() const
{
    // call_once runs the lookup at most once, even with concurrent readers, and description_ is
    // written only inside it. Later calls return the cached text; without a lookup the
    // constructor's description stays.
    std::call_once(descriptionOnce_, [this] {
        if (descriptionLookup_)
            description_ = descriptionLookup_(descriptionRow_);
    });
    return description_;
}

void CTagsRegNode::SetDescription(std::string description)
{
    // A lookup not made yet is never made: this text replaces it.
    std::call_once(descriptionOnce_, [] {});
    description_ = std::move(description);
}

void CTagsRegNode::SetDescriptionLookup(DescriptionLookup lookup, const void* row)
{
    // Dropping the constructor's text means the lookup result becomes the description. This only
    // matters while descriptionOnce_ has not fired yet.
    description_.clear();
    descriptionLookup_ = lookup;
    descriptionRow_ = row;
}

void CTagsRegNode::DetachTree()
{
    // Releasing this counted reference breaks the child-to-parent cycle; GetParent returns none
    // afterwards.
    parent_.Release();
}

// --- CTagsRegNodeAlias ---

CTagsRegNodeAlias::CTagsRegNodeAlias(
    CTagsRegNode* parent, int id, std::string_view name, CTagsRegNode* target, std::string_view description)
    : CTagsRegNode(parent, id, name, description)
    , target_(target)
{
}

void CTagsRegNodeAlias::DetachTree()
{
    // The target may be an ancestor of the alias: drop it too.
    target_.Release();
    // The base call then drops the alias's own parent link.
    CTagsRegNode::DetachTree();
}

// --- CTagsRegNodeContainer ---

CTagsRegNodeContainer::CTagsRegNodeContainer(
    CTagsRegNode* parent, int id, std::string_view name, std::string_view description)
    : CTagsRegNode(parent, id, name, description)
{
}

void CTagsRegNodeContainer::AddChild(CTagsRegNode* node)
{
    if (!node)
        return;
    // The new child's index, recorded in both indexes. Children are only appended, so recorded
    // positions stay valid.
    const int position = int(children_.size());
    children_.emplace_back(node);
    // The index stores a view of the node's name, not a copy. A repeated name or id moves the
    // index entry to this later position.
    indexInsert(byName_, node->GetName(), position);
    indexInsert(byId_, node->GetId(), position);
}

CTagsRegNode* CTagsRegNodeContainer::FindChild(std::string_view name) const
{
    // "." and ".." are checked before the name index, so a child literally named either cannot be
    // found by name.
    if (name == ".")
        return const_cast<CTagsRegNodeContainer*>(this);
    if (name == "..")
        return GetParent();
    return GetChildAt(indexFind(byName_, name));
}

CTagsRegNode* CTagsRegNodeContainer::FindChildById(int id) const
{
    return GetChildAt(indexFind(byId_, id));
}

CTagsRegNode* CTagsRegNodeContainer::GetNextChild(ImiPosition& pos) const
{
    CTagsRegNode* node = GetChildAt(pos);
    // Example: with 3 children, pos 2 returns the last child and sets pos to ImiNoPosition. An
    // invalid pos returns none and leaves pos unchanged.
    if (node)
        pos = pos + 1 < int(children_.size()) ? pos + 1 : ImiNoPosition;
    return node;
}

CTagsRegNode* CTagsRegNodeContainer::GetChildAt(ImiPosition pos) const
{
    return pos >= 0 && pos < int(children_.size()) ? children_[std::size_t(pos)].Get() : nullptr;
}

void CTagsRegNodeContainer::DetachTree()
{
    // Children detach recursively but stay in children_, so a subtree still referenced elsewhere
    // remains whole.
    for (const CTagsRegNodeRef& child : children_)
        child->DetachTree();
    CTagsRegNode::DetachTree();
}

// --- CTagsRegNodeTag ---

CTagsRegNodeTag::CTagsRegNodeTag(CTagsRegNode* parent, int id, std::string_view name, ImiValueType type,
    std::uint32_t flags, int minCount, int maxCount, std::string_view description)
    : CTagsRegNode(parent, id, name, description)
    , type_(type)
    , flags_(flags)
    , minCount_(minCount)
    , maxCount_(maxCount)
{
}

void CTagsRegNodeTag::SetCallbacks(
    TagTextCallback editText, TagParseCallback parse, TagTextCallback displayText)
{
    editText_ = editText;
    parse_ = parse;
    displayText_ = displayText;
}

bool CTagsRegNodeTag::ParseText(CImiVarRef& slot, std::string_view text) const
{
    // The new value replaces whatever slot held, even if the parse below then fails.
    slot = CreateVarForTag(CTagsRegistryServer::GetTagId(this));
    if (!slot)
        return false;
    if (parse_)
        return parse_(slot, text);
    return slot->FromText(text, 0);
}

std::optional<std::size_t> CTagsRegNodeTag::ByteSizeOfText(std::string_view text) const
{
    // A parse callback may read text in its own way, so the plain value's size estimate would not
    // apply.
    if (parse_)
        return std::nullopt;
    const CImiVarRef slot = CreateVarForTag(CTagsRegistryServer::GetTagId(this));
    return slot ? slot->ByteSizeOfText(text) : std::nullopt;
}

bool CTagsRegNodeTag::GetEditText(const CImiVarRef& value, std::string& out) const
{
    if (!value)
        return false;
    if (editText_)
        return editText_(value, out);
    return value->ToText(out, 0);
}

bool CTagsRegNodeTag::GetDisplayText(const CImiVarRef& value, std::string& out) const
{
    if (!value)
        return false;
    if (displayText_)
        return displayText_(value, out);
    return value->ToDisplayText(out);
}

// --- CTagsRegNodeEnum ---

void CTagsRegNodeEnum::AddValue(std::int64_t value, std::string_view label)
{
    // Same scheme as AddChild: entries are appended and byValue_ maps each value to its latest
    // position.
    const int position = int(entries_.size());
    entries_.push_back({ value, label });
    indexInsert(byValue_, value, position);
}

const EnumValueEntry* CTagsRegNodeEnum::findEntry(std::int64_t value) const
{
    const int position = indexFind(byValue_, value);
    return position == ImiNoPosition ? nullptr : &entries_[std::size_t(position)];
}

bool CTagsRegNodeEnum::GetLabel(std::int64_t value, std::string& out) const
{
    const EnumValueEntry* entry = findEntry(value);
    if (!entry)
        return false;
    out.assign(entry->label);
    return true;
}

std::string_view CTagsRegNodeEnum::FindLabel(std::int64_t value) const
{
    const EnumValueEntry* entry = findEntry(value);
    return entry ? entry->label : std::string_view();
}

void CTagsRegNodeEnum::SetKeyMode(EnumKeyMode mode, int elementCount)
{
    keyMode_ = mode;
    // Example: CombinedElements with 12 gives 8, and with 0 gives 1. FirstElement always uses one
    // element.
    keyElements_ = mode == EnumKeyMode::CombinedElements ? std::clamp(elementCount, 1, 8) : 1;
}

bool CTagsRegNodeEnum::GetKey(const CImiVar& value, std::int64_t& key) const
{
    // Element 0's integer is the key as is, with no 0..255 check.
    if (keyMode_ == EnumKeyMode::FirstElement)
        return value.GetInt(key, 0);
    std::uint64_t combined = 0;
    for (int i = 0; i < keyElements_; ++i) {
        std::int64_t element = 0;
        if (!value.GetInt(element, i) || element < 0 || element > 255)
            return false;
        // Example: n = 2 with elements 2,1 gives (0<<8)|2 = 2, then (2<<8)|1 = 0x0201. With n = 8
        // all 64 bits are used, so the cast can yield a negative key.
        combined = (combined << 8) | std::uint64_t(element);
    }
    key = std::int64_t(combined);
    return true;
}

bool CTagsRegNodeEnum::GetKeyLabel(std::int64_t key, std::string& out) const
{
    // An exact label always wins; a bit-flag combination is built only when no entry has exactly
    // this value.
    if (GetLabel(key, out))
        return true;
    if (!bitFlags_ || key == 0)
        return false;
    std::string joined;
    bool any = false;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const EnumValueEntry& entry = entries_[i];
        // Skip rows hidden by a later row of the same value, and the zero row.
        if (entry.value == 0 || indexFind(byValue_, entry.value) != int(i))
            continue;
        // An entry joins only when all its bits are set in key. Example: entries 1 "A", 2 "B", 4
        // "C" and key 5 with no exact label give "A, C".
        if ((key & entry.value) != entry.value)
            continue;
        if (any)
            joined += ", ";
        joined += entry.label;
        any = true;
    }
    if (!any)
        return false;
    out = std::move(joined);
    return true;
}

bool CTagsRegNodeEnum::GetDisplayText(const CImiVarRef& value, std::string& out) const
{
    if (!value)
        return false;
    std::int64_t probe = 0;
    // A value without integer elements (rational, text) shows its own text.
    if (!value->GetInt(probe, 0))
        return CTagsRegNodeTag::GetDisplayText(value, out);
    std::int64_t key = 0;
    // An integer value can still lack a key, for example too few elements or one outside 0..255
    // under CombinedElements; then there is no label.
    if (!GetKey(*value, key))
        return false;
    return GetKeyLabel(key, out);
}

const EnumValueEntry* CTagsRegNodeEnum::GetNextValue(ImiPosition& pos) const
{
    if (pos < 0 || pos >= int(entries_.size()))
        return nullptr;
    const EnumValueEntry* entry = &entries_[std::size_t(pos)];
    // Advances the same way as GetNextChild.
    pos = pos + 1 < int(entries_.size()) ? pos + 1 : ImiNoPosition;
    return entry;
}

std::int64_t CTagsRegNodeEnum::GetValueAt(ImiPosition pos) const
{
    // The 0 for an invalid position looks the same as a real entry of value 0, so callers must
    // check the position themselves.
    return pos >= 0 && pos < int(entries_.size()) ? entries_[std::size_t(pos)].value : 0;
}

std::string_view CTagsRegNodeEnum::GetLabelAt(ImiPosition pos) const
{
    return pos >= 0 && pos < int(entries_.size()) ? entries_[std::size_t(pos)].label : std::string_view();
}

} // namespace ZAVEzi
