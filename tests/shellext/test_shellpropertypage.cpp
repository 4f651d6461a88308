// The Properties page: the first image's metadata by tag group, the Edit
// button that writes the changed fields into every selected image, and Help.

#include "editing/editmetadatapropertydlg.h"
#include "metadata/files/imiimage.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"
#include "shellext/shellcommands.h"
#include "shellext/shellmodule.h"
#include "shellext/shellpropertypage.h"
#include "tests/shellext/shellscene.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>

using namespace ZAVEzi;
using namespace shelltest;

namespace {

// Page builds a CMainDlg from the given paths and settings and caches three of its children: the
// tab bar, the tree list and the push button. The pointers are looked up once, here, and point
// into widget, so they are only valid while widget lives. findChild gives null when nothing
// matches, and the helpers below assume each lookup succeeded.
struct Page {
    explicit Page(const std::vector<std::string>& files, const Settings& settings = {})
        : widget(std::make_unique<CMainDlg>(files, settings))
    {
        tabs = widget->findChild<QTabBar*>();
        list = widget->findChild<QTreeWidget*>(QStringLiteral("c236"));
        button = widget->findChild<QPushButton*>(QStringLiteral("c246"));
    }

    // Labels come back in display order, so a test can compare the whole strip at once, for
    // example {"File", "Exif", "Iptc", "Xmp"}.
    std::vector<std::string> TabTexts() const
    {
        std::vector<std::string> texts;
        for (int i = 0; i < tabs->count(); ++i)
            texts.push_back(tabs->tabText(i).toStdString());
        return texts;
    }
    //! "Category/Name=Value" for every row of the list.
    std::vector<std::string> Rows() const
    {
        // Only second-level items become rows, so a category with no children adds nothing and an
        // empty list gives an empty vector. A category "Image" with a child "Artist" showing "Jane
        // Doe" gives "Image/Artist=Jane Doe".
        std::vector<std::string> rows;
        for (int c = 0; c < list->topLevelItemCount(); ++c) {
            const QTreeWidgetItem* category = list->topLevelItem(c);
            for (int r = 0; r < category->childCount(); ++r)
                rows.push_back((category->text(0) + "/" + category->child(r)->text(0) + "=" + category->child(r)->text(1))
                                   .toStdString());
        }
        return rows;
    }
    // The search is for "/name=", so name must equal a child's whole first column: "Art" does not
    // match "Image/Artist=x", and a name that only appears in a value does not match either.
    bool HasRowNamed(const std::string& name) const
    {
        for (const std::string& row : Rows())
            if (row.find("/" + name + "=") != std::string::npos)
                return true;
        return false;
    }

    std::unique_ptr<CMainDlg> widget;
    QTabBar* tabs = nullptr;
    QTreeWidget* list = nullptr;
    QPushButton* button = nullptr;
};

// The module's server is touched before the registry singleton is asked for the path. Callers
// treat 0 as a failed lookup, as the Headline assertion below does.
TagId tagId(const std::string& path)
{
    CShellModule::Instance().Server();
    return CTagsRegistryServer::GetInstance()->FindTagId(path);
}

// This is a plain substring test on each row, so "=Nikon" matches any row whose value starts with
// Nikon.
bool contains(const std::vector<std::string>& rows, const std::string& part)
{
    return std::any_of(rows.begin(), rows.end(), [&](const std::string& row) { return row.find(part) != std::string::npos; });
}

} // namespace

// The tabs come from the first image only, so the plain second file does not change them.
TEST(ThePropertyPage, showsOneTabPerGroupOfTheFirstImage)
{
    ShellScene scene;
    const Page page({scene.Copy("exif.jpg", "a.jpg"), scene.Copy("plain.jpg", "b.jpg")});

    EXPECT_EQ(page.TabTexts(), (std::vector<std::string> {"File", "Exif", "Iptc", "Xmp"}));
    // TabGroups maps each tab index to a group id. Here that is 1 to 4 in tab order, and the
    // System-tag test uses the same mapping to filter metadata per tab.
    EXPECT_EQ(page.widget->TabGroups(), (std::vector<int> {1, 2, 3, 4}));
    EXPECT_EQ(page.button->text(), "Edit EXIF/IPTC");
    EXPECT_EQ(page.tabs->currentIndex(), 0);
    EXPECT_FALSE(page.Rows().empty());

    // Changing the tab refills the list with that group's rows, so Rows() is read again after each
    // setCurrentIndex.
    page.tabs->setCurrentIndex(1);
    const auto exif = page.Rows();
    EXPECT_TRUE(contains(exif, "=Jane Doe")) << testing::PrintToString(exif);
    EXPECT_TRUE(contains(exif, "=Nikon"));
    page.tabs->setCurrentIndex(2);
    EXPECT_TRUE(contains(page.Rows(), "=Caption by O'Brien")) << testing::PrintToString(page.Rows());
    page.tabs->setCurrentIndex(3);
    EXPECT_TRUE(contains(page.Rows(), "=s1; s2")) << testing::PrintToString(page.Rows());
    EXPECT_FALSE(contains(page.Rows(), "=Alpha")) << "a property of a schema outside the known ones has no tab or row";
    // Each top-level item is a category header whose text spans both columns.
    for (int c = 0; c < page.list->topLevelItemCount(); ++c)
        EXPECT_TRUE(page.list->topLevelItem(c)->isFirstColumnSpanned());
}

// For each tab, the image's own items in that tab's group are walked. Any item flagged System must
// not show up as a row under its title.
TEST(ThePropertyPage, neverListsSystemTags)
{
    ShellScene scene;
    const std::string image = scene.Copy("exif.jpg", "a.jpg");
    const Page page({image});
    CImiAutoRef<CImiImage> opened;
    ASSERT_EQ(OpenShellImage(image, opened), S_IMI_OK);
    const auto block = opened->GetMetadata();

    int systemItems = 0;
    for (int tab = 0; tab < page.tabs->count(); ++tab) {
        page.tabs->setCurrentIndex(tab);
        const int group = page.widget->TabGroups()[std::size_t(tab)];
        // GetNextItem advances pos in place, and the loop ends when pos becomes false.
        for (ImiItemPosition pos = block->GetFirstItem(GroupFilter(group)); pos; block->GetNextItem(pos, GroupFilter(group))) {
            const TagId id = block->GetItemAt(pos).GetTagId();
            if (CImiServer::GetTagFlags(id) & System) {
                ++systemItems;
                EXPECT_FALSE(page.HasRowNamed(CImiServer::GetTagTitle(id))) << CImiServer::GetTagTitle(id);
            }
        }
    }
    // If the fixture held no System tags, the check above would pass without testing anything.
    EXPECT_GT(systemItems, 0) << "the fixture holds System tags";
}

TEST(ThePropertyPage, isEmptyButEditableForAFileItCannotRead)
{
    ShellScene scene;
    // The file holds plain text under an image name, so opening it fails.
    const std::string broken = scene.Write("broken.jpg", "text");
    const Page page({broken});
    bool told = false;
    QObject::connect(page.widget.get(), &CMainDlg::failureReported, [&] { told = true; });
    EXPECT_EQ(page.tabs->count(), 0);
    EXPECT_EQ(page.list->topLevelItemCount(), 0);
    // The Edit button is still created when nothing could be shown.
    EXPECT_TRUE(page.button);

    // Said once the page is shown, to its owner too.
    EXPECT_TRUE(scene.ui.messages.empty());
    // The message only arrives after construction, through the event loop. Events are pumped up to
    // 50 times for 10 ms each, and the loop stops as soon as one message is recorded.
    for (int i = 0; i < 50 && scene.ui.messages.empty(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(scene.ui.messages.size(), 1u);
    EXPECT_TRUE(scene.ui.messages[0].error);
    EXPECT_EQ(scene.ui.messages[0].text, "This file could not be read:\n\n" + broken + ": not an image file that can be read");
    // The failure is also signalled through failureReported, besides the message.
    EXPECT_TRUE(told);
}

TEST(ThePropertyPage, writesTheChangedFieldIntoEverySelectedImage)
{
    ShellScene scene;
    const std::string first = scene.Copy("exif.jpg", "a.jpg");
    const std::string second = scene.Copy("plain.jpg", "b.jpg");
    const TagId headline = tagId("/Iptc/Application/Headline");
    ASSERT_NE(headline, 0u);
    // scene.ui.edit stands in for the dialog's answer. It returns true only when SetValueFromText
    // reports a change.
    scene.ui.edit = [&](CImiMetadata& block) { return block.SetValueFromText(headline, "Harbour at dawn") != 0; };
    Page page({first, second});
    page.tabs->setCurrentIndex(2);

    page.button->click();

    // One dialog serves both files.
    EXPECT_EQ(scene.ui.edits, 1);
    for (const std::string& image : {first, second}) {
        const std::string listing = exiv2Listing(image);
        EXPECT_NE(listing.find("Iptc.Application2.Headline"), std::string::npos) << image << "\n" << listing;
        EXPECT_NE(listing.find("Harbour at dawn"), std::string::npos) << listing;
    }
    const std::string firstListing = exiv2Listing(first);
    EXPECT_NE(firstListing.find("Caption by O'Brien"), std::string::npos) << "the other datasets stay";
    EXPECT_EQ(firstListing.find("Jane Doe") != std::string::npos, true);
    // b.jpg had no Artist value and still has none, because only the edited field is merged into
    // it.
    EXPECT_EQ(exiv2Listing(second).find("Jane Doe"), std::string::npos) << "only the changed field is merged";
    EXPECT_NE(commandOutput("exiv2 -q -pp " + quoted(second) + " 2>/dev/null"), "")
        << "an EXIF thumbnail is added when the settings ask for it";
    EXPECT_TRUE(scene.ui.messages.empty());
    // The replaced a.jpg is kept under files/ in the scene's trash folder.
    EXPECT_TRUE(fs::exists(scene.Trash() / "files/a.jpg"));
    // The page now shows the last file written, on the tab it showed before.
    EXPECT_EQ(page.TabTexts(), (std::vector<std::string> {"File", "Exif", "Iptc"}));
    EXPECT_EQ(page.tabs->currentIndex(), 2);
    EXPECT_TRUE(contains(page.Rows(), "=Harbour at dawn")) << testing::PrintToString(page.Rows());
}

TEST(ThePropertyPage, addsNoThumbnailWhenTheSettingsSayNo)
{
    ShellScene scene;
    Settings settings;
    // A value of zero turns off the EXIF thumbnail that the previous test expects.
    settings.CreateExifThumbnail = 0;
    const std::string image = scene.Copy("plain.jpg", "b.jpg");
    const TagId artist = tagId("/Exif/Image/Artist");
    scene.ui.edit = [&](CImiMetadata& block) { return block.SetValueFromText(artist, "Ann") != 0; };
    Page page({image}, settings);
    page.button->click();
    EXPECT_NE(exiv2Listing(image).find("Ann"), std::string::npos);
    // exiv2 -pp lists preview images, so empty output means no thumbnail was added.
    EXPECT_EQ(commandOutput("exiv2 -q -pp " + quoted(image) + " 2>/dev/null"), "");
}

TEST(ThePropertyPage, namesTheFilesAnEditCouldNotChange)
{
    ShellScene scene;
    const std::string first = scene.Copy("exif.jpg", "a.jpg");
    const std::string broken = scene.Write("broken.jpg", "text");
    const TagId artist = tagId("/Exif/Image/Artist");
    scene.ui.edit = [&](CImiMetadata& block) { return block.SetValueFromText(artist, "Ann") != 0; };
    Page page({first, broken});

    page.button->click();

    EXPECT_NE(exiv2Listing(first).find("Ann"), std::string::npos);
    ASSERT_EQ(scene.ui.messages.size(), 1u);
    EXPECT_TRUE(scene.ui.messages[0].error);
    // Only the broken file appears, as "path: reason". The file that was written is not named.
    EXPECT_NE(scene.ui.messages[0].text.find(broken + ": "), std::string::npos) << scene.ui.messages[0].text;
    EXPECT_EQ(scene.ui.messages[0].text.find(first), std::string::npos);
}

TEST(ThePropertyPage, tellsItsHostWhetherAnEditFailed)
{
    // The same steps run twice, once with a clean write and once with a write that fails.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "a file fails" : "every file is written");
        ShellScene scene;
        const std::string image = scene.Copy("exif.jpg", "a.jpg");
        const TagId artist = tagId("/Exif/Image/Artist");
        scene.ui.edit = [&](CImiMetadata& block) {
            if (fails)
                fs::rename(image, image + ".moved");
            return block.SetValueFromText(artist, "Ann") != 0;
        };
        // This path goes through the host interface, not Page. initialize places the CMainDlg
        // inside holder, which is why the button is searched for there.
        const auto page = CreateShellPropertyPage({image}, {});
        QWidget holder;
        page->initialize(&holder);
        EXPECT_FALSE(page->failed());

        holder.findChild<QPushButton*>(QStringLiteral("c246"))->click();

        EXPECT_EQ(page->failed(), fails);
        // Even though the file is gone and cannot be shown again, only one message is raised.
        EXPECT_EQ(scene.ui.messages.size(), fails ? 1u : 0u) << "one message, though the page cannot show the file either";
    }
}

TEST(ThePropertyPage, writesNothingWhenTheEditIsCancelled)
{
    ShellScene scene;
    const std::string image = scene.Copy("exif.jpg", "a.jpg");
    const auto original = testsupport::ReadFile(image);
    Page page({image});
    page.button->click();
    EXPECT_EQ(scene.ui.edits, 1);
    EXPECT_EQ(testsupport::ReadFile(image), original);
    EXPECT_FALSE(fs::exists(scene.Trash() / "files"));
}

TEST(ThePropertyPage, writesNothingWhenOkChangesNothing)
{
    ShellScene scene;
    const std::string image = scene.Copy("exif.jpg", "a.jpg");
    const auto original = testsupport::ReadFile(image);
    // The inode is compared as well as the contents, because a file replaced by a new one with
    // identical bytes would still get a different inode.
    struct stat before {};
    ASSERT_EQ(::stat(image.c_str(), &before), 0);
    // The answer is OK, yet nothing in the block has changed.
    scene.ui.edit = [](CImiMetadata&) { return true; };
    Page page({image});
    page.button->click();
    EXPECT_EQ(scene.ui.edits, 1);
    EXPECT_EQ(testsupport::ReadFile(image), original);
    struct stat after {};
    ASSERT_EQ(::stat(image.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was rewritten";
    EXPECT_FALSE(fs::exists(scene.Trash() / "files"));
}

TEST(ThePropertyPage, leavesTheSelectedFilesThatHoldTheEditedValueAsTheyAre)
{
    ShellScene scene;
    const std::string holder = scene.Copy("exif.jpg", "a.jpg");
    const std::string other = scene.Copy("plain.jpg", "b.jpg");
    const auto original = testsupport::ReadFile(holder);
    struct stat before {};
    ASSERT_EQ(::stat(holder.c_str(), &before), 0);
    const TagId artist = tagId("/Exif/Image/Artist");
    // a.jpg already holds "Jane Doe" as Artist, so it is left untouched and only b.jpg is written.
    scene.ui.edit = [&](CImiMetadata& block) { return block.SetValueFromText(artist, "Jane Doe") != 0; };
    Page page({holder, other});

    page.button->click();

    EXPECT_EQ(testsupport::ReadFile(holder), original);
    struct stat after {};
    ASSERT_EQ(::stat(holder.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file that held the value was rewritten";
    EXPECT_FALSE(fs::exists(scene.Trash() / "files/a.jpg"));
    EXPECT_NE(exiv2Listing(other).find("Jane Doe"), std::string::npos) << "the other file gets the value";
    EXPECT_TRUE(scene.ui.messages.empty());
}

TEST(ThePropertyPage, editsThroughTheEditPropertiesDialog)
{
    ShellScene scene;
    const std::string first = scene.Copy("exif.jpg", "a.jpg");
    const std::string second = scene.Copy("exif.jpg", "b.jpg");
    // The real dialog replaces the scripted answers for as long as real lives.
    ZAVEzi::CShellUi dialogs; // the real dialog in place of the test's answers
    CShellUiOverride real(dialogs);
    Page page({first, second});
    bool seen = false;
    // click() blocks inside the modal dialog's event loop, and this zero-delay timer runs inside
    // that loop, so the dialog is already the active modal widget when the timer fires.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CEditMetadataPropertyDlg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        seen = true;
        EXPECT_TRUE(dialog->findChild<QWidget*>(QStringLiteral("c242"))) << "the extension's tab strip id";
        bool changed = false;
        for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
            if (edit->text() == QStringLiteral("Jane Doe")) {
                edit->setText(QStringLiteral("Ann Smith"));
                // setText does not emit textEdited, so it is emitted by hand, the way typing would
                // emit it.
                emit edit->textEdited(edit->text()); // as the user's typing does
                changed = true;
            }
        EXPECT_TRUE(changed) << "the Artist field shows the first image's value";
        // Accepting closes the dialog and lets click() return to apply the change to both files.
        dialog->accept();
    });
    page.button->click();
    EXPECT_TRUE(seen);
    for (const std::string& image : {first, second})
        EXPECT_NE(exiv2Listing(image).find("Ann Smith"), std::string::npos) << image;
}

TEST(ThePropertyPage, opensTheHelpFileOfTheInstallFolder)
{
    ShellScene scene;
    // With no configuration there is no install folder. The call reports an error and opens
    // nothing.
    OpenHelpFile();
    ASSERT_EQ(scene.ui.messages.size(), 1u);
    EXPECT_EQ(scene.ui.messages[0].text, "Tagsmith.chm not found!");
    EXPECT_TRUE(scene.ui.messages[0].error);
    EXPECT_TRUE(scene.ui.openedFiles.empty());

    const std::string folder = (scene.root.Path() / "install dir with a long name").string();
    fs::create_directories(folder);
    fs::create_directories(scene.root.Path() / "machine/Fernwick");
    // The configuration file points the install folder at the new directory. The path contains
    // spaces, which checks that the whole value is kept.
    WriteText(scene.root, "machine/Fernwick/Tagsmith.conf", "[SOFTWARE]\nFernwick\\Tagsmith\\PathToInstallFolder=sz:" + folder + "\n");
    OpenHelpFile();
    // The folder is found but holds no help file, so a second error is reported.
    EXPECT_EQ(scene.ui.messages.size(), 2u) << "the file itself is missing";
    WriteText(scene.root, "install dir with a long name/Tagsmith.chm", "help");
    OpenHelpFile();
    EXPECT_EQ(scene.ui.messages.size(), 2u);
    // Once the file exists, it is opened by its full path inside the configured folder, and no
    // further message is added.
    EXPECT_EQ(scene.ui.openedFiles, std::vector<std::string> {folder + "/Tagsmith.chm"});
}

TEST(ThePropertyPage, isAddedAsOnePageTitledWithTheProduct)
{
    ShellScene scene;
    const auto page = CreateShellPropertyPage({scene.Copy("exif.jpg", "a.jpg")}, {});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title, "Tagsmith");
    // apply() reports success even though nothing has been edited.
    EXPECT_TRUE(page->apply());
    QWidget holder;
    page->initialize(&holder);
    EXPECT_TRUE(holder.findChild<CMainDlg*>());
}
