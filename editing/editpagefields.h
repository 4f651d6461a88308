#pragma once

// The field logic of the edit pages, free of widgets: each field binds one
// control to one tag and keeps the value it shows, the value it was loaded
// with, and whether the user changed it.

#include "metadata/files/imimetadata.h"
#include "metadata/registry/tagid.h"
#include "metadata/values/imivar.h"

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZAVEzi {

//! One bound control.
struct EditPageField {
    int controlId = 0;
    int revertButtonId = 0;
    //! 0 when the tag path is not in the registry: such a field does nothing.
    TagId tagId = 0;
    //! What the field holds now; none means no value, which deletes the tag.
    CImiVarRef value;
    //! What the block held; none when it had no value.
    CImiVarRef loaded;
    //! 1 once the user changed the control or a field dialog set a value.
    int changed = 0;

    //! Back to a clone of the loaded value (none without one); unchanged.
    void Revert();
};

//! A clock time as the time box of a page shows it.
struct EditClockTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const EditClockTime&) const = default;
};

//! Two fields that are one value: a GPS coordinate or altitude and its
//! reference (the hemisphere, above or below sea level). A number written
//! without its reference would keep whatever reference each file had.
struct EditFieldCouple {
    int valueControlId = 0;
    int referenceControlId = 0;
    //! Whether a value without a reference is incomplete (a latitude without
    //! its hemisphere); when not, no reference has a meaning of its own.
    bool referenceRequired = true;
};

//! One entry of a list of enumeration labels: the label and its value.
struct EditEnumEntry {
    std::string label;
    std::int64_t value = -1;
};

//! The fields of one page, in the order they were added (the order of loading
//! and of writing back). The values are the page's own clones: editing them
//! never touches the block until Apply.
class CEditPageFields {
public:
    //! Appends a field (unchanged); a given value is cloned twice, for the
    //! current and the loaded value.
    EditPageField& AddField(int controlId, int revertButtonId, TagId tagId, const CImiVar* value = nullptr);
    //! The registry's id of a tag path; 0 without registry or for an unknown path.
    static TagId FindTagId(std::string_view path);

    //! For each field, the first item of the block with its tag id: when it
    //! has a value, the current and the loaded value become two clones of it.
    //! Changed flags are not touched.
    void LoadFields(CImiMetadata& block);

    //! The field of that control or revert button; none when there is none.
    EditPageField* FindFieldByControl(int controlId);
    const EditPageField* FindFieldByControl(int controlId) const;
    EditPageField* FindFieldByRevertButton(int buttonId);
    //! Sets the changed flag of the control's field, when there is one.
    void SetChanged(int controlId, int flag);
    //! The changed flag of the control's field; 0 without a field.
    int GetChanged(int controlId) const;
    //! Sets the current value of the control's field (a field dialog's result)
    //! and marks it changed. False without a field.
    bool SetFieldValue(int controlId, const CImiVarRef& value);
    //! The current value of the control's field; none without one.
    CImiVarRef GetFieldValue(int controlId) const;

    // --- The halves of the exchanges that do not need a widget -------------
    // Saves return false only for a changed field whose text the tag cannot
    // take (a failed parse of an unchanged field is no error: such a field is
    // never written back). Without a field or a registry node they do nothing
    // and return true.

    //! Empty text: no value; otherwise the tag's parse of the text.
    bool SaveText(int controlId, std::string_view text);
    //! The tag's edit text of the current value; empty without one.
    std::string LoadText(int controlId) const;
    //! The entry's value: none (no entry, or the empty one) empties the field;
    //! otherwise the value goes into element 0 (a new value of the tag's type
    //! when there was none).
    bool SaveEnum(int controlId, std::optional<std::int64_t> entryValue);
    //! Element 0 of the current value as an integer; none without one.
    std::optional<std::int64_t> LoadEnum(int controlId) const;
    //! The empty entry ("", -1) and then the labels of the tag's enumeration,
    //! sorted by label when asked (the empty entry stays first); only the
    //! empty entry for a tag without enumeration.
    std::vector<EditEnumEntry> EnumEntries(int controlId, bool sorted) const;
    //! None empties the field; a time is given to the tag's parse as "HH:MM:SS".
    bool SaveTime(int controlId, std::optional<EditClockTime> time);
    //! The current value's edit text read as a clock time ("HH:MM:SS", else
    //! the locale's time); none without a value or when it is no time of day.
    std::optional<EditClockTime> LoadTime(int controlId) const;

    //! Joins two fields: when either is changed, both are written as they
    //! stand.
    void CoupleFields(const EditFieldCouple& couple);
    //! The control of a couple about to be written half filled: the empty
    //! reference of a value that requires one, or the empty value of a
    //! reference. 0 when every couple to be written is whole or empty.
    int FindIncompleteCouple() const;

    //! Writes every changed field into the block (an empty item for a field
    //! without value), in field order, and with it the other field of its
    //! couple; other fields are never written.
    void Apply(CImiMetadata& block) const;
    //! How many fields are changed.
    int CountChanged() const;
    const std::list<EditPageField>& Fields() const { return fields_; }

private:
    //! Whether the field is written: changed itself or its couple's other one.
    bool isWritten(const EditPageField& field) const;

    std::list<EditPageField> fields_; // a list: pages keep pointers to fields
    std::vector<EditFieldCouple> couples_;
};

} // namespace ZAVEzi
