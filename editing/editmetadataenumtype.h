#pragma once

// The one-tag editor of an enumerated tag: a list of the tag's value labels.

#include "editing/onetageditordlg.h"

class QComboBox;

namespace ZAVEzi {

//! Lists every label of the tag's enumeration in the registry's order with
//! its value, and opens on the entry whose value is the block's value (none
//! when the value has no label). Each new selection is written into the block
//! at once (modified flag set); reselecting the current value changes nothing.
class EditMetadataEnumType : public COneTagEditorDlg {
    Q_OBJECT

public:
    EditMetadataEnumType(TagId id, CImiMetadata* block, QWidget* parent = nullptr);

    //! The drop-down list (control 1091).
    QComboBox* GetList() const { return list_; }

private:
    void OnSelChange(int index);
    void selectCurrentValue();

    QComboBox* list_;
};

} // namespace ZAVEzi
