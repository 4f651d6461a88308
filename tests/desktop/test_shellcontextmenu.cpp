/*
 * Drives CShellContextMenu without showing it. Its openUrl and openFolderInPane hooks are replaced
 * by recorders, its actions are triggered directly, and the recorded paths show which hook each
 * action used for a file and for a folder. ensureApplication builds one QApplication per test
 * process before any action is made.
 */
#include "desktop/shellcontextmenu.h"
#include "support/modalwatchdog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QUrl>

using namespace ZAVEzi;

namespace {

void ensureApplication()
{
    // Only one QApplication may exist per process, and it keeps references to argc and argv, so
    // those are static and outlive it.
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_desktop";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    testsupport::WatchModalDialogs(app);
}

struct Opened {
    std::vector<std::string> urls;
    std::vector<std::string> panes;

    void attach(CShellContextMenu& menu)
    {
        // Returning true tells the menu the open succeeded.
        menu.openUrl = [this](const QUrl& url) {
            urls.push_back(url.toLocalFile().toStdString());
            return true;
        };
        menu.openFolderInPane = [this](const std::string& folder) { panes.push_back(folder); };
    }
};

} // namespace

TEST(TheShellContextMenu, opensAFileAndItsFolderWithTheDesktopByPathAlone)
{
    ensureApplication();
    // Blanks, quotes and shell characters stay part of the path.
    const std::string path = "/tmp/pics/it's a $(test); `x` & y.jpg";
    QAction edit(QStringLiteral("Edit EXIF/IPTC"));
    CShellContextMenu menu(path, false, {&edit});
    Opened opened;
    opened.attach(menu);

    ASSERT_EQ(menu.defaultAction(), menu.OpenAction());
    EXPECT_EQ(menu.OpenAction()->text(), "Open");
    EXPECT_EQ(menu.OpenContainingFolderAction()->text(), "Open containing folder");
    EXPECT_TRUE(menu.actions().contains(&edit));

    menu.OpenAction()->trigger();
    menu.OpenContainingFolderAction()->trigger();
    // "Open containing folder" passes the file's parent folder, which is the path with its last
    // component dropped.
    EXPECT_EQ(opened.urls, (std::vector<std::string>{path, "/tmp/pics"}));
    EXPECT_TRUE(opened.panes.empty());
}

TEST(TheShellContextMenu, opensAFolderInTheFoldersPane)
{
    ensureApplication();
    // For a folder, Open goes to the folders pane, while the second action hands the folder itself
    // to the desktop.
    CShellContextMenu menu("/tmp/pics/2024", true, {});
    Opened opened;
    opened.attach(menu);
    EXPECT_EQ(menu.OpenContainingFolderAction()->text(), "Open in file manager");

    menu.OpenAction()->trigger();
    EXPECT_EQ(opened.panes, std::vector<std::string>{"/tmp/pics/2024"});
    EXPECT_TRUE(opened.urls.empty());
    menu.OpenContainingFolderAction()->trigger();
    EXPECT_EQ(opened.urls, std::vector<std::string>{"/tmp/pics/2024"});
}

TEST(OpeningWithTheDesktop, refusesFoldersAndEmptyPaths)
{
    ensureApplication();
    // Opening is refused for an empty path and for a folder, and ShowShellContextMenu returns 0
    // for a null parent and an empty path.
    EXPECT_FALSE(OpenWithDesktop(""));
    EXPECT_FALSE(OpenWithDesktop("/tmp"));
    EXPECT_EQ(ShowShellContextMenu(nullptr, "", false, {}, QPoint(), {}), 0);
}
