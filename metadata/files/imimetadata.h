#pragma once

// One image file's metadata: an ordered list of items, each a tag id with a
// value and a changed flag.

#include "metadata/registry/tagid.h"
#include "metadata/values/imiautoref.h"
#include "metadata/values/imivar.h"

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

namespace tinyxml2 {
class XMLElement;
class XMLPrinter;
}

class IDbDatabase;

namespace ZAVEzi {

//! Selects items: 0 every item; below 0x100 a group (1 File, 2 Exif, 3 Iptc,
//! 4 Xmp); otherwise a subgroup id ((group << 8) | subgroup), matched exactly.
using GroupFilter = std::uint16_t;

//! One metadata item. An item without value stands for a deleted tag (or,
//! when made by CImiMetadata::GetOrCreateItem, for a tag the block lacks).
class CImiMetadataItem {
public:
    CImiMetadataItem() = default;
    //! Changed flag 0, the value shared.
    CImiMetadataItem(TagId id, const CImiVarRef& value)
        : id_(id)
        , value_(value)
    {
    }

    //! Tag id and shared value; changed flag 1.
    void Set(TagId id, const CImiVarRef& value);
    //! Tag id and a clone of the item's value (none when it has none); flag 1.
    void SetCopy(const CImiMetadataItem& item);
    //! Tag id and a clone of the value (none when none is given); flag 1.
    void SetCopy(TagId id, const CImiVar* value);
    //! Tag id and a clone of the value object; flag 1.
    void SetClone(TagId id, const CImiVar& value);
    //! Assigns the value into this item's value (in place for the same class,
    //! else a clone); none makes this item a deletion. Flag 1; tag id kept.
    void AssignValue(const CImiVar* value);
    void SetModified(int flag) { modified_ = flag; }
    //! The XMP property name.
    void SetText(std::string text) { text_ = std::move(text); }

    TagId GetTagId() const { return id_; }
    //! The value (shared); none for a deletion or a placeholder.
    const CImiVarRef& GetValue() const { return value_; }
    const std::string& GetText() const { return text_; }
    int GetModified() const { return modified_; }
    bool IsModified() const { return modified_ != 0; }
    //! The tag id shifted right by 16.
    TagId GetSubgroupId() const { return id_ >> 16; }
    //! True when the tag id is not 0 and a value is present.
    bool HasValue() const { return id_ != 0 && value_.IsValid(); }
    //! The GroupFilter test for a non-zero filter.
    bool MatchesFilter(GroupFilter filter) const;

private:
    int modified_ = 0;
    TagId id_ = 0;
    CImiVarRef value_;
    std::string text_;
};

using CImiMetadataItemList = std::list<CImiMetadataItem>;

//! What the spreadsheet export has written so far: the data row of the
//! columns layout (registry column names, unquoted, and their value texts in
//! the same order) and the number of rows inserted in the rows layout.
struct CImiExcelRow {
    std::vector<std::string> columns;
    std::vector<std::string> values;
    int insertedRows = 0;
};

//! An opaque position in a block's item list; the default one is "none". It
//! stays valid until its own item is removed.
class ImiItemPosition {
public:
    ImiItemPosition() = default;
    explicit operator bool() const { return valid_; }
    bool operator==(const ImiItemPosition& other) const
    {
        return valid_ == other.valid_ && (!valid_ || it_ == other.it_);
    }

private:
    friend class CImiMetadata;
    explicit ImiItemPosition(CImiMetadataItemList::iterator it)
        : it_(it)
        , valid_(true)
    {
    }

    CImiMetadataItemList::iterator it_ {};
    bool valid_ = false;
};

//! The metadata of one image: items in the order they were added.
//!
//! Tags flagged Repeatable in the registry (IPTC Keywords and the like) are
//! ordered lists: several items share the tag id, and Apply and the image
//! save treat the n-th item as the n-th entry of the list.
//!
//! The XML, CSV and spreadsheet forms of a block are added as further
//! operations by the modules that implement those forms.
class CImiMetadata : public CImiRefCounted {
    IMI_DECLARE_CLASS(CImiMetadata, CImiRefCounted)

public:
    CImiMetadata() = default;
    //! A block with copies of every item of other (see AppendCopies).
    explicit CImiMetadata(const CImiMetadata& other);
    CImiMetadata& operator=(const CImiMetadata&) = delete;

    //! Removes every item.
    virtual void Clear();

    //! Number of items matching the filter (all for 0).
    int CountItems(GroupFilter filter = 0) const;
    //! First item matching the filter; none when there is none.
    ImiItemPosition GetFirstItem(GroupFilter filter = 0);
    //! Moves pos to the next item matching the filter; none at the end.
    void GetNextItem(ImiItemPosition& pos, GroupFilter filter = 0);
    //! The item at a valid position.
    CImiMetadataItem& GetItemAt(ImiItemPosition pos);
    //! The first item with exactly this tag id after start (from the head when
    //! start is none); never start itself; none when there is none.
    ImiItemPosition FindItem(TagId id, ImiItemPosition start = {});

    //! Appends an item with the shared value; changed flag 1.
    CImiMetadataItem& AddItem(TagId id, const CImiVarRef& value);
    //! Appends a copy of the item (cloned value, changed flag 1).
    CImiMetadataItem& AddItemCopy(const CImiMetadataItem& item);
    //! Appends an item holding a clone of the value; changed flag 1.
    CImiMetadataItem& AddClonedValue(TagId id, const CImiVar& value);
    //! The first item with the item's tag id takes a copy of it and every
    //! later item with that id is removed; else a copy is appended.
    CImiMetadataItem& SetItem(const CImiMetadataItem& item);
    //! The first item with the item's tag id, else an appended copy.
    CImiMetadataItem& FindOrAddItem(const CImiMetadataItem& item);
    //! The first item with the tag id; when there is none, appends and returns
    //! a placeholder without value and with changed flag 0.
    CImiMetadataItem& GetOrCreateItem(TagId id);
    //! Removes the item at the position (which becomes invalid).
    void RemoveAt(ImiItemPosition pos);
    //! Removes every item with the tag id after start (from the head for none).
    void RemoveItemsWithId(TagId id, ImiItemPosition start = {});
    //! Removes every item of a group or subgroup (filter as above; 0 = all).
    void RemoveItems(GroupFilter filter);

    //! The value of the first item with the tag id (shared); none when there
    //! is no such item or it has no value.
    CImiVarRef GetValue(TagId id) const;
    //! Every value of the items with the tag id, in block order (the entries
    //! of a repeatable tag's list); items without value are left out.
    std::vector<CImiVarRef> GetValues(TagId id) const;
    //! Sets the value of a registered tag (SetItem semantics; none stores a
    //! deletion). 0, block unchanged, when the registry does not know the tag
    //! or the value's type code is not the tag's registered type; else 1.
    int SetValue(TagId id, const CImiVar* value);
    int SetValue(TagId id, const CImiVarRef& value) { return SetValue(id, value.Get()); }
    //! Replaces the whole list of a registered tag by the values in order (for
    //! imported repeatable tags): the first items take them, extra items are
    //! removed, missing ones appended, each with changed flag 1. An empty list
    //! stores one deletion. 0, block unchanged, for an unknown tag or a value
    //! of another type than the registered one; else 1.
    int SetValueList(TagId id, const std::vector<CImiVarRef>& values);
    //! Parses the text with the tag's registry node and sets the value. 0,
    //! block unchanged, for an unknown tag or text that does not parse.
    int SetValueFromText(TagId id, std::string_view text);
    //! The node's edit text of the first value into text; false (text
    //! untouched) when the registry does not know the tag or there is no value.
    bool GetValueText(TagId id, std::string& text) const;

    //! Sets the changed flag of every item.
    void SetModifiedFlags(int flag);
    //! Clear, then AppendCopies.
    CImiMetadata& CopyFrom(const CImiMetadata& other);
    //! Appends a copy of every item of other (changed flag 1, no property name).
    void AppendCopies(const CImiMetadata& other);
    //! Merges the changed items of source into this block. A repeatable tag's
    //! n-th source item goes to the n-th item of this block; when every source
    //! item of such a tag is changed, the source list replaces the whole list.
    void Apply(const CImiMetadata& source);
    //! Apply, when it changes a value of this block: true when it did.
    //! False, the block as it was, when every tag of source's changed items
    //! would hold the same values after it as before (SameValues): an edit
    //! that changes no value has nothing to write into the file.
    bool ApplyIfItChanges(const CImiMetadata& source);

    //! The items, for read-only walks.
    const CImiMetadataItemList& Items() const { return items_; }
    //! True when an item's changed flag is set: merged into a file, the block
    //! would change it.
    bool HasModifiedItems() const
    {
        for (const CImiMetadataItem& item : items_)
            if (item.IsModified())
                return true;
        return false;
    }

    // --- The XML form (imimetadataxml.cpp) -----------------------------------

    //! Appends to parent one "Properties" element (tag, type, count, value) per
    //! item of the filter that has a value and whose tag the registry knows and
    //! does not flag System; "value" is left out when the tag gives no edit
    //! text. Texts are made valid XML (see the XML export). Returns 0.
    int WriteXml(tinyxml2::XMLElement* parent, GroupFilter filter) const;
    //! The same over the template's tag ids in template order: each entry
    //! takes GetOrCreateItem (leaving a placeholder for a tag the block lacks);
    //! an entry without value is written with count "0" and no "value".
    int WriteXmlTemplate(tinyxml2::XMLElement* parent, const std::vector<TagId>& exportTemplate,
                         GroupFilter filter);
    //! The same elements written straight into a printer, inside the element
    //! it has open (the exports build no document).
    int WriteXml(tinyxml2::XMLPrinter& printer, GroupFilter filter) const;
    int WriteXmlTemplate(tinyxml2::XMLPrinter& printer, const std::vector<TagId>& exportTemplate,
                         GroupFilter filter);
    //! Reads the first element and its following sibling elements (each a
    //! "Properties" element) into the block; elements that name no importable
    //! tag or whose value does not parse are skipped. Only the tags the
    //! elements name are changed (flag 1): a repeatable tag's entries replace
    //! its whole list in document order. Returns 0.
    int ReadXml(const tinyxml2::XMLElement* first);

    // --- The CSV form (imimetadatacsv.cpp) -----------------------------------

    //! Appends to out one line per item of the filter that has a value, whose
    //! tag the registry knows and does not flag System and gives an edit text:
    //! "path", "value" with CR LF; double quotes inside the value doubled.
    //! Returns 0.
    int WriteCsv(std::string& out, GroupFilter filter) const;
    //! The same over the template's tag ids in template order (GetOrCreateItem
    //! for each entry; placeholders give no line).
    int WriteCsvTemplate(std::string& out, const std::vector<TagId>& exportTemplate, GroupFilter filter);

    // --- The spreadsheet form (imimetadataexcel.cpp) -------------------------
    // The worksheet "Tagsmith" has been created on database: rows layout
    // (Tag, ValueOfTag), columns layout (_File_Main_FilePath).

    //! Writes the items of the filter that have a value, whose tag the
    //! registry knows and does not flag System and that give an edit text.
    //! Rows layout: one INSERT per item. Columns layout: an ALTER TABLE ADD per
    //! new column (not for _File_Main_FilePath) and the value into row; the
    //! entries of a repeatable tag share its one cell, one line each (a later
    //! item of another tag that is already in row is left out). Returns 0;
    //! E_IMI_WRITE_FAILED when a statement fails; E_IMI_BAD_FORMAT when a
    //! column name cannot be quoted or, in the columns layout, an entry of a
    //! repeatable tag holds a line break.
    int WriteExcel(IDbDatabase& database, bool columnsLayout, CImiExcelRow& row, GroupFilter filter) const;
    //! The same over the template's tag ids in template order: each takes
    //! GetOrCreateItem (a placeholder for a tag the block lacks gives nothing)
    //! and then every further item of a repeatable tag; an id that came
    //! before in the template is not written again.
    int WriteExcelTemplate(IDbDatabase& database, bool columnsLayout, const std::vector<TagId>& exportTemplate,
                           CImiExcelRow& row, GroupFilter filter);
    //! Inserts the columns layout's data row, naming its columns. 0;
    //! E_IMI_NO_METADATA for an empty row (nothing is run); E_IMI_WRITE_FAILED
    //! when the statement fails; E_IMI_BAD_FORMAT when a name cannot be quoted.
    static int InsertExcelRow(IDbDatabase& database, const CImiExcelRow& row);

private:
    CImiMetadataItemList::iterator findFrom(TagId id, CImiMetadataItemList::iterator from);
    CImiMetadataItemList::iterator matchFrom(CImiMetadataItemList::iterator from, GroupFilter filter);
    void replaceList(TagId id, const std::vector<const CImiMetadataItem*>& source);
    CImiMetadataItem& setFirst(TagId id, const CImiVar* value);
    CImiMetadataItem& appendPlaceholder(TagId id);

    CImiMetadataItemList items_;
};

//! True when the registry flags the tag as Repeatable.
bool IsRepeatableTag(TagId id);

//! True when both values have the same type code and the same raw bytes: a
//! save writes the one exactly as the other.
bool SameRawValue(const CImiVar& a, const CImiVar& b);

//! True when both blocks hold the same values of the tag (its items with a
//! value, in block order), each pair as SameRawValue tells.
bool SameValues(const CImiMetadata& a, const CImiMetadata& b, TagId id);

} // namespace ZAVEzi
