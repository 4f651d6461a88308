#pragma once

// The "Options" dialog: four pages over records the main window owns.

#include <QDialog>

#include <vector>

#include "editing/editdialoghost.h"
#include "editing/settingsrecords.h"

namespace ZAVEzi {

class CCustomize35mmEquivDlgPage;
class CCustomizeColumnsDlgPage;
class CCustomizeExportDlgPage;
class CDialogTabCtrl;
class CEflList;
class CSettingsDlgPage;

//! Tabs "Customize Columns", "Customize 35mm Equivalent", "Settings" and
//! "Customize Export". OK applies every page, in that order; Cancel applies
//! none (what "Default" and "Save Template" wrote stays written). The records
//! are the caller's and must outlive the dialog.
class COptionsPropertyDlg : public QDialog {
    Q_OBJECT

public:
    COptionsPropertyDlg(std::vector<TagId>* columnIds, CEflList* eflList, Settings* settings,
        ExportTemplate* exportTemplate, int firstTab, const CEditDialogHost& host, QWidget* parent = nullptr);

    CDialogTabCtrl* GetTabCtrl() const { return tabs_; }
    CCustomizeColumnsDlgPage* GetColumnsPage() const { return columns_; }
    CCustomize35mmEquivDlgPage* GetEquivalentPage() const { return equivalent_; }
    CSettingsDlgPage* GetSettingsPage() const { return settings_; }
    CCustomizeExportDlgPage* GetExportPage() const { return export_; }

    void accept() override;

protected:
    bool event(QEvent* event) override;

private:
    CEditDialogHost host_;
    CDialogTabCtrl* tabs_;
    CCustomizeColumnsDlgPage* columns_;
    CCustomize35mmEquivDlgPage* equivalent_;
    CSettingsDlgPage* settings_;
    CCustomizeExportDlgPage* export_;
};

} // namespace ZAVEzi
