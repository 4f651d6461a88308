/*
 * Provides the template export page of the Options dialog and the text format of its template
 * files. A template file is a comment line starting with "//" followed by one tag path per line,
 * written with CRLF endings. FormatExportTemplateFile writes that text and ParseExportTemplateFile
 * reads it, dropping unknown and repeated paths. The page edits only its widgets until Apply,
 * which writes the check box, the chosen tags and the comment into the ExportTemplate;
 * SaveTemplate runs Apply after a successful write. The file path tag, when the registry knows it,
 * is inserted into the chosen list when missing, and LoadTemplate moves it to the first row.
 */
#include "editing/customizeexportdlgpage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <unordered_set>

#include "editing/dialogprompts.h"
#include "editing/editdialoghost.h"
#include "editing/tagpickerlists.h"
#include "metadata/files/imiformfile.h"
#include "metadata/registry/imiserver.h"

namespace ZAVEzi {

namespace {

const FileDialogRequest TemplateFiles{QStringLiteral("Text Files (*.txt)"), QStringLiteral("txt"),
    QStringLiteral("template"), {}};

// The id is 0 when there is no registry instance. The page treats 0 as having no file path tag,
// and skips the steps that would insert or move it.
TagId FilePathId()
{
    const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    return registry ? registry->FindTagId("/File/Main/FilePath") : 0;
}

} // namespace

std::string FormatExportTemplateFile(const std::string& comment, const std::vector<TagId>& tagIds)
{
    // For comment "x" and two known tags this gives "//x\r\n" followed by each tag path and
    // "\r\n". Ids with no registry node are skipped without notice.
    std::string text = "//" + comment + "\r\n";
    for (TagId id : tagIds) {
        if (const CTagsRegNode* node = CImiServer::FindNode(id))
            text += CTagsRegistryServer::GetTagPath(node) + "\r\n";
    }
    return text;
}

ExportTemplateText ParseExportTemplateFile(std::string_view text)
{
    ExportTemplateText result;
    const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    std::unordered_set<TagId> seen;
    bool first = true;
    std::size_t at = 0;
    while (at < text.size()) {
        // Lines end at either CR or LF, and at moves one past that character. A CRLF pair
        // therefore yields an empty line between the two characters, which is skipped below, as
        // are blank lines.
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty())
            continue;
        if (first) {
            // The first non-empty line is the comment with its first two characters cut, whether
            // or not they are "//": "ab" and "x" both give an empty comment.
            result.comment = std::string(line.substr(std::min<std::size_t>(2, line.size())));
            first = false;
            continue;
        }
        // Unknown paths (id 0) and repeated ids are dropped, keeping the first occurrence in file
        // order. Without a registry no ids are read.
        const TagId id = registry ? registry->FindTagId(line) : 0;
        if (id != 0 && seen.insert(id).second)
            result.tagIds.push_back(id);
    }
    return result;
}

std::vector<TagId> KnownUniqueTagIds(const std::vector<TagId>& tagIds)
{
    std::vector<TagId> result;
    std::unordered_set<TagId> seen;
    for (TagId id : tagIds) {
        // Keeps the order and the first occurrence: {5, 7, 5} gives {5, 7} when both ids have
        // nodes.
        if (CImiServer::FindNode(id) && seen.insert(id).second)
            result.push_back(id);
    }
    return result;
}

CCustomizeExportDlgPage::CCustomizeExportDlgPage(ExportTemplate* exportTemplate, QWidget* parent)
    : QWidget(parent)
    , template_(exportTemplate)
    , filePathId_(FilePathId())
    , useTemplate_(new QCheckBox(tr("Use Template Export"), this))
    , filter_(new QComboBox(this))
    , all_(new CAllTagsList(this))
    , comment_(new QLineEdit(this))
    , chosen_(new QListWidget(this))
{
    setObjectName(ControlName(244));
    useTemplate_->setObjectName(ControlName(1083));
    filter_->setObjectName(ControlName(1082));
    filter_->setAccessibleName(tr("Group"));
    all_->setObjectName(ControlName(1086));
    all_->setAccessibleName(tr("All Tags"));
    comment_->setObjectName(ControlName(1087));
    chosen_->setObjectName(ControlName(1088));
    chosen_->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* selectAll = new QPushButton(tr("Select All"), this);
    selectAll->setObjectName(ControlName(1084));
    auto* deselectAll = new QPushButton(tr("Deselect All"), this);
    deselectAll->setObjectName(ControlName(1085));
    auto* save = new QPushButton(tr("Save Template"), this);
    save->setObjectName(ControlName(1089));
    auto* load = new QPushButton(tr("Load Template"), this);
    load->setObjectName(ControlName(1090));
    for (QPushButton* button : {selectAll, deselectAll, save, load})
        button->setAutoDefault(false);
    auto* commentLabel = new QLabel(tr("Comment for Template"), this);
    commentLabel->setBuddy(comment_);
    comment_->setAccessibleName(commentLabel->text());
    auto* chosenLabel = new QLabel(tr("Customized List of Tags in Export File"), this);
    chosenLabel->setBuddy(chosen_);
    chosen_->setAccessibleName(chosenLabel->text());

    auto* layout = new QGridLayout(this);
    layout->addWidget(useTemplate_, 0, 0, 1, 2);
    layout->addWidget(filter_, 1, 0);
    layout->addWidget(all_, 2, 0, 3, 1);
    auto* leftButtons = new QHBoxLayout;
    leftButtons->addWidget(selectAll);
    leftButtons->addWidget(deselectAll);
    leftButtons->addStretch(1);
    layout->addLayout(leftButtons, 5, 0);
    layout->addWidget(commentLabel, 1, 1);
    layout->addWidget(comment_, 2, 1);
    layout->addWidget(chosenLabel, 3, 1);
    layout->addWidget(chosen_, 4, 1);
    auto* rightButtons = new QHBoxLayout;
    rightButtons->addWidget(save);
    rightButtons->addWidget(load);
    rightButtons->addStretch(1);
    layout->addLayout(rightButtons, 5, 1);
    layout->setRowStretch(4, 1);

    useTemplate_->setChecked(template_->useTemplate != 0);
    FillContainerFilter(*filter_);
    // Ids the registry does not know (a stored list of another version) and
    // repeated ids are dropped: an export would stop at them.
    showChosen(KnownUniqueTagIds(template_->tagIds));
    // The file path tag is inserted at the top only when it is missing; one already in the list
    // stays in its row.
    if (filePathId_ != 0 && FindTagRow(*chosen_, filePathId_) < 0)
        InsertTagRow(*chosen_, 0, filePathId_);
    // The all-tags list is first filled with group 0, not with the group box's selection.
    FillAllTagsList(*all_, 0, *chosen_);
    comment_->setText(QString::fromStdString(template_->comment));

    connect(filter_, &QComboBox::currentIndexChanged, this,
        [this] { FillAllTagsList(*all_, SelectedFilter(*filter_), *chosen_); });
    connect(all_, &QListWidget::itemSelectionChanged, this, [this] { SyncChosenRows(*all_, *chosen_, filePathId_); });
    connect(selectAll, &QPushButton::clicked, this, [this] {
        SetAllRowsSelected(*all_, true);
        SyncChosenRows(*all_, *chosen_, filePathId_);
    });
    connect(deselectAll, &QPushButton::clicked, this, [this] {
        SetAllRowsSelected(*all_, false);
        SyncChosenRows(*all_, *chosen_, filePathId_);
    });
    connect(save, &QPushButton::clicked, this, &CCustomizeExportDlgPage::SaveTemplate);
    connect(load, &QPushButton::clicked, this, &CCustomizeExportDlgPage::LoadTemplate);
}

void CCustomizeExportDlgPage::showChosen(const std::vector<TagId>& tagIds)
{
    chosen_->clear();
    for (TagId id : tagIds)
        InsertTagRow(*chosen_, -1, id);
}

void CCustomizeExportDlgPage::putFilePathFirst()
{
    if (filePathId_ == 0)
        return;
    // A file path row below the top is removed. Then it is inserted at row 0 whenever it is not
    // already there. For example, A, path, B becomes A, B and then path, A, B; a list that already
    // starts with it is left alone.
    if (const int row = FindTagRow(*chosen_, filePathId_); row > 0)
        delete chosen_->takeItem(row);
    if (FindTagRow(*chosen_, filePathId_) != 0)
        InsertTagRow(*chosen_, 0, filePathId_);
}

int CCustomizeExportDlgPage::Apply()
{
    // The check box is stored as the integer 1 or 0.
    template_->useTemplate = useTemplate_->isChecked() ? 1 : 0;
    template_->tagIds = TagRowIds(*chosen_);
    template_->comment = comment_->text().toStdString();
    return 1;
}

void CCustomizeExportDlgPage::SaveTemplate()
{
    const QString path = ChooseFile(window(), TemplateFiles, FileDialogKind::Template, imagesFolder_, true);
    if (path.isEmpty())
        return;
    const std::string text = FormatExportTemplateFile(comment_->text().toStdString(), TagRowIds(*chosen_));
    // On a write failure the message shows the path and the reason, and Apply is skipped, so
    // *template_ is unchanged. On success Apply copies the page into *template_ at once, without
    // waiting for OK.
    if (std::string reason; ImiFailed(WriteFileReplacing(path.toStdString(), text, &reason))) {
        DialogPrompts().warning(window(),
            tr("Cannot write the template file %1 (%2).").arg(path, QString::fromStdString(reason)));
        return;
    }
    Apply();
}

void CCustomizeExportDlgPage::LoadTemplate()
{
    const QString path = ChooseFile(window(), TemplateFiles, FileDialogKind::Template, imagesFolder_, false);
    if (path.isEmpty())
        return;
    std::string bytes;
    // The read is capped at ExportTemplateFileLimit. A failure warns and leaves the page as it
    // was.
    if (ImiFailed(ReadImportFile(path.toStdString(), bytes, ExportTemplateFileLimit))) {
        DialogPrompts().warning(window(), tr("Cannot read the template file %1.").arg(path));
        return;
    }
    // A template is text: a NUL byte means a damaged file, whose rest would
    // be taken for the whole template (and saved over it).
    if (bytes.find('\0') != std::string::npos) {
        DialogPrompts().warning(
            window(), tr("The template file %1 cannot be read whole: it holds a NUL byte.").arg(path));
        return;
    }
    // Loading changes only the comment and the chosen list, not the check box or *template_. The
    // file path tag is then put first, and the all-tags list is refreshed against the new chosen
    // list.
    const ExportTemplateText read = ParseExportTemplateFile(bytes);
    comment_->setText(QString::fromStdString(read.comment));
    showChosen(read.tagIds);
    putFilePathFirst();
    ShowAllTags(*filter_, *all_, *chosen_);
}

} // namespace ZAVEzi
