/*
 * Builds the Properties page and its content. CreateShellPropertyPage defers building CMainDlg
 * until the sheet calls initialize, and a shared flag lets the sheet ask afterwards whether any
 * failure was shown. CMainDlg opens the first file into image_, makes one tab per tag group (an
 * id's top byte) and lists each subgroup (its top 16 bits) with tag titles and formatted values.
 * The Edit button edits a copy of that metadata, merges its changed fields into every file through
 * ApplyEditToFile, then reloads the page from a file that was written and reports what failed.
 */
#include "shellext/shellpropertypage.h"

#include "metadata/files/imiimage.h"
#include "metadata/files/imithumbnail.h"
#include "metadata/registry/imiserver.h"
#include "platform/imaging/imipicture.h"
#include "platform/registry/imiregistrykey.h"
#include "shellext/propertiestitle.h"
#include "shellext/shellcommands.h"
#include "shellext/shellmodule.h"
#include "shellext/shellui.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace ZAVEzi {

namespace {

constexpr const char* unreadableHeading = "This file could not be read:";

// Converts by byte length, so the text needs no terminating NUL.
QString qText(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

template <class T>
void appendOnce(std::vector<T>& list, T value)
{
    // A linear search keeps first-seen order, which becomes the order of tabs and headings.
    if (std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

//! Gives the image an EXIF thumbnail fitted into 160 x 160 made from its
//! picture, when it has none; a picture that cannot be decoded gets none.
void addExifThumbnail(CImiImage& image)
{
    // An existing thumbnail is never replaced.
    if (image.GetThumbnail())
        return;
    CImiPicture picture;
    if (ImiFailed(image.DecodePicture(picture)))
        return;
    int width = 0;
    int height = 0;
    FitPictureSize(picture.GetWidth(), picture.GetHeight(), ImiThumbnailSide, width, height);
    auto thumbnail = CImiAutoRef<CImiThumbnailCompressed>::Make();
    // A resample that fails leaves the image without a thumbnail.
    if (thumbnail->ResampleFrom(picture, width, height))
        image.SetThumbnail(thumbnail);
}

} // namespace

std::unique_ptr<CPropSheetPage> CreateShellPropertyPage(const std::vector<std::string>& files, const Settings& settings)
{
    auto page = std::make_unique<CPropSheetPage>();
    page->title = ShellProductName;
    // Kept by the page, which outlives its widget.
    auto failed = std::make_shared<bool>(false);
    // files and settings are captured by value, since the dialog is made only when initialize is
    // called.
    page->initialize = [files, settings, failed](QWidget* sheetPage) {
        auto* layout = new QVBoxLayout(sheetPage);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* content = new CMainDlg(files, settings, sheetPage);
        // The lambda holds its own share of the flag, so it stays valid whichever of page and
        // widget goes first.
        QObject::connect(content, &CMainDlg::failureReported, [failed] { *failed = true; });
        layout->addWidget(content);
    };
    page->apply = [] { return true; }; // the page writes files through its Edit button only
    page->help = [] { OpenHelpFile(); };
    page->failed = [failed] { return *failed; };
    return page;
}

std::string ShellHelpFilePath()
{
    // No key, no value or an empty value yields an empty path; a folder ending in '/' gets no
    // second slash ("/opt/t/" gives "/opt/t/Tagsmith.chm").
    const auto key = CImiRegistryKey::Open(ImiRegistryRoot::LocalMachine, TagsmithKeyPath);
    const auto folder = key ? key->QueryString("PathToInstallFolder") : std::nullopt;
    if (!folder || folder->empty())
        return {};
    return *folder + (folder->back() == '/' ? "" : "/") + "Tagsmith.chm";
}

void OpenHelpFile()
{
    const std::string path = ShellHelpFilePath();
    std::error_code error;
    // The message appears for an empty path, a path that is not a regular file, or a viewer that
    // does not open it.
    if (path.empty() || !std::filesystem::is_regular_file(path, error) || !CShellUi::Current().OpenLocalFile(path))
        CShellUi::Current().ShowMessage(nullptr, {}, {"Tagsmith.chm not found!", {}, true});
}

std::string ApplyEditToFile(const std::string& path, const CImiMetadata& edited, const Settings& settings)
{
    CImiAutoRef<CImiImage> image;
    if (const ImiResult opened = OpenShellImage(path, image); ImiFailed(opened))
        return path + ": " + ShellFailureReason(opened);
    CImiAutoRef<CImiMetadata> block = image->GetMetadata();
    // A file without a metadata block gets a new empty one attached, so the edited fields have
    // somewhere to go.
    if (!block) {
        block = CImiAutoRef<CImiMetadata>::Make();
        image->SetMetadata(block);
    }
    // A file that already holds the edited values is left as it is.
    if (!block->ApplyIfItChanges(edited))
        return {};
    // Reached only when the edit changes the file, so a thumbnail is added only to a file that is
    // rewritten anyway.
    if (settings.CreateExifThumbnail)
        addExifThumbnail(*image);
    return ReplaceShellImage(image, settings.MoveToRecycleBin != 0).message;
}

CMainDlg::CMainDlg(std::vector<std::string> files, const Settings& settings, QWidget* parent)
    : QWidget(parent)
    , files_(std::move(files))
    , settings_(settings)
{
    // Builds the shared tag registry on this thread before any title or value lookup below.
    CShellModule::Instance().Server();
    setObjectName(QStringLiteral("c243"));

    tabStrip_ = new QTabBar(this);
    tabStrip_->setObjectName(QStringLiteral("tabStrip"));
    tabStrip_->setAccessibleName(QStringLiteral("Tag groups"));
    tabStrip_->setExpanding(false);
    tabStrip_->setDocumentMode(true);

    propertyList_ = new QTreeWidget(this);
    propertyList_->setObjectName(QStringLiteral("c236"));
    propertyList_->setAccessibleName(QStringLiteral("Properties"));
    propertyList_->setColumnCount(2);
    propertyList_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    propertyList_->setRootIsDecorated(true);
    propertyList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    propertyList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    propertyList_->setWordWrap(false);
    propertyList_->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    propertyList_->header()->setStretchLastSection(true);

    editButton_ = new QPushButton(QStringLiteral("Edit EXIF/IPTC"), this);
    editButton_->setObjectName(QStringLiteral("c246"));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(tabStrip_);
    layout->addWidget(propertyList_, 1);
    layout->addSpacing(8);
    layout->addWidget(editButton_);

    connect(tabStrip_, &QTabBar::currentChanged, this, &CMainDlg::OnTabSelChange);
    connect(editButton_, &QPushButton::clicked, this, &CMainDlg::OnEditMetadata);

    // With no files the page keeps its widgets but shows no tabs and no list.
    if (files_.empty())
        return;
    if (std::string failure = showFile(files_.front(), 0); !failure.empty())
        // Told once the page is on the screen and its owner listens.
        QTimer::singleShot(0, this, [this, failure] { reportFailures(unreadableHeading, {failure}); });
}

CMainDlg::~CMainDlg() = default;

std::string CMainDlg::showFile(const std::string& path, int tabIndex)
{
    // Blocking currentChanged while tabs are removed and added keeps ShowGroup from running for
    // each intermediate tab; the wanted group is shown explicitly at the end.
    const QSignalBlocker blocker(tabStrip_);
    while (tabStrip_->count() > 0)
        tabStrip_->removeTab(0);
    tabGroups_.clear();
    propertyList_->clear();
    // The previous image is released first; after a failed open image_ stays empty, so ShowGroup
    // and OnEditMetadata do nothing.
    image_.Release();
    if (const ImiResult opened = OpenShellImage(path, image_); ImiFailed(opened))
        return path + ": " + ShellFailureReason(opened); // an empty page without tabs; the button stays
    CollectTagGroups();
    AddGroupTabs();
    if (tabGroups_.empty())
        return {};
    // A tab index from a file with more groups falls back to the last tab (5 with 3 groups gives
    // 2), and -1 becomes 0.
    const int index = std::clamp(tabIndex, 0, int(tabGroups_.size()) - 1);
    tabStrip_->setCurrentIndex(index);
    ShowGroup(tabGroups_[std::size_t(index)]);
    return {};
}

void CMainDlg::CollectTagGroups()
{
    tabGroups_.clear();
    const CImiAutoRef<CImiMetadata> block = image_ ? image_->GetMetadata() : CImiAutoRef<CImiMetadata>();
    if (!block)
        return;
    for (ImiItemPosition pos = block->GetFirstItem(); pos; block->GetNextItem(pos)) {
        const TagId id = block->GetItemAt(pos).GetTagId();
        // The top byte of the id is its group: 0x02010005 gives 2; ids whose top byte is 0 get no
        // tab.
        const int group = int(id >> 24);
        if (group != 0)
            appendOnce(tabGroups_, group);
    }
}

void CMainDlg::AddGroupTabs()
{
    // Tabs are added in tabGroups_ order, so a tab's index picks its group there.
    for (const int group : tabGroups_)
        tabStrip_->addTab(qText(CImiServer::GetTagTitle(MakeGroupId(group))));
}

void CMainDlg::OnTabSelChange(int index)
{
    // Indexes outside the tab list, such as -1 from an empty strip, are ignored.
    if (index >= 0 && std::size_t(index) < tabGroups_.size())
        ShowGroup(tabGroups_[std::size_t(index)]);
}

void CMainDlg::ShowGroup(int group)
{
    propertyList_->clear();
    if (image_ && image_->GetMetadata())
        AddGroupItems(CollectGroupTags(group));
    propertyList_->resizeColumnToContents(0);
    propertyList_->setFocus();
}

std::vector<TagId> CMainDlg::CollectGroupTags(int group)
{
    std::vector<TagId> subgroups;
    const CImiAutoRef<CImiMetadata> block = image_->GetMetadata();
    for (ImiItemPosition pos = block->GetFirstItem(GroupFilter(group)); pos; block->GetNextItem(pos, GroupFilter(group)))
        appendOnce(subgroups, TagId(block->GetItemAt(pos).GetTagId() >> 16));
    return subgroups;
}

void CMainDlg::AddGroupItems(const std::vector<TagId>& subgroups)
{
    const CImiAutoRef<CImiMetadata> block = image_->GetMetadata();
    for (const TagId subgroup : subgroups) {
        // One bold heading per subgroup spans both columns and cannot be selected.
        auto* category = new QTreeWidgetItem(propertyList_, {qText(CImiServer::GetTagTitle(subgroup))});
        category->setFirstColumnSpanned(true);
        QFont font = category->font(0);
        font.setBold(true);
        category->setFont(0, font);
        category->setFlags(Qt::ItemIsEnabled);
        const auto filter = GroupFilter(subgroup);
        for (ImiItemPosition pos = block->GetFirstItem(filter); pos; block->GetNextItem(pos, filter)) {
            const CImiMetadataItem& item = block->GetItemAt(pos);
            const TagId id = item.GetTagId();
            // Unknown tags and those flagged System are hidden; a subgroup whose tags are all
            // hidden still shows its heading.
            if (!CImiServer::IsKnownTag(id) || (CImiServer::GetTagFlags(id) & System))
                continue;
            auto* row = new QTreeWidgetItem(category, {qText(CImiServer::GetTagTitle(id)),
                                                       qText(CImiServer::FormatTagValue(id, item.GetValue()))});
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
        category->setExpanded(true);
    }
}

void CMainDlg::OnEditMetadata()
{
    // The shown file's metadata is read again so the dialog starts from its current values; a
    // failed read or a missing block does nothing.
    if (!image_ || ImiFailed(image_->ReadMetadata()) || !image_->GetMetadata())
        return;
    // The dialog clears the modified flags of the copy and sets them on the
    // fields the user changes: only those are merged into each file.
    auto edited = CImiAutoRef<CImiMetadata>::Make();
    edited->CopyFrom(*image_->GetMetadata());
    edited->SetModifiedFlags(0);
    // The dialog is parented to the active window when there is one, else to the window holding
    // the page.
    if (!CShellUi::Current().EditMetadata(QApplication::activeWindow() ? QApplication::activeWindow() : window(), *edited))
        return;
    // OK without a change leaves every file as it is: no rewrite, no copy
    // in the Trash, no thumbnail added.
    if (!edited->HasModifiedItems())
        return;
    // Kept so the reloaded page returns to the same tab when the file still has it.
    const int tabIndex = tabStrip_->currentIndex();
    image_.Release(); // the first file is rewritten too
    std::vector<std::string> failures;
    std::string shown = files_.front();
    // shown ends as the last file written without failure, or stays the first file when none was:
    // with a, b, c and b failing, c is shown.
    for (const std::string& path : files_) {
        std::string failure = ApplyEditToFile(path, *edited, settings_);
        if (failure.empty())
            shown = path;
        else
            failures.push_back(std::move(failure));
    }
    // The page is reloaded from disk, so it shows the values as they were written.
    const std::string unreadable = showFile(shown, tabIndex);
    // The window names the file the page shows.
    if (QWidget* sheet = window(); sheet != this && shown != files_.front())
        sheet->setWindowTitle(PropertiesWindowTitle(shown, files_.size()));
    // Write failures take precedence; a failed reload is reported only when every write succeeded.
    if (!failures.empty())
        reportFailures("The changes could not be written into these files:", failures);
    else if (!unreadable.empty())
        reportFailures(unreadableHeading, {unreadable});
}

void CMainDlg::reportFailures(const std::string& heading, const std::vector<std::string>& failures)
{
    // The flag is set before the message is shown, so the sheet sees the failure even while the
    // message is open.
    emit failureReported();
    CShellUi::Current().ShowMessage(window(), ShellProductName, FailureMessage(heading, failures));
}

} // namespace ZAVEzi
