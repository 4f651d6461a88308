/*
 * Builds and drives the main window: commands as actions kept by id, the folder tree, file list,
 * Properties and Preview docks, the status bar, and the links among them. Choosing a folder stops
 * any folder read and batch run, clears the list and starts a worker read, whose numbered messages
 * come back through a dispatcher to handleMessage; the files found queue up, and a timer adds them
 * to the list in short slices. Selecting a row opens its image, fills the Properties tabs and the
 * Preview, then closes the file. Batch commands come from a table, are confirmed and handed to a
 * CBatchRun, which calls back at its beginning and end. Settings load in the constructor and are
 * saved with the layout on close.
 */
#include "desktop/mainframe.h"

#include "desktop/aboutdlg.h"
#include "desktop/filelistview.h"
#include "desktop/folderstreeview.h"
#include "desktop/imagepreviewdockview.h"
#include "desktop/messagedispatcher.h"
#include "desktop/propertydockview.h"
#include "desktop/settingspersistence.h"
#include "desktop/shellcontextmenu.h"
#include "editing/dialogprompts.h"
#include "editing/editdialoghost.h"
#include "editing/optionspropertydlg.h"
#include "editing/editmetadatapropertydlg.h"
#include "editing/onetageditors.h"
#include "metadata/files/imiimage.h"
#include "metadata/files/imithumbnail.h"
#include "metadata/registry/tagsregistryserver.h"
#include "platform/display/imidisplay.h"
#include "platform/registry/imiregistrykey.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <set>

#include <csignal>

#include <unistd.h>

namespace ZAVEzi {

namespace {

// Set at the end of the constructor and cleared by the destructor only while it still points at
// that window.
CMainFrame* mainFrame = nullptr;

// Widths in pixels that OnDefaultLayout asks for the left dock and for the column of right docks.
constexpr int FoldersWidth = 200;
constexpr int RightPanesWidth = 300;
// The right side's height is shared in these proportions: the Properties
// list gets most of it, the Preview enough for a camera's thumbnail.
constexpr int PropertiesHeight = 360;
constexpr int PreviewHeight = 120;
// How long the files a folder read finds gather before their rows are added:
// a screenful for the first rows, then larger batches.
constexpr int FirstRowsMs = 20;
// handleMessage starts the timer only when it is not running, so a batch's delay counts from its
// first file: rows reach the list at most this often during a read.
constexpr int RowBatchMs = 100;

// Any error, as on a system without /proc, gives the empty string, which HelpFilePath takes as no
// help file.
std::string programPath()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

// The signals that end a desktop session or a program started from a
// terminal (SIGTERM, SIGHUP, Ctrl+C's SIGINT) close the window as File >
// Exit does: a run in progress finishes its row and the settings are saved.
// The handler only writes to a pipe; the window closes on the UI thread.
class CloseOnSignals {
public:
    // When the pipe cannot be made nothing else is set up: no notifier, no handlers, and the
    // destructor sees the -1 and returns at once.
    explicit CloseOnSignals(QWidget& window)
    {
        if (::pipe(pipe_) != 0) {
            pipe_[0] = pipe_[1] = -1;
            return;
        }
        // The handler takes no object, so the write end goes into a static it can reach; writing
        // one byte to a pipe is allowed inside a signal handler.
        writeEnd_ = pipe_[1];
        notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
        // The notifier fires on the UI thread; reading the byte empties the pipe so that the same
        // byte does not wake it again.
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, &window, [this, &window] {
            char byte = 0;
            [[maybe_unused]] const ssize_t n = ::read(pipe_[0], &byte, 1);
            window.close();
        });
        struct sigaction action {};
        // A lambda without captures converts to the plain function pointer that sa_handler needs.
        action.sa_handler = [](int) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(writeEnd_, &byte, 1);
        };
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets system calls that the signal interrupts resume instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        // A signal ignored at start (SIGHUP under nohup) stays ignored.
        for (std::size_t i = 0; i < std::size(Signals); ++i) {
            ::sigaction(Signals[i], nullptr, &previous_[i]);
            // previous_ is filled for every signal, ignored ones included, so the destructor puts
            // back each of them.
            if (previous_[i].sa_handler != SIG_IGN)
                ::sigaction(Signals[i], &action, nullptr);
        }
    }
    // The old handlers go back before the pipe closes, and writeEnd_ is reset, so a later signal
    // cannot write to a closed or reused descriptor.
    ~CloseOnSignals()
    {
        if (pipe_[0] < 0)
            return;
        for (std::size_t i = 0; i < std::size(Signals); ++i)
            ::sigaction(Signals[i], &previous_[i], nullptr);
        notifier_.reset();
        writeEnd_ = -1;
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    // The notifier's slot captures this, so the object must stay where it was made and own the
    // pipe alone.
    CloseOnSignals(const CloseOnSignals&) = delete;
    CloseOnSignals& operator=(const CloseOnSignals&) = delete;

private:
    // previous_ is sized by this list, and the constructor and destructor walk it in the same
    // order.
    static constexpr int Signals[] = { SIGTERM, SIGINT, SIGHUP };
    // Static because the handler has no object; volatile sig_atomic_t makes its read in the
    // handler well defined. A second instance would overwrite it.
    static inline volatile sig_atomic_t writeEnd_ = -1;
    int pipe_[2] = { -1, -1 };
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previous_[std::size(Signals)] {};
};

// What a batch command asks before its run.
struct BatchCommand {
    // The menu command's id, which OnBatchCommand looks up.
    int id;
    BatchOperation operation;
    const char* confirmation; //!< a yes/no question, or none
    const char* filter;       //!< the file dialog's filter of an import or a single-file export
    // The default suffix handed to the file dialog with the filter.
    const char* suffix;
    const char* exportName = nullptr; //!< the default file name of a single-file export
};

// One row per batch command; connectCommands routes each id to OnBatchCommand, and
// runSingleFileTransfer finds an export's row by its operation. Only imports and exports have a
// filter, and only exports a default name.
const BatchCommand BatchCommands[] = {
    { ID_CLEAR_EXIF, OpClearExif, "Are you sure you want to clear EXIF data in selected files ?", nullptr, nullptr },
    { ID_CLEAR_IPTC, OpClearIptc, "Are you sure you want to clear IPTC data in selected files ?", nullptr, nullptr },
    { ID_CLEAR_XMP, OpClearXmp, "Are you sure you want to clear XMP data in selected files ?", nullptr, nullptr },
    { ID_CLEAR_ALL, OpClearAll, "Are you sure you want to clear EXIF/IPTC/XMP data in selected files ?", nullptr,
        nullptr },
    { ID_COPY_EXIF_TO_XMP, OpCopyExifToXmp, nullptr, nullptr, nullptr },
    { ID_COPY_XMP_TO_EXIF, OpCopyXmpToExif, nullptr, nullptr, nullptr },
    { ID_COPY_IPTC_TO_XMP, OpCopyIptcToXmp, nullptr, nullptr, nullptr },
    { ID_COPY_XMP_TO_IPTC, OpCopyXmpToIptc, nullptr, nullptr, nullptr },
    { ID_IMPORT_XML, OpImportXml, nullptr, "XML Files (*.xml);;All Files (*.*)", "xml" },
    { ID_IMPORT_EXCEL, OpImportExcel, nullptr, "Microsoft Office Excel (*.xls);;All Files (*.*)", "xls" },
    { ID_IMPORT_CSV, OpImportCsv, nullptr, "Text Files (*.txt);;All Files (*.*)", "txt" },
    { ID_EXPORT_XML, OpExportXml, nullptr, "XML Files (*.xml);;All Files (*.*)", "xml", "Export_XML" },
    { ID_EXPORT_EXCEL, OpExportExcel, nullptr, "Microsoft Office Excel (*.xls);;All Files (*.*)", "xls",
        "Export_Excel" },
    { ID_EXPORT_CSV, OpExportCsv, nullptr, "Text Files (*.txt);;All Files (*.*)", "txt", "Export_CSV" },
};

//! The command whose field (its id or its operation) holds the key; none.
template <class Key>
const BatchCommand* findBatchCommand(Key BatchCommand::*field, Key key)
{
    // The ids are unique in the table, and so are the operations, so at most one row matches.
    const auto command = std::find_if(std::begin(BatchCommands), std::end(BatchCommands),
        [field, key](const BatchCommand& c) { return c.*field == key; });
    // The table is a plain array, so its iterators are pointers to its rows.
    return command == std::end(BatchCommands) ? nullptr : command;
}

// A spreadsheet row holds at most 256 columns.
constexpr std::size_t MaxSheetColumns = 256;

} // namespace

// Null until a CMainFrame's constructor has finished, and again once that window is destroyed.
CMainFrame* GetMainFrame() { return mainFrame; }

//! Hands the numbered messages of the worker threads to the main window.
class CMainFrameDispatcher : public CMessageDispatcher {
public:
    // The window owns the dispatcher through dispatcher_, so the reference outlives every call
    // made through it.
    explicit CMainFrameDispatcher(CMainFrame& frame) : frame_(frame) {}

protected:
    // Every message goes to handleMessage, which offers it to the batch run first.
    std::int64_t HandleMessage(const DesktopMessage& message) override { return frame_.handleMessage(message); }

private:
    CMainFrame& frame_;
};

// The order matters: settings load before the file list, which is built on the loaded columns and
// sort records; the docks, shortcuts and batch run need the list; connectCommands and
// connectSelection need every action and pane; mainFrame is set only once all of them exist.
CMainFrame::CMainFrame(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName("MainFrame");
    setWindowTitle("Tagsmith");
    editBuffer_.CreateInstance();
    dispatcher_ = std::make_unique<CMainFrameDispatcher>(*this);

    // The window's prompts and its desktop opener go through these members; the rest of the window
    // calls them, never the message boxes or the desktop services directly.
    openWithDesktop = [](const std::string& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    };
    showError = [this](const QString& text) { QMessageBox::critical(this, QString(), text); };
    askYesNo = [this](const QString& text) {
        return QMessageBox::question(this, "Tagsmith", text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    showMessage = [this](const QString& text) { QMessageBox::information(this, "Tagsmith", text); };

    createMenus();
    createStatusBar();
    std::vector<std::string> settingsProblems;
    // Fills records_ and eflList_ before any widget reads them; each problem found comes back as a
    // line of text.
    LoadSettings(records_, eflList_, *CTagsRegistryServer::GetInstance(), &settingsProblems);
    // Told once, when the window runs (a box during construction would block it).
    for (const std::string& problem : settingsProblems)
        QTimer::singleShot(0, this, [this, text = QString::fromStdString(problem)] { showMessage(text); });
    resize(1000, 700);
    // The view keeps pointers into records_, so records_ must outlive it, which is why the
    // destructor deletes the view early.
    fileListView_ = new CFileListView(&records_.columns, &records_.fileListSort);
    // Without columns no row could be selected, and a run has nothing to walk.
    fileListView_->InitColumns();
    setCentralWidget(fileListView_);
    createDocks();
    showCustomViewChecks();
    createShortcuts();
    // The window is passed twice: as itself and as the CBatchRunHost whose BatchRunBegins and
    // BatchRunEnded are defined below.
    batchRun_ = std::make_unique<CBatchRun>(*this, *dispatcher_, *fileListView_, static_cast<CBatchRunHost&>(*this));
    connectCommands();
    connectSelection();
    // The first placing of the docks; restoreLayout at the first show may replace it with the
    // saved state.
    OnDefaultLayout();
    mainFrame = this;
}

// The folder read ends before anything it reports to goes; the override cursor is
// application-wide, so it is restored here or it outlives the window.
CMainFrame::~CMainFrame()
{
    folderReader_.StopAndPump();
    restoreCursor();
    // The run's handlers use the file list; the file list reads the columns
    // record, which goes before the window deletes its child widgets.
    batchRun_.reset();
    hide();
    // takeCentralWidget hands back ownership, so the list is deleted here, while records_ still
    // exists; the other children go only in the base class's destructor, after this class's
    // members are gone.
    delete takeCentralWidget();
    fileListView_ = nullptr;
    // Cleared only when it is this window, so the pointer to another window stays.
    if (mainFrame == this)
        mainFrame = nullptr;
}

// Null for an id that addCommand was never given.
QAction* CMainFrame::Action(int id) const
{
    const auto found = actions_.find(id);
    return found == actions_.end() ? nullptr : found->second;
}

// Each command becomes an action owned by the window and entered in actions_ under its id; a
// second call with the same id replaces the entry.
QAction* CMainFrame::addCommand(QMenu* menu, int id, const QString& text, const QString& prompt)
{
    auto* action = new QAction(text, this);
    action->setObjectName(ControlName(id));
    // The prompt's first line shows in the status bar, the second is the tip.
    const qsizetype lineBreak = prompt.indexOf('\n');
    action->setStatusTip(prompt.left(lineBreak));
    if (lineBreak >= 0)
        action->setToolTip(prompt.mid(lineBreak + 1));
    // With no menu the action belongs to the window itself, so it exists and can be checked
    // without showing anywhere.
    if (menu)
        menu->addAction(action);
    else
        addAction(action);
    actions_[id] = action;
    return action;
}

// Registers every command id that connectCommands, createShortcuts and updateViewChecks later look
// up, so it runs before them.
void CMainFrame::createMenus()
{
    QMenu* file = menuBar()->addMenu("File");
    addCommand(file, ID_APP_EXIT, "Exit", "Quit the application\nExit");

    QMenu* view = menuBar()->addMenu("View");
    addCommand(view, ID_VIEW_FOLDERS, "Folders", "Show or hide the folder view\nToggle folders");
    addCommand(view, ID_VIEW_PROPERTIES, "Properties", "Show or hide the property view\nToggle properties");
    addCommand(view, ID_VIEW_THUMBNAIL, "Thumbnail", "Show or hide the thumbnail view\nToggle thumbnail");
    // These three mirror the docks' visibility, which updateViewChecks writes each time the View
    // menu opens.
    for (int id : { ID_VIEW_FOLDERS, ID_VIEW_PROPERTIES, ID_VIEW_THUMBNAIL })
        Action(id)->setCheckable(true);
    view->addSeparator();
    addCommand(view, ID_VIEW_DEFAULT, "Default", "Switch to default view layout\nDefault layout");
    view->addSeparator();
    // The Properties pane's toggle, for the keyboard: the toggle is no Tab stop.
    QAction* selectedTagsOnly = addCommand(view, ID_VIEW_SELECTED_TAGS_ONLY, "Display selected tags only",
        "Show only the tags of the file list's columns\nDisplay selected tags only");
    selectedTagsOnly->setCheckable(true);
    selectedTagsOnly->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    // No menu item: the window's own action.
    addCommand(nullptr, ID_VIEW_STATUS_BAR, "Status Bar", "Show or hide the status bar\nToggle StatusBar");
    // The checks are refreshed only when the menu opens, since a dock's own close button hides it
    // without any action.
    connect(view, &QMenu::aboutToShow, this, &CMainFrame::updateViewChecks);

    QMenu* edit = menuBar()->addMenu("Edit EXIF/IPTC");
    addCommand(edit, ID_EDIT_METADATA, "Edit EXIF/IPTC", "Edit EXIF and IPTC info");
    edit->addSeparator();
    addCommand(edit, ID_CLEAR_EXIF, "Clear EXIF Info", "Clear EXIF information in selected files");
    addCommand(edit, ID_CLEAR_IPTC, "Clear IPTC Info", "Clear IPTC information in selected files");
    addCommand(edit, ID_CLEAR_XMP, "Clear XMP Info", "Clear XMP information in selected files");
    addCommand(edit, ID_CLEAR_ALL, "Clear EXIF/IPTC/XMP Info", "Clear EXIF, IPTC, and XMP information in selected files");
    edit->addSeparator();
    addCommand(edit, ID_COPY_EXIF_TO_XMP, "Copy EXIF to XMP", "Copy EXIF info to XMP info");
    addCommand(edit, ID_COPY_XMP_TO_EXIF, "Copy XMP to EXIF", "Copy XMP info to EXIF info");
    addCommand(edit, ID_COPY_IPTC_TO_XMP, "Copy IPTC to XMP", "Copy IPTC info to XMP Info");
    addCommand(edit, ID_COPY_XMP_TO_IPTC, "Copy XMP to IPTC", "Copy XMP info to IPTC info");

    QMenu* transfer = menuBar()->addMenu("Import/Export");
    addCommand(transfer, ID_IMPORT_XML, "Import EXIF/IPTC from XML", "Load EXIF and IPTC information from XML file");
    addCommand(transfer, ID_EXPORT_XML, "Export EXIF/IPTC to XML", "Save EXIF and IPTC information to XML file");
    transfer->addSeparator();
    addCommand(transfer, ID_IMPORT_EXCEL, "Import EXIF/IPTC from MS Excel",
        "Load EXIF and IPTC information from MS Excel file");
    addCommand(transfer, ID_EXPORT_EXCEL, "Export EXIF/IPTC to MS Excel",
        "Save EXIF and IPTC information to MS Excel file");
    transfer->addSeparator();
    addCommand(transfer, ID_IMPORT_CSV, "Import EXIF/IPTC from CSV", "Load EXIF and IPTC information from Text file");
    addCommand(transfer, ID_EXPORT_CSV, "Export EXIF/IPTC to CSV", "Save EXIF and IPTC information to Text file");
    transfer->addSeparator();
    addCommand(transfer, ID_CREATE_TEMPLATE, "Create Template for Export", "Create custom template for export");

    QMenu* tools = menuBar()->addMenu("Tools");
    addCommand(tools, ID_OPTIONS, "Options...", "Change options");

    QMenu* help = menuBar()->addMenu("Help");
    // The F1 in the text is only spacing; the key comes from createShortcuts.
    addCommand(help, ID_HELP_CONTENTS, "Contents                     F1", "Open help file");
    help->addSeparator();
    addCommand(help, ID_HELP_GETTING_STARTED, "Getting Started", "Getting started");
    help->addSeparator();
    addCommand(help, ID_HELP_SUPPORT, "Technical Support", "Technical support");
    help->addSeparator();
    addCommand(help, ID_APP_ABOUT, "About Tagsmith",
        "Display program information, version number and copyright\nAbout");
}

void CMainFrame::createShortcuts()
{
    // The keys trigger the commands from anywhere in the window, the plain
    // letters included; the menu texts stay as they are.
    const std::pair<QKeySequence, int> keys[] = {
        { QKeySequence(Qt::Key_A), ID_APP_ABOUT },
        { QKeySequence(Qt::Key_F1), ID_HELP_CONTENTS },
        { QKeySequence(Qt::Key_T), ID_HELP_SUPPORT },
        { QKeySequence(Qt::Key_G), ID_HELP_GETTING_STARTED },
        { QKeySequence(Qt::CTRL | Qt::Key_O), ID_OPTIONS },
    };
    for (const auto& [key, id] : keys) {
        // The shortcut only triggers the action, so the key and the menu item run the same
        // connected slots.
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        QAction* action = Action(id);
        connect(shortcut, &QShortcut::activated, action, &QAction::trigger);
    }
}

void CMainFrame::createStatusBar()
{
    statusLabel_ = new QLabel("Ready");
    statusLabel_->setObjectName("c59393");
    statusLabel_->setTextFormat(Qt::PlainText);
    // No accessible name of its own: a screen reader then reads the text
    // shown, and hears of each change.
    statusLabel_->setAccessibleDescription(tr("Status"));
    // Stretch 1 lets the label take the bar's whole width.
    statusBar()->addWidget(statusLabel_, 1);
}

QString CMainFrame::StatusText() const { return statusLabel_->text(); }

// Each dock can be closed, moved and floated; its object name is what saveState and restoreState
// find it by.
QDockWidget* CMainFrame::createDock(const QString& title, const char* objectName, QWidget* content)
{
    auto* dock = new QDockWidget(title, this);
    dock->setObjectName(objectName);
    dock->setWidget(content);
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable
        | QDockWidget::DockWidgetFloatable);
    return dock;
}

// The tree is filled before it goes into its dock; both other panes hold a pointer to
// records_.settings, so they see later changes from Options without being told.
void CMainFrame::createDocks()
{
    foldersView_ = new CFoldersTreeDockView();
    foldersView_->FillTopLevel();
    propertyView_ = new CPropertyDockView(&records_.settings);
    previewView_ = new CImagePreviewDockView(&records_.settings);
    foldersDock_ = createDock("Folders", "FoldersPane", foldersView_);
    propertiesDock_ = createDock("Properties", "PropertiesPane", propertyView_);
    previewDock_ = createDock("Preview", "PreviewPane", previewView_);
}

// Removing and unfloating each dock first brings back even a floated or moved pane; the Preview is
// then split under Properties, and the sizes asked are 200 for Folders, 300 for the right column
// and 360:120 between Properties and Preview, which Qt may adjust to the space there is.
void CMainFrame::OnDefaultLayout()
{
    for (QDockWidget* dock : { foldersDock_, propertiesDock_, previewDock_ }) {
        removeDockWidget(dock);
        dock->setFloating(false);
    }
    addDockWidget(Qt::LeftDockWidgetArea, foldersDock_);
    addDockWidget(Qt::RightDockWidgetArea, propertiesDock_);
    addDockWidget(Qt::RightDockWidgetArea, previewDock_, Qt::Vertical);
    for (QDockWidget* dock : { foldersDock_, propertiesDock_, previewDock_ })
        dock->show();
    resizeDocks({ foldersDock_, propertiesDock_ }, { FoldersWidth, RightPanesWidth }, Qt::Horizontal);
    resizeDocks({ propertiesDock_, previewDock_ }, { PropertiesHeight, PreviewHeight }, Qt::Vertical);
}

void CMainFrame::OnViewStatusBar() { statusBar()->setVisible(!statusBar()->isVisible()); }

void CMainFrame::updateViewChecks()
{
    Action(ID_VIEW_FOLDERS)->setChecked(foldersDock_->isVisible());
    Action(ID_VIEW_PROPERTIES)->setChecked(propertiesDock_->isVisible());
    Action(ID_VIEW_THUMBNAIL)->setChecked(previewDock_->isVisible());
    Action(ID_VIEW_STATUS_BAR)->setChecked(statusBar()->isVisible());
}

// Each batch command reaches OnBatchCommand with its id captured; the tree's current item drives
// folder reading, and the list's current row drives the Properties and Preview panes.
void CMainFrame::connectCommands()
{
    connect(Action(ID_APP_EXIT), &QAction::triggered, this, &QWidget::close);
    const std::pair<int, QDockWidget*> toggles[] = {
        { ID_VIEW_FOLDERS, foldersDock_ },
        { ID_VIEW_PROPERTIES, propertiesDock_ },
        { ID_VIEW_THUMBNAIL, previewDock_ },
    };
    for (const auto& toggle : toggles) {
        QDockWidget* dock = toggle.second;
        // The toggle flips the dock's visibility itself; the action's checked state is not read.
        connect(Action(toggle.first), &QAction::triggered, dock, [dock] { dock->setVisible(!dock->isVisible()); });
    }
    connect(Action(ID_VIEW_DEFAULT), &QAction::triggered, this, &CMainFrame::OnDefaultLayout);
    connect(Action(ID_VIEW_STATUS_BAR), &QAction::triggered, this, &CMainFrame::OnViewStatusBar);
    connect(Action(ID_VIEW_SELECTED_TAGS_ONLY), &QAction::triggered, this, &CMainFrame::OnToggleSelectedTagsOnly);
    // ShowHelpTopic opens the whole help file whatever topic number it is given.
    connect(Action(ID_HELP_CONTENTS), &QAction::triggered, this, [this] { ShowHelpTopic(1); });
    connect(Action(ID_HELP_GETTING_STARTED), &QAction::triggered, this, [this] { ShowHelpTopic(2); });
    connect(Action(ID_HELP_SUPPORT), &QAction::triggered, this, [this] { ShowHelpTopic(9); });
    connect(Action(ID_APP_ABOUT), &QAction::triggered, this, &CMainFrame::showAbout);
    for (const BatchCommand& command : BatchCommands)
        connect(Action(command.id), &QAction::triggered, this, [this, id = command.id] { OnBatchCommand(id); });

    connect(foldersView_->Tree(), &QTreeWidget::currentItemChanged, this, &CMainFrame::onFolderChosen);
    // An invalid current index, as when the list is cleared, passes -1, which SelectFile takes as
    // no file: both panes are emptied.
    connect(fileListView_->GetListCtrl()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current) { SelectFile(current.isValid() ? current.row() : -1); });
    connect(propertyView_->GetDialog(), &CPropertyListDialog::tabSelected, this, &CMainFrame::showPropertyGroup);
    connect(Action(ID_EDIT_METADATA), &QAction::triggered, this, &CMainFrame::OnEditMetadata);
    // The Edit button and the menu command run the same handler.
    connect(propertyView_->GetDialog()->GetEditButton(), &QPushButton::clicked, this, &CMainFrame::OnEditMetadata);
    connect(propertyView_->GetDialog()->GetPropertyList(), &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem* row) { OnPropertyDoubleClick(row); });
}

// treeChoiceReads_ is false while openStartFolder walks the tree, so the items made current on the
// way read nothing; the start folder is read once afterwards.
void CMainFrame::onFolderChosen()
{
    if (!treeChoiceReads_)
        return;
    const FolderTreeItem* record = CFoldersTreeDockView::RecordOf(foldersView_->Tree()->currentItem());
    if (record)
        ReadFolder(*record);
}

// A read lasts from the worker's start until the last file found is in the list: the worker may be
// done while rows still wait in pendingFiles_, or its end message may not have come yet.
bool CMainFrame::IsReadingFolder() const
{
    return folderReader_.IsRunning() || !folderReadEnded_ || pendingNext_ < pendingFiles_.size();
}

// Empties the Properties and Preview panes along with the image they show.
void CMainFrame::releaseCurrentImage()
{
    currentImage_ = {};
    propertyView_->GetDialog()->Reset();
    previewView_->SetBitmap({});
}

// Returns false, leaving the list as it is, when either stop is refused; else the list is cleared,
// the folder's path becomes the one saved with the settings, and the worker read starts. A record
// without a folder saves an empty path.
bool CMainFrame::ReadFolder(const FolderTreeItem& folder)
{
    // A read still under way ends before its rows are deleted, and so does
    // a run: it walks the rows by their index.
    if (!folderReader_.StopAndPump() || !batchRun_->Stop())
        return false;
    // Rows gathered by the previous read are thrown away and its end is taken as reached, so none
    // of them reach the new list.
    dropPendingRows();
    releaseCurrentImage();
    // runOptionsDialog sets this only after its ReadFolder returns, so its own place survives; any
    // other read drops it.
    listBeforeReread_ = {};
    fileListView_->Clear();
    records_.currentFolder = folder.folder ? folder.folder->PathOf(folder.relative) : std::string();
    // The worker reports through the dispatcher, and its messages come back in handleMessage.
    return folderReader_.Start(dispatcher_.get(), folder);
}

// The batch run sees each message first and claims its own by setting handled; what remains are
// the folder reader's three messages, and any other id is answered with 0.
std::int64_t CMainFrame::handleMessage(const DesktopMessage& message)
{
    bool handled = false;
    const std::int64_t answer = batchRun_->HandleMessage(message, handled);
    if (handled)
        return answer;
    switch (message.id) {
    case WM_FOLDER_READ_BEGIN:
        onFolderReadBegin();
        return 0;
    // With FirstRowsMs at 20, the first file into an empty list starts a 20 ms timer and files
    // arriving before it fires join that batch; once rows exist, a stopped timer is started for
    // 100 ms.
    case WM_FOLDER_READ_FILE:
        // A message without its folder or item adds no row but still sets the status text.
        if (message.folder && message.item) {
            pendingFiles_.push_back(message.folder->PathOf(*message.item));
            // The first rows show at once; later ones gather for a while,
            // then go into the list together.
            if (!rowTimer_->isActive())
                rowTimer_->start(fileListView_->GetModel()->rowCount() == 0 ? FirstRowsMs : RowBatchMs);
        }
        statusLabel_->setText("Reading EXIF and IPTC info");
        return 0;
    case WM_FOLDER_READ_END:
        onFolderReadEnd();
        return 0;
    default:
        return 0;
    }
}

// Works between BeginUpdate and EndUpdate so the tabs and rows appear at once. A row outside the
// list, -1 included, leaves the panes empty. The custom view adds one tab; otherwise there is a
// tab per group, and the group last chosen is selected again when this file has it, else the first
// tab.
void CMainFrame::SelectFile(int row)
{
    CPropertyListDialog& dialog = *propertyView_->GetDialog();
    // Enables again the pane that readChosenFolderAgain disables.
    propertyView_->setEnabled(true);
    dialog.BeginUpdate();
    releaseCurrentImage();
    if (row >= 0 && row < fileListView_->GetModel()->rowCount())
        currentImage_ = OpenImage(fileListView_->GetItemRecord(row).path);
    if (currentImage_) {
        const CImiAutoRef<CImiMetadata> metadata = currentImage_->GetMetadata();
        if (records_.settings.CustomView) {
            // showPropertyGroup fills group 0 from the list's columns.
            dialog.AddTab("Custom", 0, true);
        } else if (metadata) {
            const std::vector<int> groups = AddGroupTabs(dialog, *metadata);
            const auto last = std::find(groups.begin(), groups.end(), records_.settings.LastCategory);
            // While the flag is off, the tab chosen here does not overwrite LastCategory: a file
            // lacking the last group shows its first tab without making that one the group
            // remembered.
            tabSelectionRecords_ = false;
            dialog.SelectTab(last == groups.end() ? 0 : int(last - groups.begin()));
            tabSelectionRecords_ = true;
        }
        showPreviewOf(*currentImage_);
        // The current image keeps its block and thumbnail, not the file.
        currentImage_->Close();
    }
    dialog.EndUpdate();
}

// The tab's data is its group: 0 fills the rows from the list's columns, any other the group's
// rows with the saved collapsed states. categoryStatesRecords_ is off while rows are built, so
// expansions made in filling are not written to categoryStates as the user's.
void CMainFrame::showPropertyGroup(int tab)
{
    CPropertyListDialog& dialog = *propertyView_->GetDialog();
    const int group = dialog.GetTabStrip()->tabData(tab).toInt();
    const CImiAutoRef<CImiMetadata> metadata = currentImage_ ? currentImage_->GetMetadata() : nullptr;
    // Without a current image the tab is not recorded as the last category.
    if (metadata && tabSelectionRecords_)
        records_.settings.LastCategory = group;
    categoryStatesRecords_ = false;
    dialog.BeginUpdate();
    dialog.GetPropertyList()->clear();
    if (metadata && group == 0)
        FillCustomRows(dialog, *metadata, records_.columns);
    else if (metadata)
        FillGroupRows(dialog, *metadata, group, records_.settings.ShowSystemTags != 0, records_.categoryStates);
    dialog.EndUpdate();
    categoryStatesRecords_ = true;
}

bool CMainFrame::OnBatchCommand(int id)
{
    const BatchCommand* command = findBatchCommand(&BatchCommand::id, id);
    if (!command)
        return false;
    const BatchOperation operation = command->operation;
    // With SingleFileTransfer set, an import or export goes through runSingleFileTransfer; clears
    // and copies always run as a batch over the selected rows.
    const bool singleFile = records_.settings.SingleFileTransfer != 0
        && (IsImportOperation(operation) || IsExportOperation(operation));
    // A single-file import applies to every listed row its file names.
    if (!(singleFile && IsImportOperation(operation)) && refuseWithoutSelection())
        return false;
    if (command->confirmation && !askYesNo(command->confirmation))
        return false;
    if (IsImportOperation(operation)) {
        // The chosen path is kept in importPath_, from which startBatch and runSingleFileTransfer
        // both take it.
        const QString chosen = ChooseFile(this, {command->filter, command->suffix, {}, {}}, FileDialogKind::Import,
                                          imagesFolder(), false);
        if (chosen.isEmpty())
            return false;
        importPath_ = chosen.toStdString();
    }
    return singleFile ? runSingleFileTransfer(operation) : startBatch(operation);
}

void CMainFrame::showAbout()
{
    CAboutDlg about(this);
    about.exec();
}

// The help file sits next to the executable with its extension replaced: a program at /a/b/prog
// gives /a/b/prog.chm.
std::string CMainFrame::HelpFilePath()
{
    std::filesystem::path path = programPath();
    if (path.empty())
        return {};
    return path.replace_extension(".chm").string();
}

void CMainFrame::ShowHelpTopic(unsigned topic)
{
    // The desktop's handler opens the whole file: a topic ("/2.htm") cannot
    // be named to it.
    (void)topic;
    const std::string path = HelpFilePath();
    std::error_code error;
    // No path, no regular file there, or a desktop that will not open it all end in the same error
    // box.
    if (path.empty() || !std::filesystem::is_regular_file(path, error) || !openWithDesktop(path))
        showError("Tagsmith.chm not found");
}

// The setup runs at the first show only: the saved geometry and dock state are restored then, not
// in the constructor, and the rest waits for the event loop in onAfterCreate.
void CMainFrame::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!created_) {
        created_ = true;
        restoreLayout();
        // Deferred to the event loop, so the show finishes before the start folder is opened.
        QTimer::singleShot(0, this, &CMainFrame::onAfterCreate);
    }
}

void CMainFrame::onAfterCreate()
{
    setWindowTitle("Tagsmith");
    // The start-up folder first: focusing an empty tree would make its first
    // item current, and that would be read instead.
    openStartFolder();
    if (QWidget* tree = foldersDock_->widget())
        tree->setFocus(Qt::OtherFocusReason);
}

void CMainFrame::openStartFolder()
{
    // The folder of the last session; one that cannot be parsed leaves the
    // tree unexpanded and the list empty.
    const std::string& path = records_.currentFolder;
    FolderTreeItem record;
    record.folder = CImiShellFolder::Desktop();
    if (path.empty() || ParsePathToItemIDList(path, record.relative) != S_IMI_OK)
        return;
    // The list is parsed from the desktop, so the relative and absolute lists are the same.
    record.absolute = record.relative;
    // The tree only shows where the folder is; the read below is the one.
    // Its signals stay on: an expansion reads the children it walks into.
    treeChoiceReads_ = false;
    foldersView_->ExpandToPath(record.absolute);
    treeChoiceReads_ = true;
    ReadFolder(record);
}

// A missing key or value leaves the default layout from the constructor; geometry is restored
// before the dock state, in the order saveLayout writes them.
void CMainFrame::restoreLayout()
{
    const auto key = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, TagsmithKeyPath);
    if (!key)
        return;
    if (const auto geometry = key->QueryBinary(LayoutGeometryValue))
        restoreGeometry(QByteArray(reinterpret_cast<const char*>(geometry->data()), qsizetype(geometry->size())));
    if (const auto state = key->QueryBinary(LayoutStateValue))
        restoreState(QByteArray(reinterpret_cast<const char*>(state->data()), qsizetype(state->size())));
}

// Create rather than Open, so the first save makes the key; when it cannot be made nothing is
// saved and nothing is said.
void CMainFrame::saveLayout() const
{
    auto key = CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, TagsmithKeyPath);
    if (!key)
        return;
    // Views the array's bytes without copying; each temporary array lives until the end of the
    // SetBinary call that reads it.
    const auto bytesOf = [](const QByteArray& data) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.constData()),
            std::size_t(data.size()));
    };
    key->SetBinary(LayoutGeometryValue, bytesOf(saveGeometry()));
    key->SetBinary(LayoutStateValue, bytesOf(saveState()));
}

// The close is accepted whatever Stop returns; settings and layout are written after the run has
// ended.
void CMainFrame::closeEvent(QCloseEvent* event)
{
    // A run in progress finishes its current row and reports its end first.
    batchRun_->Stop();
    SaveSettings(records_, eflList_, *CTagsRegistryServer::GetInstance());
    saveLayout();
    event->accept();
}

// Tab cycles among three panes, the folder tree, the file list and Properties, rather than through
// every widget. From pane i, Tab tries (i+1)%3 then (i+2)%3, Shift+Tab the other way, skipping
// hidden ones: from the list (1), Shift+Tab tries the tree (0), then Properties (2). With both
// others hidden focus stays, and the key is still taken.
bool CMainFrame::focusNextPrevChild(bool next)
{
    QWidget* panes[] = { foldersDock_->widget(), centralWidget(), propertiesDock_->widget() };
    QWidget* focus = QApplication::focusWidget();
    for (int i = 0; i < 3; ++i) {
        // A pane holds the focus when it is the focus widget or an ancestor of it.
        if (!focus || !(panes[i] == focus || panes[i]->isAncestorOf(focus)))
            continue;
        for (int step = 1; step < 3; ++step) {
            QWidget* target = panes[(i + (next ? step : 3 - step)) % 3];
            if (!target->isVisible())
                continue;
            // Backwards the Properties pane is entered at its last stop.
            if (!next && target == panes[2])
                propertyView_->FocusLastStop();
            else
                target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        return true;
    }
    // Elsewhere (the Preview, a dock's title): Tab goes to the folder tree,
    // Shift+Tab to the file list.
    QWidget* target = next ? panes[0] : panes[1];
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// --- Selection, options and shell actions -------------------------------------

namespace {

// Any error, such as a missing file or a denied permission, counts as not a folder.
bool isFolderPath(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

} // namespace

// Sets the remaining callbacks, the row timer and the event filters; it reads the panes and the
// actions, so it runs after createDocks and createMenus.
void CMainFrame::connectSelection()
{
    // A file's menu gets the Edit EXIF/IPTC commands, a folder's none; the menu is handed a
    // callback that opens a folder in the tree and one that reloads this file's row.
    showShellContextMenu = [this](QWidget* owner, const std::string& path, bool isFolder, const QPoint& globalPos) {
        return ShowShellContextMenu(owner, path, isFolder, isFolder ? QList<QAction*>() : selectionCommands(),
            globalPos, [this](const std::string& folder) { openFolderInPane(folder); },
            [this, path] { refreshFile(path); });
    };
    // Modal; true only when the dialog is accepted.
    runDialog = [](QDialog& dialog) { return dialog.exec() == QDialog::Accepted; };

    // The list opens files through OpenImage, so its rows see eflList_ applied as the Properties
    // pane does.
    fileListView_->SetImageOpener([this](const std::string& path) { return OpenImage(path); });
    // Single-shot: handleMessage starts it when files arrive, and addPendingRows starts it again
    // with 0 while rows remain.
    rowTimer_ = new QTimer(this);
    rowTimer_->setSingleShot(true);
    connect(rowTimer_, &QTimer::timeout, this, &CMainFrame::addPendingRows);

    QTreeView* list = fileListView_->GetListCtrl();
    QTreeWidget* tree = foldersView_->Tree();
    // A menu asked for by mouse reaches the viewport, by keyboard the view.
    for (QWidget* source : { static_cast<QWidget*>(list), list->viewport(), static_cast<QWidget*>(tree),
             tree->viewport() })
        source->installEventFilter(this);
    connect(list, &QAbstractItemView::doubleClicked, this,
        [this](const QModelIndex& index) { OnListDoubleClick(index.row()); });
    connect(previewView_, &CImagePreviewDockView::openSelectedRequested, this, &CMainFrame::OnOpenSelected);
    connect(tree, &QTreeWidget::itemCollapsed, this, &CMainFrame::onTreeItemCollapsed);

    CPropertyListDialog* dialog = propertyView_->GetDialog();
    QTreeWidget* properties = dialog->GetPropertyList();
    // The Properties pane steps Tab through its own controls first.
    for (QWidget* stop : { static_cast<QWidget*>(dialog->GetTabStrip()), static_cast<QWidget*>(properties),
             static_cast<QWidget*>(dialog->GetEditButton()) })
        stop->installEventFilter(this);
    connect(properties, &QTreeWidget::currentItemChanged, this, &CMainFrame::onPropertySelChange);
    // Both directions feed one handler, which reads the row's state after the change.
    connect(properties, &QTreeWidget::itemCollapsed, this, &CMainFrame::onCategoryExpandChanged);
    connect(properties, &QTreeWidget::itemExpanded, this, &CMainFrame::onCategoryExpandChanged);
    connect(dialog->GetSelectedTagsToggle(), &QToolButton::clicked, this, &CMainFrame::OnToggleSelectedTagsOnly);

    connect(Action(ID_OPTIONS), &QAction::triggered, this, &CMainFrame::OnOptions);
    connect(Action(ID_CREATE_TEMPLATE), &QAction::triggered, this, &CMainFrame::OnCreateTemplate);
}

// Null when the file cannot be opened; eflList_ is applied to each image before any caller reads
// it.
CImiAutoRef<CImiImage> CMainFrame::OpenImage(const std::string& path)
{
    CImiAutoRef<CImiImage> image = OpenImageForList(path);
    if (image)
        ApplyEflListToImage(eflList_, *image);
    return image;
}

// The flag keeps Qt's stack of override cursors at one entry from here: repeated calls push once,
// and restoreCursor pops only what was pushed.
void CMainFrame::setWaitCursor()
{
    if (waitCursor_)
        return;
    waitCursor_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CMainFrame::restoreCursor()
{
    if (!waitCursor_)
        return;
    waitCursor_ = false;
    QApplication::restoreOverrideCursor();
}

// Clears folderReadEnded_ so that addPendingRows does not end the read before the worker's end
// message.
void CMainFrame::onFolderReadBegin()
{
    folderReadEnded_ = false;
    setWaitCursor();
    statusLabel_->setText("Start reading EXIF and IPTC info");
}

// If rows are still queued when the end message comes it returns, and addPendingRows calls it
// again once the queue is empty; only then are the cursor and status put back.
void CMainFrame::onFolderReadEnd()
{
    folderReadEnded_ = true;
    // The read ends for the user when its last row is in the list.
    if (pendingNext_ < pendingFiles_.size())
        return;
    restoreCursor();
    statusLabel_->setText("Ready");
    // The place runOptionsDialog remembered is put back only now, when every row it may name is in
    // the list.
    if (listBeforeReread_.set)
        restoreListPlace();
}

// With 1000 files queued and each AddFile taking 1 ms, a slice adds about 40 rows, then the timer
// restarts at 0, so input and paints are handled between slices.
void CMainFrame::addPendingRows()
{
    // Each file is opened to read its columns. A slice of work at a time
    // keeps the window answering while a large folder fills the list.
    constexpr qint64 SliceMs = 40;
    QElapsedTimer slice;
    slice.start();
    while (pendingNext_ < pendingFiles_.size() && slice.elapsed() < SliceMs)
        fileListView_->AddFile(pendingFiles_[pendingNext_++]);
    if (pendingNext_ < pendingFiles_.size()) {
        rowTimer_->start(0);
        return;
    }
    // Once drained, the queue is emptied and its index reset, so the next read starts a fresh
    // vector.
    pendingFiles_.clear();
    pendingNext_ = 0;
    if (folderReadEnded_)
        onFolderReadEnd();
}

// Marks the read as ended so neither IsReadingFolder nor onFolderReadEnd sees a leftover; the next
// begin message sets it back.
void CMainFrame::dropPendingRows()
{
    rowTimer_->stop();
    pendingFiles_.clear();
    pendingNext_ = 0;
    folderReadEnded_ = true;
    restoreCursor();
}

// The embedded thumbnail comes first; only when there is none and ShowNonExifThumbnail is set is
// one made from the picture. Otherwise the pane stays empty, as releaseCurrentImage left it.
void CMainFrame::showPreviewOf(CImiImage& image)
{
    if (const CImiAutoRef<CImiThumbnail> thumbnail = image.GetThumbnail()) {
        previewView_->SetBitmap(thumbnail->ToQImage());
        return;
    }
    if (!records_.settings.ShowNonExifThumbnail)
        return;
    if (const CImiAutoRef<CImiThumbnail> made = MakePictureThumbnail(image))
        previewView_->SetBitmap(made->ToQImage());
}

// A tag row with an image shows the tag's registered name and description; a category row, a row
// with id 0 or no image shows the row's own text and no description.
void CMainFrame::onPropertySelChange()
{
    CPropertyListDialog& dialog = *propertyView_->GetDialog();
    const QTreeWidgetItem* row = dialog.GetPropertyList()->currentItem();
    if (!row)
        return;
    const TagId id = IsCategoryRow(*row) ? 0 : PropertyRowData(*row);
    if (id != 0 && currentImage_) {
        dialog.SetNameText(QString::fromStdString(CImiServer::GetTagName(id)));
        dialog.SetDescriptionText(QString::fromStdString(CImiServer::GetTagDescription(id)));
    } else {
        dialog.SetNameText(row->text(0));
        dialog.SetDescriptionText(QString());
    }
}

// Records a category's collapsed state by its key: collapsing key 7 the first time appends {7, 1},
// and expanding it later sets that entry to 0. Changes made while showPropertyGroup fills the list
// are not recorded.
void CMainFrame::onCategoryExpandChanged(QTreeWidgetItem* row)
{
    if (!categoryStatesRecords_ || !row || !IsCategoryRow(*row))
        return;
    const std::uint32_t key = PropertyRowData(*row);
    const std::int32_t collapsed = row->isExpanded() ? 0 : 1;
    std::vector<CategoryState>& states = records_.categoryStates;
    const auto found = std::find_if(
        states.begin(), states.end(), [key](const CategoryState& state) { return state.key == key; });
    if (found == states.end())
        states.push_back({ key, collapsed });
    else
        found->collapsed = collapsed;
}

// Flips CustomView and rebuilds the pane for the focused row, or else the first selected one; with
// neither, the pane keeps what it shows.
void CMainFrame::OnToggleSelectedTagsOnly()
{
    records_.settings.CustomView = records_.settings.CustomView ? 0 : 1;
    showCustomViewChecks();
    // The focused row is the file every view shows, and the one Edit loads.
    const std::vector<int> selected = fileListView_->GetListCtrl()->GetSelectedRows();
    const int focused = fileListView_->GetSelectedRecord();
    // Taken before SelectFile rebuilds the rows, which deletes the current one.
    const PropertyRowPlace place = rememberPropertyRow();
    if (focused >= 0)
        SelectFile(focused);
    else if (!selected.empty())
        SelectFile(selected.front());
    // A user in the list goes on from a row: the same tag when the other
    // view shows it, else the first row.
    QTreeWidget* rows = propertyView_->GetDialog()->GetPropertyList();
    if (!rows->hasFocus())
        return;
    restorePropertyRow(place);
    if (!rows->currentItem() && rows->topLevelItemCount() > 0)
        rows->setCurrentItem(rows->topLevelItem(0));
}

// Keeps the pane's toggle button and the menu action in step with CustomView.
void CMainFrame::showCustomViewChecks()
{
    const bool custom = records_.settings.CustomView != 0;
    propertyView_->GetDialog()->GetSelectedTagsToggle()->setChecked(custom);
    Action(ID_VIEW_SELECTED_TAGS_ONLY)->setChecked(custom);
}

void CMainFrame::onTreeItemCollapsed(QTreeWidgetItem* item)
{
    // Collapsing the chosen folder reads it again.
    if (item != foldersView_->Tree()->currentItem())
        return;
    if (const FolderTreeItem* record = CFoldersTreeDockView::RecordOf(item))
        ReadFolder(*record);
}

bool CMainFrame::OnOptions() { return runOptionsDialog(0); }

bool CMainFrame::OnCreateTemplate() { return runOptionsDialog(3); }

// Returns false on Cancel or when the batch run will not stop, and nothing changes then. On OK the
// image is released, the columns rebuilt from columnTagIds_ and the chosen folder read again; the
// selection, current row and focus are remembered first and put back when the read ends.
bool CMainFrame::runOptionsDialog(int page)
{
    // The dialog works on the columns as they are now, whichever page it
    // opens on: its OK applies the columns page too.
    columnTagIds_.clear();
    for (const ColumnInfo& column : records_.columns)
        columnTagIds_.push_back(column.tagId);
    // The dialog is parented to the active window, so it comes up over whatever is in front.
    QWidget* owner = QApplication::activeWindow() ? QApplication::activeWindow() : this;
    // The focus widget may be deleted while the dialog runs; a QPointer then reads as null.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    CEditDialogHost host = CEditDialogHost::Desktop(this);
    host.imagesFolder = imagesFolder();
    COptionsPropertyDlg dialog(&columnTagIds_, &eflList_, &records_.settings, &records_.exportTemplate, page, host,
        owner);
    if (!runDialog(dialog))
        return false;
    // New columns delete every row, and a run walks the rows by their index.
    if (!batchRun_->Stop())
        return false;
    // Remembered before applyColumnIds and ReadFolder empty the list.
    ListPlace place = rememberListPlace(focus.data());
    releaseCurrentImage();
    showCustomViewChecks();
    applyColumnIds();
    readChosenFolderAgain();
    // The user goes on with the files and the control they had: the new
    // columns are no reason to lose a selection.
    listBeforeReread_ = std::move(place);
    return true;
}

// Rows are remembered by path, since indexes change when the folder is read again; a focus widget
// outside this window is not kept.
CMainFrame::ListPlace CMainFrame::rememberListPlace(QWidget* focus) const
{
    ListPlace place;
    place.set = true;
    for (const int row : fileListView_->GetListCtrl()->GetSelectedRows())
        place.selected.push_back(fileListView_->GetItemRecord(row).path);
    if (const int current = fileListView_->GetSelectedRecord(); current >= 0)
        place.current = fileListView_->GetItemRecord(current).path;
    place.focus = focus && isAncestorOf(focus) ? focus : nullptr;
    return place;
}

// The place is taken out first, so a second call restores nothing. Files no longer listed are
// skipped; the current row is set without touching the selection, which is then replaced in one
// step.
void CMainFrame::restoreListPlace()
{
    const ListPlace place = std::move(listBeforeReread_);
    listBeforeReread_ = {};
    CFileListModel* model = fileListView_->GetModel();
    QItemSelectionModel* selection = fileListView_->GetListCtrl()->selectionModel();
    // A set makes each row's test a lookup rather than a scan of the selection.
    const std::set<std::string> selected(place.selected.begin(), place.selected.end());
    QItemSelection rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        const std::string& path = model->GetItemRecord(row).path;
        if (path == place.current)
            selection->setCurrentIndex(model->index(row, 0), QItemSelectionModel::NoUpdate);
        if (selected.count(path))
            rows.select(model->index(row, 0), model->index(row, 0));
    }
    selection->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The remembered widget may have been hidden or disabled in the meantime.
    if (place.focus && place.focus->isVisible() && place.focus->isEnabled())
        place.focus->setFocus(Qt::OtherFocusReason);
}

void CMainFrame::applyColumnIds()
{
    // A tag that was a column keeps its width; a new one gets its default.
    std::vector<ColumnInfo> columns;
    // The order follows columnTagIds_: columns [A at 80, B at 120] with ids [B, C] become [B at
    // 120, C at its default width].
    for (const TagId id : columnTagIds_) {
        const auto old = std::find_if(records_.columns.begin(), records_.columns.end(),
            [id](const ColumnInfo& column) { return column.tagId == id; });
        columns.push_back(
            old == records_.columns.end() ? NewColumn(id, *CTagsRegistryServer::GetInstance()) : *old);
    }
    records_.columns = std::move(columns);
    fileListView_->InitColumns();
}

// With no current tree item nothing is read; otherwise the Properties pane stays disabled until
// SelectFile enables it for a row.
void CMainFrame::readChosenFolderAgain()
{
    const FolderTreeItem* record = CFoldersTreeDockView::RecordOf(foldersView_->Tree()->currentItem());
    if (!record)
        return;
    propertyView_->setEnabled(false);
    ReadFolder(*record);
}

// The path is parsed from the desktop, so its list serves as the absolute one ExpandToPath takes.
void CMainFrame::openFolderInPane(const std::string& path)
{
    FolderTreeItem record;
    record.folder = CImiShellFolder::Desktop();
    if (path.empty() || ParsePathToItemIDList(path, record.relative) != S_IMI_OK)
        return;
    // Compared after the expansion: a move to another item reads it through the currentItemChanged
    // signal, which an unchanged item does not emit.
    QTreeWidgetItem* before = foldersView_->Tree()->currentItem();
    foldersView_->ExpandToPath(record.relative);
    // The folder that was already chosen is read again.
    if (foldersView_->Tree()->currentItem() == before)
        onFolderChosen();
}

// Finds the menu holding the Edit command among the action's associated objects; an empty list
// when it is in none.
QList<QAction*> CMainFrame::selectionCommands() const
{
    // The commands of the "Edit EXIF/IPTC" menu, separators included.
    const QList<QObject*> owners = Action(ID_EDIT_METADATA)->associatedObjects();
    for (QObject* owner : owners)
        if (auto* menu = qobject_cast<QMenu*>(owner))
            return menu->actions();
    return {};
}

// Tab handling in the Properties pane comes first, then Enter on a tag row, then context menus.
// Every context-menu event on a watched widget is taken, even when OnContextMenu shows nothing, so
// the widget's own menu never opens.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && propertyView_->PreTranslateTab(*static_cast<QKeyEvent*>(event)))
        return true;
    if (event->type() == QEvent::KeyPress && watched == propertyView_->GetDialog()->GetPropertyList()
        && openTagEditorByKey(*static_cast<QKeyEvent*>(event)))
        return true;
    if (event->type() == QEvent::ContextMenu && watched->isWidgetType()) {
        const auto* request = static_cast<QContextMenuEvent*>(event);
        OnContextMenu(static_cast<QWidget*>(watched), request->globalPos(),
            request->reason() == QContextMenuEvent::Keyboard);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool CMainFrame::OnContextMenu(QWidget* source, const QPoint& globalPos, bool byKeyboard)
{
    QTreeView* list = fileListView_->GetListCtrl();
    if (source == list || source == list->viewport())
        return fileListContextMenu(globalPos, byKeyboard);
    QTreeWidget* tree = foldersView_->Tree();
    if (source == tree || source == tree->viewport())
        return folderTreeContextMenu(globalPos, byKeyboard);
    return false;
}

// By keyboard the menu is the first selected row's, opened at its top-left corner, and there is
// none without a selection; by mouse it is the row under the pointer, selected or not. True only
// when showShellContextMenu returns non-zero.
bool CMainFrame::fileListContextMenu(const QPoint& globalPos, bool byKeyboard)
{
    CFileListViewCtrl* list = fileListView_->GetListCtrl();
    QModelIndex index;
    QPoint point = globalPos;
    if (byKeyboard) {
        // The first selected row; the menu opens at its top-left corner.
        const std::vector<int> selected = list->GetSelectedRows();
        if (selected.empty())
            return false;
        index = fileListView_->GetModel()->index(selected.front(), 0);
        point = list->viewport()->mapToGlobal(list->visualRect(index).topLeft());
    } else {
        // Empty space below the rows or beside the columns has no menu.
        index = list->indexAt(list->viewport()->mapFromGlobal(globalPos));
    }
    if (!index.isValid())
        return false;
    const std::string& path = fileListView_->GetItemRecord(index.row()).path;
    return showShellContextMenu(list, path, isFolderPath(path), point) != 0;
}

// By keyboard with no current item there is no item and no menu. An item without a folder, or
// whose path comes back empty, gets no menu; tree items are always offered as folders.
bool CMainFrame::folderTreeContextMenu(const QPoint& globalPos, bool byKeyboard)
{
    QTreeWidget* tree = foldersView_->Tree();
    QTreeWidgetItem* item = nullptr;
    QPoint point = globalPos;
    if (byKeyboard) {
        item = tree->currentItem();
        if (item)
            point = tree->viewport()->mapToGlobal(tree->visualItemRect(item).topLeft());
    } else {
        item = tree->itemAt(tree->viewport()->mapFromGlobal(globalPos));
    }
    const FolderTreeItem* record = CFoldersTreeDockView::RecordOf(item);
    if (!record || !record->folder)
        return false;
    const std::string path = record->folder->PathOf(record->relative);
    return !path.empty() && showShellContextMenu(tree, path, true, point) != 0;
}

// Only the first row with this path is refreshed; a file that cannot be opened passes a null
// block. When that row is the focused one, the panes are rebuilt too.
void CMainFrame::refreshFile(const std::string& path)
{
    // The extension's commands rewrite the file behind the window's back.
    CFileListModel* model = fileListView_->GetModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->GetItemRecord(row).path != path)
            continue;
        const CImiAutoRef<CImiImage> image = OpenImage(path);
        const CImiAutoRef<CImiMetadata> block = image ? image->GetMetadata() : nullptr;
        model->SetRowValues(row, block.Get());
        if (fileListView_->GetSelectedRecord() == row)
            SelectFile(row);
        return;
    }
}

// A row index outside the current list is ignored.
void CMainFrame::OnListDoubleClick(int row)
{
    if (row < 0 || row >= fileListView_->GetModel()->rowCount())
        return;
    const std::string& path = fileListView_->GetItemRecord(row).path;
    // A folder row is not handed to the desktop; the result is not used.
    if (!isFolderPath(path))
        openWithDesktop(path);
}

// The Preview's double click opens the first selected row, as a double click on that row would.
void CMainFrame::OnOpenSelected()
{
    const std::vector<int> selected = fileListView_->GetListCtrl()->GetSelectedRows();
    if (!selected.empty())
        OnListDoubleClick(selected.front());
}

// --- Batch runs and editing -------------------------------------------------

bool CMainFrame::refuseWithoutSelection()
{
    // True when it refused, after telling the user.
    if (!fileListView_->GetListCtrl()->GetSelectedRows().empty())
        return false;
    showMessage("No files are selected.");
    return true;
}

// Refused with a message when no row is selected; keepSelection is true only for the one-tag edit
// from OnPropertyDoubleClick.
bool CMainFrame::startBatch(BatchOperation operation, bool keepSelection)
{
    if (refuseWithoutSelection())
        return false;
    BatchJob job;
    job.operation = operation;
    job.settings = records_.settings;
    job.exportTemplate = records_.exportTemplate;
    job.importPath = importPath_;
    job.editBuffer = editBuffer_;
    job.keepSelection = keepSelection;
    return batchRun_->Start(std::move(job));
}

// An import uses the importPath_ that OnBatchCommand chose; an export asks for its file here. The
// job comes from the operation: OpExportExcel gives ExportExcel, and any import other than XML or
// Excel gives ImportCsv.
bool CMainFrame::runSingleFileTransfer(BatchOperation operation)
{
    SingleFileJob job = SingleFileJob::ImportCsv;
    std::string path = importPath_;
    if (IsExportOperation(operation)) {
        const ExportTemplate& exportTemplate = records_.exportTemplate;
        // With the Excel column layout and a template in use, 257 tags or more are refused before
        // any file is chosen.
        if (operation == OpExportExcel && records_.settings.ExcelColumnsLayout && exportTemplate.useTemplate
            && exportTemplate.tagIds.size() > MaxSheetColumns) {
            showMessage("Allowable number of tags should not exceed 256.");
            return false;
        }
        // The export's row gives the dialog its filter, suffix and default name.
        const BatchCommand& command = *findBatchCommand(&BatchCommand::operation, operation);
        const QString chosen = ChooseFile(this, {command.filter, command.suffix, command.exportName, {}},
                                          FileDialogKind::Export, imagesFolder(), true);
        if (chosen.isEmpty())
            return false;
        exportPath_ = chosen.toStdString();
        path = exportPath_;
        job = operation == OpExportXml ? SingleFileJob::ExportXml
            : operation == OpExportExcel ? SingleFileJob::ExportExcel
                                         : SingleFileJob::ExportCsv;
    } else {
        job = operation == OpImportXml ? SingleFileJob::ImportXml
            : operation == OpImportExcel ? SingleFileJob::ImportExcel
                                         : SingleFileJob::ImportCsv;
    }
    // On the worker, as a run of rows: the window stays live, and Close or
    // Esc in the progress dialog stops it after the record in progress.
    batchRun_->StartSingleFileTransfer(job, path, records_.settings, records_.exportTemplate);
    return true;
}

void CMainFrame::loadEditBuffer()
{
    // A new block each time: a run still under way keeps the one it was
    // started with.
    editBuffer_ = CImiAutoRef<CImiMetadata>::Make();
    // With no current image the new block stays empty.
    if (const CImiAutoRef<CImiMetadata> block = currentImage_ ? currentImage_->GetMetadata() : nullptr)
        editBuffer_->CopyFrom(*block);
}

// Nothing happens without a current image; the dialog edits editBuffer_ in place, and only a block
// with modified items starts a write over the selected rows.
void CMainFrame::OnEditMetadata()
{
    if (!currentImage_)
        return;
    loadEditBuffer();
    CEditMetadataPropertyDlg dialog(editBuffer_.Get(), CEditDialogHost::Desktop(this), this);
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    // OK without a change has nothing to write: the files stay as they are
    // (no rewrite, no copy in the Trash, no thumbnail added).
    if (editBuffer_->HasModifiedItems())
        startBatch(OpWriteMetadata);
}

// Only a tag row whose tag has a one-tag editor opens one; the editor gets the current block and a
// fresh editBuffer_, and its true starts the write.
void CMainFrame::OnPropertyDoubleClick(QTreeWidgetItem* row)
{
    if (!row || IsCategoryRow(*row) || !currentImage_)
        return;
    const TagId id = PropertyRowData(*row);
    if (id == 0 || ChooseOneTagEditor(id) == OneTagEditorKind::None)
        return;
    const CImiAutoRef<CImiMetadata> block = currentImage_->GetMetadata();
    editBuffer_ = CImiAutoRef<CImiMetadata>::Make();
    // The selection stays: another tag is often edited over the same files.
    if (EditOneTag(id, block.Get(), *editBuffer_, this))
        startBatch(OpWriteMetadata, true);
}

bool CMainFrame::openTagEditorByKey(const QKeyEvent& event)
{
    // Enter on a tag row does what a double click does, so that the one-tag
    // editors are there for the keyboard too; a category row keeps the key.
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter)
        return false;
    QTreeWidgetItem* row = propertyView_->GetDialog()->GetPropertyList()->currentItem();
    if (!row || IsCategoryRow(*row))
        return false;
    OnPropertyDoubleClick(row);
    return true;
}

// The property row is remembered before the image is released, since releasing empties the list it
// reads.
void CMainFrame::BatchRunBegins()
{
    propertyRowBeforeRun_ = rememberPropertyRow();
    releaseCurrentImage();
}

// A negative row leaves nothing to show after the run, and the panes stay empty.
void CMainFrame::BatchRunEnded(int focusedRow)
{
    if (focusedRow < 0)
        return;
    SelectFile(focusedRow);
    // The user goes on where the list was, after an edit above all.
    restorePropertyRow(propertyRowBeforeRun_);
}

// A row is known by whether it is a category and by its data, not by its pointer, which the next
// rebuild deletes; set stays false when no row is current.
CMainFrame::PropertyRowPlace CMainFrame::rememberPropertyRow() const
{
    const QTreeWidget* list = propertyView_->GetDialog()->GetPropertyList();
    const QTreeWidgetItem* row = list->currentItem();
    if (!row)
        return {};
    return { true, IsCategoryRow(*row), PropertyRowData(*row), list->verticalScrollBar()->value() };
}

// Walks every row, children included, and takes the first match; with none the list is left as it
// is.
void CMainFrame::restorePropertyRow(const PropertyRowPlace& place)
{
    if (!place.set)
        return;
    QTreeWidget* list = propertyView_->GetDialog()->GetPropertyList();
    for (QTreeWidgetItemIterator it(list); *it; ++it) {
        QTreeWidgetItem* row = *it;
        if (IsCategoryRow(*row) != place.category || PropertyRowData(*row) != place.data)
            continue;
        list->setCurrentItem(row);
        // Laid out first, so that the old position is within the range.
        list->scrollToItem(row);
        // A list scrolled to 240 returns to 240; when the new list is shorter, setValue clamps,
        // and the second scrollToItem brings the row back into view.
        list->verticalScrollBar()->setValue(place.scroll);
        list->scrollToItem(row);
        return;
    }
}

// Prints the display problem and returns 1 when no display can be used; else returns 0 once the
// event loop ends.
int RunWindowMode()
{
    const CImiDisplayChoice display = ChooseDisplay();
    if (!display.problem.empty()) {
        std::printf("\n%s\n", display.problem.c_str());
        std::fflush(stdout);
        return 1;
    }
    // Static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "tagsmith";
    static char* argv[] = { name, nullptr };
    CImiPlatformRequest platform(display);
    QApplication application(argc, argv);
    platform.End();
    // On Unix QApplication sets the C locale from the environment; LC_NUMERIC goes back to C so
    // that printf and strtod use a dot for decimals.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Tagsmith");
    QApplication::setDesktopFileName("tagsmith");
    CMainFrame frame;
    // Made after the frame and destroyed before it, so the old handlers are back while the window
    // still exists.
    CloseOnSignals closeOnSignals(frame);
    frame.show();
    QApplication::exec();
    // A normal close is a success to every caller and script on Linux.
    return 0;
}

} // namespace ZAVEzi
