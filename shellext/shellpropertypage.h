#pragma once

// The extension's page of a Properties window: the first selected image's
// metadata by tag group, read-only, and the button that edits every selected
// image at once.

#include "editing/settingsrecords.h"
#include "metadata/files/imimetadata.h"
#include "metadata/values/imiautoref.h"
#include "platform/com/shellinterfaces.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QPushButton;
class QTabBar;
class QTreeWidget;

namespace ZAVEzi {

class CImiImage;

//! The page "Tagsmith" for the selected image files (at least one).
std::unique_ptr<CPropSheetPage> CreateShellPropertyPage(const std::vector<std::string>& files, const Settings& settings);

//! The help file's path: "PathToInstallFolder" of the machine's program key
//! with "/Tagsmith.chm"; empty without that value.
std::string ShellHelpFilePath();

//! Opens the help file with the desktop's viewer, or says "Tagsmith.chm not found!".
void OpenHelpFile();

//! Applies the changed fields of edited to the image at path and rewrites it
//! (adding an EXIF thumbnail when createThumbnail asks and it has none).
//! Returns empty, or a line naming the file and the reason it failed.
std::string ApplyEditToFile(const std::string& path, const CImiMetadata& edited, const Settings& settings);

//! The page's content: tab strip, property list (c236) and button (c246).
class CMainDlg : public QWidget {
    Q_OBJECT

public:
    CMainDlg(std::vector<std::string> files, const Settings& settings, QWidget* parent = nullptr);
    ~CMainDlg() override;

    //! The group number of each tab, in tab order.
    const std::vector<int>& TabGroups() const { return tabGroups_; }

signals:
    //! A failure was shown to the user (a file that cannot be read or written).
    void failureReported();

public slots:
    //! Edits the first image's metadata and writes the changes into every
    //! selected image; reports the files that failed.
    void OnEditMetadata();

private slots:
    void OnTabSelChange(int index);

private:
    //! Opens path as the image shown and fills the tabs, selecting tabIndex.
    //! Empty, or the failure line when it cannot be read (the page left empty).
    std::string showFile(const std::string& path, int tabIndex);
    void CollectTagGroups();
    void AddGroupTabs();
    void ShowGroup(int group);
    std::vector<TagId> CollectGroupTags(int group);
    void AddGroupItems(const std::vector<TagId>& subgroups);
    //! Shows heading and the failed files (one line each) and tells
    //! failureReported.
    void reportFailures(const std::string& heading, const std::vector<std::string>& failures);

    std::vector<std::string> files_;
    Settings settings_;
    CImiAutoRef<CImiImage> image_;
    std::vector<int> tabGroups_;
    QTabBar* tabStrip_ = nullptr;
    QTreeWidget* propertyList_ = nullptr;
    QPushButton* editButton_ = nullptr;
};

} // namespace ZAVEzi
