#pragma once

// The nodes of the tag registry: containers (root, groups, subgroups), tags,
// enumerated tags and aliases.
//
// Names and enumeration labels are NOT copied: they must be text that lives as
// long as the registry (the tables' string literals). Titles and descriptions
// are owned copies.
//
// Ownership: a container holds counted references to its children and every
// node holds a counted reference to its parent. The registry breaks these
// cycles when it is destroyed (CTagsRegNode::DetachTree), after which nodes
// still referenced elsewhere keep their data and children but have no parent.

#include "metadata/registry/tagid.h"
#include "metadata/values/imiautoref.h"
#include "metadata/values/imirefcounted.h"
#include "metadata/values/imivar.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZAVEzi {

class CTagsRegNode;
class CTagsRegNodeContainer;
using CTagsRegNodeRef = CImiAutoRef<CTagsRegNode>;

//! A position in a child list or label list; ImiNoPosition when there is none.
using ImiPosition = int;
inline constexpr ImiPosition ImiNoPosition = -1;

//! Base of every registry node: own id, name, parent, title and description.
class CTagsRegNode : public CImiRefCounted {
    IMI_DECLARE_CLASS(CTagsRegNode, CImiRefCounted)

public:
    //! name must outlive the node (a literal); it is not copied.
    CTagsRegNode(CTagsRegNode* parent, int id, std::string_view name, std::string_view description = {});

    //! The own id: group number, subgroup number or tag number; -1 for the root.
    int GetId() const { return id_; }
    std::string_view GetName() const { return name_; }
    //! The parent, or none for the root (and for nodes of a destroyed registry).
    CTagsRegNode* GetParent() const { return parent_.Get(); }
    //! Empty until the tag texts file gives one.
    const std::string& GetTitle() const { return title_; }
    void SetTitle(std::string title) { title_ = std::move(title); }
    //! May be empty.
    const std::string& GetDescription() const;
    void SetDescription(std::string description);
    //! Gives the node the description lookup(row) returns, looked up when it
    //! is first asked for (the engine's descriptions: asking the engine for
    //! every tag would cost each start of the program). Only before the
    //! description is first asked for or set.
    using DescriptionLookup = std::string (*)(const void* row);
    void SetDescriptionLookup(DescriptionLookup lookup, const void* row);

    //! Drops the parent links of this node and of every node below it, so
    //! that the tree no longer holds itself alive. Children stay in place.
    virtual void DetachTree();

private:
    int id_;
    std::string_view name_;
    CTagsRegNodeRef parent_;
    std::string title_;
    // Filled by descriptionLookup_ on the first GetDescription (any thread).
    mutable std::string description_;
    mutable std::once_flag descriptionOnce_;
    DescriptionLookup descriptionLookup_ = nullptr;
    const void* descriptionRow_ = nullptr;
};

//! A node that stands for another: lookups step from it to its target.
class CTagsRegNodeAlias : public CTagsRegNode {
    IMI_DECLARE_CLASS(CTagsRegNodeAlias, CTagsRegNode)

public:
    CTagsRegNodeAlias(CTagsRegNode* parent, int id, std::string_view name, CTagsRegNode* target,
        std::string_view description = {});

    //! The target; none once the registry is destroyed.
    CTagsRegNode* GetTarget() const { return target_.Get(); }
    void DetachTree() override;

private:
    CTagsRegNodeRef target_;
};

//! The root, a group or a subgroup: an ordered child list with lookups by
//! exact (case-sensitive) name and by own id. A later child of the same name
//! or id hides the earlier one from the lookups; both stay in the list.
class CTagsRegNodeContainer : public CTagsRegNode {
    IMI_DECLARE_CLASS(CTagsRegNodeContainer, CTagsRegNode)

public:
    CTagsRegNodeContainer(
        CTagsRegNode* parent, int id, std::string_view name, std::string_view description = {});

    //! Appends the node (whose parent should be this container).
    void AddChild(CTagsRegNode* node);
    //! "." gives this container, ".." its parent (none for the root), other
    //! text the child of exactly that name; none when there is no such child.
    CTagsRegNode* FindChild(std::string_view name) const;
    //! The child with that own id, or none.
    CTagsRegNode* FindChildById(int id) const;

    int GetChildCount() const { return int(children_.size()); }
    //! 0, or ImiNoPosition when there are no children.
    ImiPosition GetFirstChildPosition() const { return children_.empty() ? ImiNoPosition : 0; }
    //! The child at pos; pos moves to the next child (ImiNoPosition after the
    //! last). None, pos unchanged, when pos is not a valid position.
    CTagsRegNode* GetNextChild(ImiPosition& pos) const;
    //! The child at pos, or none for an invalid position.
    CTagsRegNode* GetChildAt(ImiPosition pos) const;
    const std::vector<CTagsRegNodeRef>& GetChildren() const { return children_; }

    void DetachTree() override;

private:
    std::vector<CTagsRegNodeRef> children_;
    // Sorted by key; the value is the position of the child in children_.
    std::vector<std::pair<std::string_view, int>> byName_;
    std::vector<std::pair<int, int>> byId_;
};

//! Text callbacks of a tag: value -> text, and text -> the value in the slot.
//! A text callback gets a value that is present; it fails, leaving out
//! untouched, when the value is not of the class it expects.
using TagTextCallback = bool (*)(const CImiVarRef& value, std::string& out);
//! The slot already holds the new, empty value made for the tag.
using TagParseCallback = bool (*)(CImiVarRef& slot, std::string_view text);

//! A tag: value type, flags, element counts and text callbacks.
class CTagsRegNodeTag : public CTagsRegNode {
    IMI_DECLARE_CLASS(CTagsRegNodeTag, CTagsRegNode)

public:
    CTagsRegNodeTag(CTagsRegNode* parent, int id, std::string_view name, ImiValueType type,
        std::uint32_t flags, int minCount, int maxCount, std::string_view description = {});

    ImiValueType GetType() const { return type_; }
    //! TagFlag bits.
    std::uint32_t GetFlags() const { return flags_; }
    //! The element count of a new value for the tag.
    int GetMinCount() const { return minCount_; }
    int GetMaxCount() const { return maxCount_; }

    //! Each may be none (the value's own text conversion is used then).
    void SetCallbacks(TagTextCallback editText, TagParseCallback parse, TagTextCallback displayText);
    TagTextCallback GetEditTextCallback() const { return editText_; }
    TagParseCallback GetParseCallback() const { return parse_; }
    TagTextCallback GetDisplayTextCallback() const { return displayText_; }

    //! Puts a new value for this tag (made through the process-wide registry)
    //! into slot and parses text into it. Fails when no value can be made
    //! (slot then empty) or the text does not parse (slot keeps the new value).
    virtual bool ParseText(CImiVarRef& slot, std::string_view text) const;
    //! The byte size of the value ParseText would give for text, when the
    //! text alone tells it (CImiVar::ByteSizeOfText, no parse callback);
    //! none otherwise.
    std::optional<std::size_t> ByteSizeOfText(std::string_view text) const;
    //! The text for editing and export; fails, out untouched, without a value.
    virtual bool GetEditText(const CImiVarRef& value, std::string& out) const;
    //! The text for display; fails, out untouched, without a value.
    virtual bool GetDisplayText(const CImiVarRef& value, std::string& out) const;

private:
    ImiValueType type_;
    std::uint32_t flags_;
    int minCount_;
    int maxCount_;
    TagTextCallback editText_ = nullptr;
    TagParseCallback parse_ = nullptr;
    TagTextCallback displayText_ = nullptr;
};

//! One label of an enumerated tag. The value is 64-bit so that unsigned
//! 32-bit ids (0x80000175) and values above 65535 compare with what
//! CImiVar::GetInt gives (ulong zero-extended, slong sign-extended).
struct EnumValueEntry {
    std::int64_t value;
    std::string_view label; //!< not copied: must outlive the registry
};

//! How an enumerated tag turns a value into the key of its labels.
enum class EnumKeyMode {
    //! Element 0 (the default).
    FirstElement,
    //! The first n elements (SetKeyMode's elementCount), each 0..255, combined
    //! big-endian: key = e0 << 8(n-1) | e1 << 8(n-2) | ... | e(n-1). For n = 2
    //! this is e0 * 256 + e1 (YCbCrSubSampling 2,1 -> 0x0201); for the Pentax
    //! byte tags it reads the bytes as a big-endian number. A value with fewer
    //! than n elements, or an element outside 0..255, has no key (no label).
    CombinedElements,
};

//! An enumerated tag: a list of value labels shown in place of the value.
class CTagsRegNodeEnum : public CTagsRegNodeTag {
    IMI_DECLARE_CLASS(CTagsRegNodeEnum, CTagsRegNodeTag)

public:
    using CTagsRegNodeTag::CTagsRegNodeTag;

    //! Appends a label; a repeated value hides the earlier entry from GetLabel.
    //! label must outlive the registry (a literal).
    void AddValue(std::int64_t value, std::string_view label);
    //! The label of exactly that value; false, out untouched, when none.
    bool GetLabel(std::int64_t value, std::string& out) const;
    //! The label of that value, or an empty view when none.
    std::string_view FindLabel(std::int64_t value) const;

    //! Chooses how values become keys (EnumKeyMode); elementCount is n of
    //! CombinedElements (1 to 8), ignored for FirstElement.
    void SetKeyMode(EnumKeyMode mode, int elementCount = 1);
    EnumKeyMode GetKeyMode() const { return keyMode_; }
    int GetKeyElementCount() const { return keyElements_; }
    //! Makes the tag a bit-flag set: when no label matches the whole key, the
    //! labels of every non-zero entry whose bits are all set in the key are
    //! joined by ", " in list order. With none of them set there is no label.
    void SetBitFlags(bool bitFlags) { bitFlags_ = bitFlags; }
    bool IsBitFlags() const { return bitFlags_; }

    //! The key of a value by the key mode; false when the value yields none
    //! (no integer for the elements needed).
    bool GetKey(const CImiVar& value, std::int64_t& key) const;
    //! The label text of a key, bit-flag joining included; false when none.
    bool GetKeyLabel(std::int64_t key, std::string& out) const;

    //! The key's label. A value that yields no integer at all (a rational,
    //! a text) shows the tag's plain display text instead; an integer
    //! value without label fails (the caller shows its "undefined" text).
    bool GetDisplayText(const CImiVarRef& value, std::string& out) const override;

    int GetValueCount() const { return int(entries_.size()); }
    ImiPosition GetFirstValuePosition() const { return entries_.empty() ? ImiNoPosition : 0; }
    //! The entry at pos; pos moves on (ImiNoPosition after the last). None,
    //! pos unchanged, for an invalid position.
    const EnumValueEntry* GetNextValue(ImiPosition& pos) const;
    //! The value at pos; 0 for an invalid position.
    std::int64_t GetValueAt(ImiPosition pos) const;
    //! The label at pos; empty for an invalid position.
    std::string_view GetLabelAt(ImiPosition pos) const;
    const std::vector<EnumValueEntry>& GetEntries() const { return entries_; }

private:
    const EnumValueEntry* findEntry(std::int64_t value) const;

    std::vector<EnumValueEntry> entries_;
    std::vector<std::pair<std::int64_t, int>> byValue_; // sorted; value -> position
    EnumKeyMode keyMode_ = EnumKeyMode::FirstElement;
    int keyElements_ = 1;
    bool bitFlags_ = false;
};

} // namespace ZAVEzi
