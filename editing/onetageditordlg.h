#pragma once

// The frame shared by the one-tag value editors: a label, the value control,
// the tag's description and OK / Cancel, over one tag of a metadata block.

#include "metadata/registry/tagid.h"

#include <QDialog>

class QGridLayout;
class QLabel;
class QPlainTextEdit;

namespace ZAVEzi {

class CImiMetadata;
class CTagsRegNodeTag;

//! A dialog width at which a window frame shows the whole title (at most
//! nine tenths of the screen).
int TitleFitWidth(const QString& title);

//! Base of the four one-tag editors. Constructing one clears the modified
//! flag of every item of the block, so that after OK only the edited tag is
//! modified and the caller writes nothing else into its files.
class COneTagEditorDlg : public QDialog {
    Q_OBJECT

public:
    //! Runs the dialog modally: QDialog::Accepted (OK) or QDialog::Rejected.
    virtual int DoModal() { return exec(); }

    TagId GetTagId() const { return tagId_; }

protected:
    //! The block is not owned and must outlive the dialog. typeWord ends the
    //! title ("ENUM.", "INTEGER.", ...); descriptionId names the description box.
    COneTagEditorDlg(TagId id, CImiMetadata* block, const QString& labelText, const char* typeWord,
                     int descriptionId, QWidget* parent);

    //! Puts the value control beside the label (its buddy); it is the first
    //! Tab stop and has the focus when the dialog opens.
    void SetValueControl(QWidget* control);
    //! The tag's registry node; none when the registry does not know it (the
    //! editor then keeps the template title and shows no description).
    const CTagsRegNodeTag* GetNode() const { return node_; }
    CImiMetadata* GetBlock() const { return block_; }
    //! A beep, with the focus on the control and its text selected.
    static void Refuse(QWidget* control);

private:
    TagId tagId_;
    CImiMetadata* block_;
    const CTagsRegNodeTag* node_;
    QLabel* label_;
    QPlainTextEdit* description_;
    QGridLayout* grid_;
};

} // namespace ZAVEzi
