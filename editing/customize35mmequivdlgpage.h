#pragma once

// The "Customize 35mm Equivalent" page of the Options dialog: the cameras of
// the 35 mm list with their factors, on a working copy of the list.

#include <QAbstractTableModel>
#include <QDialog>
#include <QWidget>

#include <string>

#include "editing/efllist.h"

class QLineEdit;
class QTableView;

namespace ZAVEzi {

//! The factor as the page shows it: "Not Defined" below 0.00001, else with
//! four decimals ("1.5000").
QString EflFactorText(double factor);

//! The largest factor accepted: a larger one would make every focal length
//! of 1 mm or more overflow the 16-bit 35 mm focal length.
inline constexpr double EflLargestFactor = 65535.0;

//! Reads a typed factor: a plain decimal number (blanks around it allowed,
//! no sign, no exponent, no locale separators) up to EflLargestFactor.
bool ParseEflFactor(const QString& text, double& factor);

//! The rows of the working list: maker, model and factor text.
class CEflListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit CEflListModel(CEflList* list, QObject* parent = nullptr);

    //! Tells the views that the list's rows changed as a whole.
    void Reload();
    //! Tells the views that one row changed.
    void RowChanged(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    CEflList* list_;
};

//! The small dialog that sets one camera's factor.
class CCustomize35mmEquivDlg : public QDialog {
    Q_OBJECT

public:
    explicit CCustomize35mmEquivDlg(QWidget* parent = nullptr);

    void SetCamera(const std::string& maker, const std::string& model, double factor);
    //! The factor accepted by OK.
    double GetFactor() const { return factor_; }
    QLineEdit* GetFactorEdit() const { return factorEdit_; }

    //! Keeps the dialog open with "Type float error" when the factor is not
    //! a number.
    void accept() override;

private:
    QLineEdit* makerEdit_;
    QLineEdit* modelEdit_;
    QLineEdit* factorEdit_;
    double factor_ = 1.0;
};

class CCustomize35mmEquivDlgPage : public QWidget {
    Q_OBJECT

public:
    //! list is the main window's; the page works on a copy and selects (and
    //! if need be adds, with factor 1) the current camera.
    explicit CCustomize35mmEquivDlgPage(CEflList* list, QWidget* parent = nullptr);

    //! Copies the working list into the main window's. Returns 1.
    int Apply();

    //! Opens the factor dialog on the selected row.
    void EditSelected();
    void DeleteSelected();
    void Import();
    void Export();
    //! The folder of the images shown, where the file dialogs open when
    //! they have no folder of their own yet.
    void SetImagesFolder(const QString& folder) { imagesFolder_ = folder; }

    const CEflList& GetWorkingList() const { return working_; }
    QTableView* GetTable() const { return table_; }
    //! The selected row, -1 when none.
    int SelectedRow() const;

private:
    void selectRow(int row);

    CEflList* list_;
    CEflList working_;
    CEflListModel* model_;
    QTableView* table_;
    QString imagesFolder_;
};

} // namespace ZAVEzi
