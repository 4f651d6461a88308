#pragma once

// The one-tag editor of a rational tag: the first element as a decimal number.

#include "editing/onetageditordlg.h"

#include <string>

class QLineEdit;

namespace ZAVEzi {

//! Shows element 0 of the block's rational value as a decimal number (up to
//! 15 significant digits). OK reads the box (a leading minus only for signed
//! rationals), checks the range (0 to 99999999.9 unsigned, -99999999.9 to
//! 99999999.9 signed), turns the number, narrowed to single precision, into a
//! reduced fraction and stores it as element 0 (later elements keep theirs),
//! modified flag set. A text that is no number beeps and stays; a number out
//! of range shows the range message first. OK with the box as it opened
//! writes the value back exactly (-1/3 stays -1/3).
class EditMetadataRationalType : public COneTagEditorDlg {
    Q_OBJECT

public:
    EditMetadataRationalType(TagId id, CImiMetadata* block, QWidget* parent = nullptr);

    //! Rejected at once, without showing the dialog, when the block's value
    //! is no finite rational.
    int DoModal() override;
    //! The value box (control 1092).
    QLineEdit* GetEdit() const { return edit_; }
    void accept() override;

    //! The range message of a number ("Value:%f should be ...").
    static QString RangeMessage(double value, double lo, double hi);

private:
    bool isSigned() const;
    void OnTextChanged(const QString& text);
    bool readNumber(double& number) const;
    bool storeNumber(double number);

    QLineEdit* edit_;
    bool loaded_ = false;
    std::string loadedText_;
};

} // namespace ZAVEzi
