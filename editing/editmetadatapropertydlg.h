#pragma once

// The "Edit Properties" dialog: the common EXIF, GPS and IPTC fields of the
// selected images, edited in one go.

#include "editing/editdialoghost.h"

#include <QDialog>

#include <array>

namespace ZAVEzi {

class CDialogTabCtrl;
class CEditMetaDlgPage;
class CEditMetaExifGpsDlgPage;
class CEditMetaGeneralDlgPage;
class CEditMetaIptcGeneralDlgPage;
class CEditMetaIptcImageDlgPage;
class CImiMetadata;

//! Three tabbed pages over one metadata block. Use:
//!
//!     CImiMetadata block(currentImageBlock);   // the caller's edit buffer
//!     CEditMetadataPropertyDlg dialog(&block, CEditDialogHost::Desktop(mainWindow), activeWindow);
//!     if (dialog.DoModal() == QDialog::Accepted)
//!         ...  // merge block's modified items into every selected file
//!
//! Constructing the dialog loads the pages from the block and clears the
//! modified flag of every item of the block. With Accepted, every field the
//! user changed holds its new value in the block with its modified flag set
//! (an emptied field holds an empty item, which deletes the tag when the
//! block is written into a file); every other item is unmodified. OK checks
//! every page before it writes anything: with Rejected, or while a page
//! fails, the block holds no change of any page.
class CEditMetadataPropertyDlg : public QDialog {
    Q_OBJECT

public:
    //! The block is not owned and must outlive the dialog.
    CEditMetadataPropertyDlg(CImiMetadata* block, const CEditDialogHost& host, QWidget* parent = nullptr);
    ~CEditMetadataPropertyDlg() override;

    //! Runs the dialog modally: QDialog::Accepted (OK) or QDialog::Rejected.
    int DoModal() { return exec(); }

    CDialogTabCtrl* GetTabCtrl() const { return tabs_; }
    CEditMetaGeneralDlgPage* GetGeneralPage() const { return general_; }
    CEditMetaExifGpsDlgPage* GetGpsPage() const { return gps_; }
    CEditMetaIptcGeneralDlgPage* GetIptcGeneralPage() const { return iptcGeneral_; }

    //! Validates the General, GPS and IPTC General page in this order; at the
    //! first that fails, shows its tab and focuses the failing control (an
    //! edit box's text selected) and stays open. When all pass, writes their
    //! changed fields into the block and closes with Accepted.
    void accept() override;

protected:
    bool event(QEvent* event) override;

private:
    std::array<CEditMetaDlgPage*, 3> shownPages() const;
    void showFailure(int tab, CEditMetaDlgPage* page);

    CImiMetadata* block_;
    CEditDialogHost host_;
    CDialogTabCtrl* tabs_;
    CEditMetaGeneralDlgPage* general_;
    CEditMetaExifGpsDlgPage* gps_;
    CEditMetaIptcGeneralDlgPage* iptcGeneral_;
    CEditMetaIptcImageDlgPage* iptcImage_;
};

} // namespace ZAVEzi
