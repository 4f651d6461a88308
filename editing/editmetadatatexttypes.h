#pragma once

// The one-tag editors that edit a value as text: integers and texts.

#include "editing/onetageditordlg.h"

#include <string>

class QLineEdit;

namespace ZAVEzi {

//! The shared logic of the integer and text editors: the box opens on the
//! tag's edit text of the block's value (every element, in the form the
//! tag's parse reads back); OK writes the text through the tag's parse into
//! the block (modified flag set). A text the tag cannot take (a number out of
//! the type's range, a broken version text) beeps and keeps the dialog open.
//! OK with the text as it opened writes the block's value back unchanged.
class CEditMetadataTextTypeBase : public COneTagEditorDlg {
    Q_OBJECT

public:
    //! The value box (control 1087).
    QLineEdit* GetEdit() const { return edit_; }
    void accept() override;

protected:
    CEditMetadataTextTypeBase(TagId id, CImiMetadata* block, const char* typeWord, int descriptionId,
                              QWidget* parent);

    //! An integer box refuses a blank text: a new value would read it as 0.
    bool refuseBlank_ = false;

private:
    QLineEdit* edit_;
    std::string loadedText_;
};

//! Integer tags (byte, ushort, ulong, slong): the box takes only what such
//! values are written with (digits, blanks and commas between elements, a
//! minus sign for slong, hexadecimal digits for bytes, dots of version ids).
class EditMetadataIntegerType : public CEditMetadataTextTypeBase {
    Q_OBJECT

public:
    EditMetadataIntegerType(TagId id, CImiMetadata* block, QWidget* parent = nullptr);
};

//! Text tags (ascii, undefined).
class EditMetadataStringType : public CEditMetadataTextTypeBase {
    Q_OBJECT

public:
    EditMetadataStringType(TagId id, CImiMetadata* block, QWidget* parent = nullptr);
};

} // namespace ZAVEzi
