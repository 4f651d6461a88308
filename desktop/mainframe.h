#pragma once

// The desktop program's one top-level window: the file list in the middle,
// the Folders, Properties and Preview panes docked around it, the menu bar and
// the status bar. It owns every long-lived object of the window mode: the
// library's owner, the settings records, the worker threads, the progress
// dialog, the current image and the edit buffer.

#include "desktop/backgroundfolderreader.h"
#include "desktop/batchoperation.h"
#include "desktop/batchrun.h"
#include "desktop/foldertreeitem.h"
#include "editing/efllist.h"
#include "editing/settingsrecords.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/imiserver.h"
#include "metadata/values/imiautoref.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QDialog;
class QDockWidget;
class QKeyEvent;
class QLabel;
class QPoint;
class QTimer;
class QTreeWidgetItem;

namespace ZAVEzi {

class CImiImage;
class CFileListView;
class CFoldersTreeDockView;
class CImagePreviewDockView;
class CMessageDispatcher;
class CPropertyDockView;
struct DesktopMessage;

//! The menu commands, numbered as the program has always numbered them; each
//! action's objectName is "c" and its number ("c32781").
enum MainFrameCommand : int {
    ID_APP_EXIT = 57665,
    ID_VIEW_FOLDERS = 32772,
    ID_VIEW_PROPERTIES = 32773,
    ID_VIEW_THUMBNAIL = 32783,
    ID_VIEW_DEFAULT = 32782,
    ID_VIEW_SELECTED_TAGS_ONLY = 32818,
    ID_VIEW_STATUS_BAR = 59393,
    ID_EDIT_METADATA = 32793,
    ID_CLEAR_EXIF = 32781,
    ID_CLEAR_IPTC = 32810,
    ID_CLEAR_XMP = 32811,
    ID_CLEAR_ALL = 32809,
    ID_COPY_EXIF_TO_XMP = 32799,
    ID_COPY_XMP_TO_EXIF = 32801,
    ID_COPY_IPTC_TO_XMP = 32802,
    ID_COPY_XMP_TO_IPTC = 32804,
    ID_IMPORT_XML = 32778,
    ID_EXPORT_XML = 32779,
    ID_IMPORT_EXCEL = 32787,
    ID_EXPORT_EXCEL = 32788,
    ID_IMPORT_CSV = 32789,
    ID_EXPORT_CSV = 32790,
    ID_CREATE_TEMPLATE = 32794,
    ID_OPTIONS = 32785,
    ID_HELP_CONTENTS = 32784,
    ID_HELP_GETTING_STARTED = 32815,
    ID_HELP_SUPPORT = 32816,
    ID_APP_ABOUT = 32817,
};

//! The main window.
class CMainFrame : public QMainWindow, private CBatchRunHost {
    Q_OBJECT

public:
    //! Builds the registry, the menus, the panes and the status bar, loads
    //! the settings and registers itself for GetMainFrame. The stored layout
    //! is restored when the window is first shown; closing saves the
    //! settings and the layout.
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    //! The action of a menu command; none for an unknown id.
    QAction* Action(int id) const;
    QDockWidget* FoldersDock() const { return foldersDock_; }
    QDockWidget* PropertiesDock() const { return propertiesDock_; }
    QDockWidget* PreviewDock() const { return previewDock_; }
    CFoldersTreeDockView* FoldersView() const { return foldersView_; }
    CFileListView* FileListView() const { return fileListView_; }
    CPropertyDockView* PropertyView() const { return propertyView_; }
    CImagePreviewDockView* PreviewView() const { return previewView_; }

    //! Reads a folder into the file list through the folder reader: the
    //! current image is released and the rows deleted first, and the folder
    //! becomes the current folder. False when the reader could not start.
    bool ReadFolder(const FolderTreeItem& folder);
    //! Makes the file of a file list row the current image: its metadata in
    //! the Properties pane, its thumbnail in the Preview. A row that cannot
    //! be opened empties both.
    void SelectFile(int row);
    //! The current image; none before a file is chosen.
    CImiImage* CurrentImage() const { return currentImage_.Get(); }
    //! True while the folder reader runs.
    bool IsReadingFolder() const;

    //! Docks the three panes as on a first start: Folders left (200 pixels
    //! wide), Properties over Preview right (300 wide), Properties with three
    //! quarters of the height.
    void OnDefaultLayout();
    //! Hides the status bar when it is shown, else shows it.
    void OnViewStatusBar();
    //! Opens one topic of the help file beside the program; "Tagsmith.chm not
    //! found" when there is none or it cannot be opened.
    void ShowHelpTopic(unsigned topic);
    //! The help file: the program's path with the extension ".chm".
    static std::string HelpFilePath();

    //! A batch command of the Edit EXIF/IPTC or Import/Export menu: asks
    //! what the command asks first (a confirmation, the file to import) and
    //! starts the run over the selected rows. Returns false when nothing was
    //! started (answered No, a dialog cancelled, nothing to run).
    bool OnBatchCommand(int id);

    //! The text of the status bar's first pane.
    QString StatusText() const;

    // --- Selection, options and shell actions ---------------------------------
    //! Opens and reads the image at path and gives it the 35 mm factor of its
    //! camera (a camera met for the first time joins the 35 mm list); empty
    //! when the file cannot be opened.
    CImiAutoRef<CImiImage> OpenImage(const std::string& path);
    //! The Options dialog at its first page; OK rebuilds the file list's
    //! columns and reads the current folder again. False for Cancel.
    bool OnOptions();
    //! The Options dialog at its "Customize Export" page; OK applies every
    //! page as OnOptions does (columns edited there are kept too).
    bool OnCreateTemplate();
    //! Flips the "Custom" view and shows the chosen file again (the
    //! Properties pane's toggle and the View menu's item, Ctrl+D).
    void OnToggleSelectedTagsOnly();
    //! The context menu of the file list or the Folders pane (source is the
    //! pane's control or its viewport): a row or tree item under the point
    //! (by keyboard the selected one) gets the item's menu, empty space none.
    //! True when a menu was shown.
    bool OnContextMenu(QWidget* source, const QPoint& globalPos, bool byKeyboard);
    //! Opens the file of a row with the desktop's handler; a folder row and
    //! a row out of range do nothing.
    void OnListDoubleClick(int row);
    //! Opens the first selected row's file with the desktop's handler (the
    //! Preview's double click).
    void OnOpenSelected();

    //! Shows the menu of one file or folder at a global point; 1 when shown.
    //! Replaceable for tests.
    std::function<int(QWidget* owner, const std::string& path, bool isFolder, const QPoint& globalPos)>
        showShellContextMenu;
    //! Runs a modal dialog; true for OK. Replaceable for tests.
    std::function<bool(QDialog& dialog)> runDialog;

    // --- Records the settings hold --------------------------------------------
    const SettingsBundle& Records() const { return records_; }
    Settings& GetSettings() { return records_.settings; }
    const std::vector<ColumnInfo>& Columns() const { return records_.columns; }
    const std::string& CurrentFolder() const { return records_.currentFolder; }
    CEflList& EflList() { return eflList_; }

    // --- Replaceable for tests -----------------------------------------------
    //! Opens a file with the desktop's handler; false when it cannot.
    std::function<bool(const std::string& path)> openWithDesktop;
    //! Shows an error message box owned by the window.
    std::function<void(const QString& text)> showError;
    //! Asks a yes/no question; true for Yes.
    std::function<bool(const QString& text)> askYesNo;

    // --- Batch runs and editing -----------------------------------------------
    //! The run controller: the batch worker, the progress dialog, the log.
    CBatchRun& BatchRun() { return *batchRun_; }
    ExportTemplate& GetExportTemplate() { return records_.exportTemplate; }
    //! The block the editing dialogs work on.
    CImiMetadata& EditBuffer() { return *editBuffer_; }
    //! Edit EXIF/IPTC (the Properties pane's button and the command): the
    //! current image's metadata in the Edit Properties dialog; on OK its
    //! changed items are written into every selected file.
    void OnEditMetadata();
    //! A double-clicked tag row of the Properties pane: the tag's one-tag
    //! editor on the current image's metadata; on OK the tag is written
    //! into every selected file.
    void OnPropertyDoubleClick(QTreeWidgetItem* row);
    //! Shows a message box owned by the window (the refusals of a command).
    std::function<void(const QString& text)> showMessage;

    //! The registry value names of the stored layout.
    static constexpr const char* LayoutStateValue = "MainFrameState";
    static constexpr const char* LayoutGeometryValue = "MainFrameGeometry";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    //! Tab and Shift+Tab cycle the folder tree, the file list and the
    //! Properties pane.
    bool focusNextPrevChild(bool next) override;

private:
    void createMenus();
    QAction* addCommand(QMenu* menu, int id, const QString& text, const QString& prompt);
    void createShortcuts();
    void createStatusBar();
    void createDocks();
    QDockWidget* createDock(const QString& title, const char* objectName, QWidget* content);
    void connectCommands();
    void updateViewChecks();
    //! The pane's toggle and the menu item show the CustomView setting.
    void showCustomViewChecks();

    void onAfterCreate();
    void restoreLayout();
    void saveLayout() const;
    void showAbout();

    friend class CMainFrameDispatcher;
    std::int64_t handleMessage(const DesktopMessage& message);
    void onFolderChosen();
    void openStartFolder();
    void releaseCurrentImage();
    //! The folder whose images the list shows (where file dialogs open).
    QString imagesFolder() const { return QString::fromStdString(records_.currentFolder); }
    void showPropertyGroup(int tab);

    // Selection, options and shell actions.
    void connectSelection();
    void onFolderReadBegin();
    void onFolderReadEnd();
    void setWaitCursor();
    void restoreCursor();
    void showPreviewOf(CImiImage& image);
    void onPropertySelChange();
    //! Return or Enter on a tag row of the Properties list: its one-tag
    //! editor, as a double click opens it. True when the key was taken.
    bool openTagEditorByKey(const QKeyEvent& event);
    void onCategoryExpandChanged(QTreeWidgetItem* row);
    void onTreeItemCollapsed(QTreeWidgetItem* item);
    bool runOptionsDialog(int page);
    void applyColumnIds();
    void readChosenFolderAgain();
    //! The file list's selection, its focused row and the window's focus
    //! when Options reads the folder again; put back once the rows are in.
    struct ListPlace {
        bool set = false;
        std::vector<std::string> selected;
        std::string current;
        QPointer<QWidget> focus;
    };
    ListPlace rememberListPlace(QWidget* focus) const;
    void restoreListPlace();
    ListPlace listBeforeReread_;
    void openFolderInPane(const std::string& path);
    bool fileListContextMenu(const QPoint& globalPos, bool byKeyboard);
    bool folderTreeContextMenu(const QPoint& globalPos, bool byKeyboard);
    //! Reads the file of a row again (after a command changed it).
    void refreshFile(const std::string& path);
    QList<QAction*> selectionCommands() const;

    void addPendingRows();
    void dropPendingRows();

    bool waitCursor_ = false;
    //! The files the folder reader found whose rows are not in the list yet:
    //! rows are added in batches, so that the list is not painted again for
    //! every file of a large folder.
    std::vector<std::string> pendingFiles_;
    std::size_t pendingNext_ = 0;
    //! False from the reader's begin message to its end message.
    bool folderReadEnded_ = true;
    QTimer* rowTimer_ = nullptr;
    //! While false, choosing a tree item does not read its folder.
    bool treeChoiceReads_ = true;
    //! While false, a tab change does not update LastCategory.
    bool tabSelectionRecords_ = true;
    //! While false, category rows expanded or collapsed by a refill are not
    //! recorded as the user's choice.
    bool categoryStatesRecords_ = true;
    // Batch runs and editing.
    //! Starts a run over the selected rows; refuses (with a message) when no
    //! row is selected. False when nothing was started. keepSelection: the
    //! processed rows stay selected.
    bool startBatch(BatchOperation operation, bool keepSelection = false);
    //! The single-file export or import of the operation; false when nothing
    //! was started (refused, or the file dialog cancelled).
    bool runSingleFileTransfer(BatchOperation operation);
    bool refuseWithoutSelection();
    void loadEditBuffer();
    void BatchRunBegins() override;
    void BatchRunEnded(int focusedRow) override;
    //! The Properties list's current row (by the data it carries) and its
    //! scroll position before a run; shown again when the run's end shows
    //! the focused file anew.
    struct PropertyRowPlace {
        bool set = false;
        bool category = false;
        std::uint32_t data = 0;
        int scroll = 0;
    };
    PropertyRowPlace rememberPropertyRow() const;
    void restorePropertyRow(const PropertyRowPlace& place);
    PropertyRowPlace propertyRowBeforeRun_;

    // Records (loaded once at creation, saved at close).
    SettingsBundle records_;
    std::vector<TagId> columnTagIds_;
    CEflList eflList_;

    std::map<int, QAction*> actions_;
    QDockWidget* foldersDock_ = nullptr;
    QDockWidget* propertiesDock_ = nullptr;
    QDockWidget* previewDock_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    CFoldersTreeDockView* foldersView_ = nullptr;
    CFileListView* fileListView_ = nullptr;
    CPropertyDockView* propertyView_ = nullptr;
    CImagePreviewDockView* previewView_ = nullptr;
    bool created_ = false;

    CImiServer server_;
    CImiAutoRef<CImiImage> currentImage_;
    CImiAutoRef<CImiMetadata> editBuffer_;
    std::string importPath_;
    std::string exportPath_;

    // The dispatcher outlives the workers that send to it.
    std::unique_ptr<CMessageDispatcher> dispatcher_;
    CBackgroundFolderReader folderReader_;
    std::unique_ptr<CBatchRun> batchRun_;
};

//! The main window while it exists; none otherwise.
CMainFrame* GetMainFrame();

//! Runs the window mode: the application object, the main window and its
//! event loop. Without a display it says so on standard output and returns 1;
//! otherwise 0 after the window has closed.
int RunWindowMode();

} // namespace ZAVEzi
