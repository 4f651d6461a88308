#pragma once

// The shared part of the Edit Properties pages: rows of label, control,
// optional field-dialog button and revert button, bound to the fields of a
// CEditPageFields.

#include "editing/editpagefields.h"

#include <QWidget>

#include <map>
#include <vector>

class QAbstractButton;
class QGridLayout;
class QLabel;
class QToolButton;

namespace ZAVEzi {

class CImiMetadata;

//! A page of the Edit Properties dialog. Values move between the fields and
//! the controls only by a data exchange: a load writes the fields into the
//! controls (under a guard, so that it sets no changed flag), a save reads the
//! controls into the fields. The user's edits (textEdited, activated, the time
//! box's userEdited) set the changed flag of their field; the block is written
//! only by Apply, and only with the changed fields (each with its couple).
class CEditMetaDlgPage : public QWidget {
    Q_OBJECT

public:
    //! How a field's control looks and exchanges its value.
    enum class FieldKind {
        Edit,          //!< one-line edit box, parsed by the tag
        MultiLineEdit, //!< several lines, Enter makes a new line
        DialogEdit,    //!< read-only box changed through a field dialog only
        List,          //!< drop-down list of the tag's labels (sorted)
        Time,          //!< optional time of day
    };

    //! Save exchange of all fields, then the check that no couple of fields
    //! is written half filled. False at the first field that fails (it beeps
    //! and becomes the failing control); nothing is written anywhere.
    bool Validate();
    //! Writes the changed fields into the block.
    void Apply(CImiMetadata& block) const;
    //! Validate, then Apply to the page's block when it passed.
    bool ValidateAndApply();

    //! The control of the field whose exchange failed last; 0 when none.
    int GetFailingControl() const { return failingControl_; }
    //! A control of the page by its id (its object name "c<id>"); none.
    QWidget* GetControl(int id) const;
    CEditPageFields& GetFields() { return fields_; }
    const CEditPageFields& GetFields() const { return fields_; }

    //! Moves values between fields and controls (save true: controls into
    //! fields), for all fields (-1) or the one of that control, in field
    //! order; stops at the first failure and returns false.
    bool DoDataExchange(bool save, int controlId = -1);
    //! Restores the loaded value of the revert button's field and shows it.
    void RevertControl(int revertButtonId);
    //! Enables each revert button exactly while its field is changed.
    void UpdateRevertButtons();

protected:
    //! One row of the page's field table.
    struct FieldSpec {
        int controlId;
        int revertButtonId;
        const char* tagPath;
        const char* label;
        FieldKind kind = FieldKind::Edit;
        int actionButtonId = 0; //!< the button that opens a field dialog
    };

    CEditMetaDlgPage(CImiMetadata* block, QWidget* parent);

    //! Adds the fields and their rows, loads the fields from the block and
    //! shows them (revert buttons disabled). Called once by each page.
    void BuildFields(const std::vector<FieldSpec>& specs);
    //! Icon of the field-dialog buttons ("x-office-calendar" and the like).
    virtual QString ActionIconName() const { return {}; }
    //! A field-dialog button was clicked for the field of that control.
    virtual void OnAction(int controlId) {}
    //! A field dialog's result: the field takes the value, shows it and is
    //! marked changed.
    void SetFieldValueFromDialog(int controlId, const CImiVarRef& value);
    CImiMetadata* GetBlock() const { return block_; }

private:
    struct Row {
        int controlId;
        FieldKind kind;
        QWidget* control;
        QToolButton* revert;
    };

    QWidget* makeControl(const FieldSpec& spec);
    bool exchange(const Row& row, bool save);
    bool exchangeEdit(const Row& row, bool save);
    bool exchangeTime(const Row& row, bool save);
    bool exchangeCombo(const Row& row, bool save);
    void fillEnumCombo(const Row& row);
    void onDataExchangeError(int controlId);
    void onUserEdit(int controlId);

    CImiMetadata* block_;
    CEditPageFields fields_;
    std::vector<Row> rows_;
    QGridLayout* grid_;
    int failingControl_ = 0;
    bool exchanging_ = false;
};

} // namespace ZAVEzi
