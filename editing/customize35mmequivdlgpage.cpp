/*
 * Provides the 35 mm equivalent page of the Options dialog. It is built from a table model over a
 * CEflList, a small dialog for one camera's factor, and the page that ties them together. The page
 * copies the caller's list into working_ when it is built. Edits, deletes and imports change only
 * working_, and each is followed by Reload or RowChanged so the table asks the model again. Apply
 * is the one step that copies working_ back. The model keeps a pointer to working_ and indexes its
 * items directly, so any change to items must be announced to it before the view reads again.
 */
#include "editing/customize35mmequivdlgpage.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "editing/dialogprompts.h"
#include "editing/editdialoghost.h"
#include "editing/strictnumber.h"

namespace ZAVEzi {

namespace {

// Import builds its own request from this filter and default suffix, leaving the other two fields
// empty; Export passes this request as it stands.
const FileDialogRequest XmlFiles{QStringLiteral("XML Files (*.xml);;All Files (*.*)"), QStringLiteral("xml"),
    QStringLiteral("Export_Customize"), {}};

} // namespace

QString EflFactorText(double factor)
{
    // The test is written negated so that NaN also shows "Not Defined": every comparison with NaN
    // is false.
    if (!(factor >= EflUndefinedFactor))
        return QObject::tr("Not Defined");
    // Fixed notation with four decimals: 1.5 gives "1.5000", 1.23456 gives "1.2346".
    return QString::number(factor, 'f', 4);
}

bool ParseEflFactor(const QString& text, double& factor)
{
    double value = 0;
    // Text longer than 31 characters is refused before parsing, the same limit the dialog's factor
    // box sets. On any failure factor is left as the caller had it; it is written only on success.
    if (text.size() > 31 || !ParseStrictNumber(text.toStdString(), value) || !IsWithin(value, 0, EflLargestFactor))
        return false;
    factor = value;
    return true;
}

CEflListModel::CEflListModel(CEflList* list, QObject* parent)
    : QAbstractTableModel(parent)
    , list_(list)
{
}

void CEflListModel::Reload()
{
    // Nothing changes between begin and end: the caller has already changed the list. The reset
    // only makes the views drop their rows and selection and ask rowCount and data again.
    beginResetModel();
    endResetModel();
}

void CEflListModel::RowChanged(int row)
{
    // Columns 0 to 2 cover the whole row. Only DisplayRole changes, because the alignment depends
    // on the column and not on the values.
    emit dataChanged(index(row, 0), index(row, 2), {Qt::DisplayRole});
}

int CEflListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent means a child level, which has no rows.
    return parent.isValid() ? 0 : int(list_->items.size());
}

int CEflListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant CEflListModel::data(const QModelIndex& index, int role) const
{
    // checkIndex rejects invalid indexes and any with a parent. The row is then used on items
    // without another bounds check, so items must not shrink unless Reload follows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const EflItem& item = list_->items[std::size_t(index.row())];
    // The factor column is right-aligned, as numbers are; the maker and model columns are
    // left-aligned.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (index.column() == 2 ? Qt::AlignRight : Qt::AlignLeft));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case 0:
        return QString::fromStdString(item.maker);
    case 1:
        return QString::fromStdString(item.model);
    default:
        return EflFactorText(item.factor);
    }
}

QVariant CEflListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A vertical header, or a section outside 0 to 2, goes to the base class. This also keeps
    // titles[section] in bounds.
    if (orientation != Qt::Horizontal || section < 0 || section > 2)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (section == 2 ? Qt::AlignRight : Qt::AlignLeft));
    if (role != Qt::DisplayRole)
        return {};
    static const char* const titles[] = {"Manufacturer", "Model", "Magnification factor"};
    return tr(titles[section]);
}

CCustomize35mmEquivDlg::CCustomize35mmEquivDlg(QWidget* parent)
    : QDialog(parent)
    , makerEdit_(new QLineEdit(this))
    , modelEdit_(new QLineEdit(this))
    , factorEdit_(new QLineEdit(this))
{
    setObjectName(ControlName(234));
    setWindowTitle(tr("Customize 35mm Equivalent"));
    makerEdit_->setObjectName(ControlName(1047));
    makerEdit_->setReadOnly(true);
    modelEdit_->setObjectName(ControlName(1048));
    modelEdit_->setReadOnly(true);
    factorEdit_->setObjectName(ControlName(1034));
    // The same 31-character limit ParseEflFactor checks, so typed text never reaches that refusal.
    factorEdit_->setMaxLength(31);
    auto* form = new QFormLayout;
    form->addRow(tr("Manufacturer:"), makerEdit_);
    form->addRow(tr("Model:"), modelEdit_);
    form->addRow(tr("Factor:"), factorEdit_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(MakeOkCancelButtons(this));
    setMinimumWidth(360);
    // The factor is the one box to type into: it is the first Tab stop and
    // has the focus when the dialog opens; the read-only names follow it.
    setTabOrder(factorEdit_, makerEdit_);
    setTabOrder(makerEdit_, modelEdit_);
    factorEdit_->setFocus(Qt::OtherFocusReason);
    // Starts from empty names and factor 1, so a dialog opened without SetCamera still shows a
    // readable factor.
    SetCamera({}, {}, 1.0);
}

void CCustomize35mmEquivDlg::SetCamera(const std::string& maker, const std::string& model, double factor)
{
    makerEdit_->setText(QString::fromStdString(maker));
    modelEdit_->setText(QString::fromStdString(model));
    // factor_ holds the given value until accept replaces it with a parsed one.
    factor_ = factor;
    factorEdit_->setText(QString::fromStdString(FormatNumber15(factor)));
    factorEdit_->selectAll(); // typing replaces the factor
}

void CCustomize35mmEquivDlg::accept()
{
    double factor = 0;
    // On a parse failure QDialog::accept is not called, so the dialog stays open with the focus
    // back in the box, and factor_ keeps its earlier value.
    if (!ParseEflFactor(factorEdit_->text(), factor)) {
        DialogPrompts().warning(this, tr("Type float error"));
        factorEdit_->setFocus(Qt::OtherFocusReason);
        return;
    }
    factor_ = factor;
    QDialog::accept();
}

CCustomize35mmEquivDlgPage::CCustomize35mmEquivDlgPage(CEflList* list, QWidget* parent)
    : QWidget(parent)
    , list_(list)
    , model_(new CEflListModel(&working_, this))
    , table_(new QTableView(this))
{
    // The ids passed to ControlName here and below name the controls, for example for finding them
    // by object name.
    setObjectName(ControlName(103));
    table_->setObjectName(ControlName(1042));
    table_->setAccessibleName(tr("Cameras"));
    table_->setModel(model_);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSortingEnabled(false);
    table_->setShowGrid(true);
    table_->verticalHeader()->hide();
    table_->setColumnWidth(0, 165);
    table_->setColumnWidth(1, 175);
    table_->setColumnWidth(2, 110);
    table_->horizontalHeader()->setStretchLastSection(true);

    auto* importButton = new QPushButton(tr("Import"), this);
    importButton->setObjectName(ControlName(1046));
    auto* exportButton = new QPushButton(tr("Export"), this);
    exportButton->setObjectName(ControlName(1045));
    auto* editButton = new QPushButton(tr("Edit"), this);
    editButton->setObjectName(ControlName(1043));
    auto* deleteButton = new QPushButton(tr("Delete"), this);
    deleteButton->setObjectName(ControlName(1044));
    auto* buttons = new QHBoxLayout;
    // autoDefault is off on every button so that Enter pressed inside the Options dialog does not
    // click Import, Export, Edit or Delete.
    for (QPushButton* button : {importButton, exportButton}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    for (QPushButton* button : {editButton, deleteButton}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);

    connect(importButton, &QPushButton::clicked, this, &CCustomize35mmEquivDlgPage::Import);
    connect(exportButton, &QPushButton::clicked, this, &CCustomize35mmEquivDlgPage::Export);
    connect(editButton, &QPushButton::clicked, this, &CCustomize35mmEquivDlgPage::EditSelected);
    connect(deleteButton, &QPushButton::clicked, this, &CCustomize35mmEquivDlgPage::DeleteSelected);
    connect(table_, &QTableView::doubleClicked, this, &CCustomize35mmEquivDlgPage::EditSelected);

    working_.CopyFrom(*list_);
    // The current camera is looked up only when both maker and model are non-empty. When Find
    // returns -1, the camera is added with factor 1. current is taken as the size before Add, so
    // with 4 items it becomes 4, the new row when Add appends at the end.
    int current = -1;
    if (!working_.currentMaker.empty() && !working_.currentModel.empty()) {
        current = working_.Find(working_.currentMaker, working_.currentModel);
        if (current < 0) {
            current = int(working_.items.size());
            working_.Add(working_.currentMaker, working_.currentModel, 1.0);
        }
    }
    // Reload comes after the copy and the possible Add so that the view has the rows before one is
    // selected.
    model_->Reload();
    if (current >= 0)
        selectRow(current);
}

void CCustomize35mmEquivDlgPage::selectRow(int row)
{
    const QModelIndex index = model_->index(row, 0);
    // A row out of range gives an invalid index and leaves the selection as it is.
    if (!index.isValid())
        return;
    // ClearAndSelect with Rows makes the whole row selected and current, which is what SelectedRow
    // reads.
    table_->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table_->scrollTo(index);
}

int CCustomize35mmEquivDlgPage::SelectedRow() const
{
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    // Single selection allows at most one row, so the first one is the selected one.
    return rows.isEmpty() ? -1 : rows.first().row();
}

int CCustomize35mmEquivDlgPage::Apply()
{
    list_->CopyFrom(working_);
    return 1;
}

void CCustomize35mmEquivDlgPage::EditSelected()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // item points into working_.items. It is written only when the dialog returns Accepted, and
    // RowChanged then repaints that row.
    EflItem& item = working_.items[std::size_t(row)];
    CCustomize35mmEquivDlg dialog(window());
    dialog.SetCamera(item.maker, item.model, item.factor);
    if (dialog.exec() != QDialog::Accepted)
        return;
    item.factor = dialog.GetFactor();
    model_->RowChanged(row);
}

void CCustomize35mmEquivDlgPage::DeleteSelected()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // Erasing moves every later row up one, so the whole model is reset instead of a single
    // RowChanged; the reset also drops the selection.
    working_.items.erase(working_.items.begin() + row);
    model_->Reload();
}

void CCustomize35mmEquivDlgPage::Import()
{
    const QString path = ChooseFile(window(), {XmlFiles.filter, XmlFiles.defaultSuffix, {}, {}},
                                    FileDialogKind::EflList, imagesFolder_, false);
    if (path.isEmpty())
        return;
    // When Load reports failure, a warning names the path and the table is not reloaded.
    if (ImiFailed(working_.Load(path.toStdString()))) {
        DialogPrompts().warning(window(), tr("Cannot read the file %1.").arg(path));
        return;
    }
    model_->Reload();
}

void CCustomize35mmEquivDlgPage::Export()
{
    const QString path = ChooseFile(window(), XmlFiles, FileDialogKind::EflList, imagesFolder_, true);
    if (path.isEmpty())
        return;
    // Save fills reason, and the message shows it beside the path. working_ is not changed, so
    // nothing is reloaded.
    if (std::string reason; ImiFailed(working_.Save(path.toStdString(), &reason)))
        DialogPrompts().warning(
            window(), tr("Cannot write the file %1 (%2).").arg(path, QString::fromStdString(reason)));
}

} // namespace ZAVEzi
