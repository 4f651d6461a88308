// The server's entry points, the extension object's identity and counts, its
// selection filter and its context menu.

#include "shellext/orreryshlext.h"
#include "shellext/shellexports.h"
#include "shellext/shellmodule.h"
#include "tests/shellext/shellscene.h"

#include <QMenu>

using namespace ZAVEzi;
using namespace shelltest;

namespace {

// A failure here is only recorded, so callers may get back an empty pointer.
CComPtr<IClassFactory> classFactory()
{
    CComPtr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(&CLSID_OrreryShlExt, &IID_IClassFactory, factory.Out()), S_OK);
    return factory;
}

// Makes a new extension object through the factory, asking directly for interface iid.
template <class T>
CComPtr<T> createObject(const IID& iid)
{
    CComPtr<T> object;
    EXPECT_EQ(classFactory()->CreateInstance(nullptr, iid, object.Out()), S_OK);
    return object;
}

// Gives the extension a data object holding the given dropped files; nullopt gives one with no
// file list.
HRESULT initialize(IShellExtInit* extension, std::optional<std::vector<std::string>> files)
{
    const auto data = CComPtr<IDataObject>::Attach(CreateDroppedFilesDataObject(std::move(files)));
    return extension->Initialize(nullptr, data.Get());
}

// Casts down to the object's class to read the files it kept after filtering.
std::vector<std::string> selection(const CComPtr<IShellExtInit>& extension)
{
    return static_cast<COrreryShlExt*>(extension.Get())->SelectedFiles();
}

} // namespace

// Any id other than CLSID_OrreryShlExt, here an interface id, gets CLASS_E_CLASSNOTAVAILABLE and
// leaves the out pointer empty.
TEST(TheShellServer, givesTheClassFactoryOfItsOneClassOnly)
{
    CComPtr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(&IID_IOrreryShlExt, &IID_IClassFactory, factory.Out()), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(factory);
    factory = classFactory();
    ASSERT_TRUE(factory);

    // An outer object is refused with CLASS_E_NOAGGREGATION, and an interface the object lacks
    // gives E_NOINTERFACE with no object.
    CComPtr<IUnknown> object;
    const auto outer = factory.Query<IUnknown>(IID_IUnknown);
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, object.Out()), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, object.Out()), E_NOINTERFACE);
    EXPECT_FALSE(object);
}

TEST(TheShellServer, answersEveryInterfaceOfTheObjectWithOneIdentity)
{
    application();
    const auto object = createObject<IUnknown>(IID_IUnknown);
    ASSERT_TRUE(object);
    const auto dispatch = object.Query<IDispatch>(IID_IDispatch);
    const auto own = object.Query<IOrreryShlExt>(IID_IOrreryShlExt);
    const auto init = object.Query<IShellExtInit>(IID_IShellExtInit);
    const auto menu = object.Query<IContextMenu>(IID_IContextMenu);
    const auto pages = object.Query<IShellPropSheetExt>(IID_IShellPropSheetExt);
    EXPECT_TRUE(dispatch && own && init && menu && pages);
    EXPECT_EQ(static_cast<void*>(dispatch.Get()), static_cast<void*>(own.Get())) << "IDispatch is the first interface";
    // Every interface leads back to the same IUnknown.
    EXPECT_EQ(menu.Query<IUnknown>(IID_IUnknown).Get(), object.Get());
    EXPECT_EQ(pages.Query<IUnknown>(IID_IUnknown).Get(), object.Get());
    EXPECT_FALSE(object.Query<IClassFactory>(IID_IClassFactory));
    std::string text;
    // The two unimplemented methods answer E_NOTIMPL.
    EXPECT_EQ(menu->GetCommandString(0, 0, text), E_NOTIMPL);
    EXPECT_EQ(pages->ReplacePage(0, nullptr, 0), E_NOTIMPL);
}

// While any factory, object or server lock is alive, DllCanUnloadNow says S_FALSE, and it says
// S_OK only once all three are gone.
TEST(TheShellServer, canUnloadOnlyWithoutObjectsFactoriesAndLocks)
{
    application();
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    {
        auto factory = classFactory();
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
        CComPtr<IContextMenu> menu;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IContextMenu, menu.Out()), S_OK);
        factory->LockServer(true);
        factory.Reset();
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "an object and a lock";
        menu.Reset();
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a lock";
        // A new factory is needed to call LockServer(false). It is released at the end of the
        // block, after which nothing holds the server.
        EXPECT_EQ(DllGetClassObject(&CLSID_OrreryShlExt, &IID_IClassFactory, factory.Out()), S_OK);
        factory->LockServer(false);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(TheSelectionFilter, keepsTheImagesOfTheSelectionInOrder)
{
    ShellScene scene;
    // A folder named like an image is dropped by the filter, as is the text file.
    fs::create_directories(scene.Images() / "folder.jpg");
    const std::string folder = (scene.Images() / "folder.jpg").string();
    const std::string text = scene.Write("b.txt", "x");
    const auto extension = createObject<IShellExtInit>(IID_IShellExtInit);

    // Without a file list Initialize answers E_INVALIDARG. With files but no images it answers
    // E_FAIL, and the selection stays empty.
    EXPECT_EQ(initialize(extension.Get(), std::nullopt), E_INVALIDARG) << "no dropped files";
    EXPECT_EQ(initialize(extension.Get(), std::vector<std::string> {folder, text}), E_FAIL);
    EXPECT_TRUE(selection(extension).empty());
    // Paths that don't exist are kept when their extension matches, whatever its case, in the
    // order given.
    EXPECT_EQ(initialize(extension.Get(), std::vector<std::string> {"/p/A.JPG", text, "/p/c.nef"}), S_OK);
    EXPECT_EQ(selection(extension), (std::vector<std::string> {"/p/A.JPG", "/p/c.nef"}));
}

TEST(TheSelectionFilter, knowsTheTwentyTwoExtensionsInAnyCase)
{
    // Only the last extension counts, so a.jpg.txt and a.tif~ are dropped, and a bare "jpg" has no
    // extension at all. The images come out in their input order once the others are removed.
    const std::vector<std::string> images = {"a.tif", "a.TIFF", "a.jpg", "a.JPEG", "a.Nef", "a.crw", "a.cr2", "a.mrw",
                                             "a.png", "a.pef", "a.arw", "a.sr2", "a.dng", "a.jp2", "a.raf", "a.orf",
                                             "a.psd", "a.rw2", "a.pgf", "a.sp2", "a.raw", "a.EXV"};
    const std::vector<std::string> others = {"a.gif", "a.jpg.txt", "jpg", "a.webp", "a.xml", "a.tif~"};
    std::vector<std::string> all = others;
    all.insert(all.end(), images.begin(), images.end());
    EXPECT_EQ(SelectImageFiles(all), images);
}

// Two objects initialised in turn each keep their own list, so the selection is not shared between
// objects.
TEST(TheSelectionFilter, keepsEachObjectsSelectionApart)
{
    application();
    const auto first = createObject<IShellExtInit>(IID_IShellExtInit);
    const auto second = createObject<IShellExtInit>(IID_IShellExtInit);
    ASSERT_EQ(initialize(first.Get(), std::vector<std::string> {"/p/one.jpg"}), S_OK);
    ASSERT_EQ(initialize(second.Get(), std::vector<std::string> {"/p/two.png"}), S_OK);
    EXPECT_EQ(selection(first), std::vector<std::string> {"/p/one.jpg"});
    EXPECT_EQ(selection(second), std::vector<std::string> {"/p/two.png"});
}

TEST(TheContextMenu, insertsItsEntriesAtTheGivenPlace)
{
    application();
    const auto menu = createObject<IContextMenu>(IID_IContextMenu);
    QMenu host;
    host.addAction(QStringLiteral("Open"));
    host.addAction(QStringLiteral("Rename"));

    // With CMF_DEFAULTONLY nothing is added and 0 is returned.
    EXPECT_EQ(menu->QueryContextMenu(&host, 1, 100, 200, CMF_DEFAULTONLY), 0);
    EXPECT_EQ(host.actions().size(), 2);

    // Inserted at position 1 with first id 100, three popups of three commands each take ids 100
    // to 108, and the return is 9, the number of ids used. With the separators around the entries,
    // the menu grows from 2 actions to 8.
    ASSERT_EQ(menu->QueryContextMenu(&host, 1, 100, 200, CMF_NORMAL), 9);
    const QList<QAction*> actions = host.actions();
    ASSERT_EQ(actions.size(), 8);
    EXPECT_EQ(actions[0]->text(), "Open");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "Export EXIF/IPTC Info");
    EXPECT_EQ(actions[3]->text(), "Import EXIF/IPTC Info");
    EXPECT_TRUE(actions[4]->isSeparator());
    EXPECT_EQ(actions[5]->text(), "Clear Info");
    EXPECT_TRUE(actions[6]->isSeparator());
    EXPECT_EQ(actions[7]->text(), "Rename");

    struct Expected {
        int popup;
        std::vector<std::pair<QString, unsigned>> items;
    };
    // Commands take consecutive ids in menu order, and each command keeps its id in its action's
    // data.
    const std::vector<Expected> popups = {
        {2, {{"XML", 100}, {"CSV", 101}, {"MS Excel", 102}}},
        {3, {{"XML", 103}, {"CSV", 104}, {"MS Excel", 105}}},
        {5, {{"EXIF", 106}, {"IPTC", 107}, {"XMP", 108}}},
    };
    for (const Expected& expected : popups) {
        QMenu* popup = actions[expected.popup]->menu();
        ASSERT_TRUE(popup);
        EXPECT_FALSE(actions[expected.popup]->icon().isNull());
        const QList<QAction*> items = popup->actions();
        // Commands alternate with separators, so they sit at items 0, 2 and 4.
        ASSERT_EQ(items.size(), 5);
        EXPECT_TRUE(items[1]->isSeparator() && items[3]->isSeparator());
        for (std::size_t i = 0; i < expected.items.size(); ++i) {
            QAction* item = items[qsizetype(i * 2)];
            EXPECT_EQ(item->text(), expected.items[i].first);
            EXPECT_EQ(item->data().toUInt(), expected.items[i].second);
            EXPECT_FALSE(item->icon().isNull());
        }
    }
}

// A text verb is refused, and so is offset 10, which lies past the nine commands. Neither shows a
// message.
TEST(TheContextMenu, refusesStringVerbsAndUnknownOffsets)
{
    ShellScene scene;
    const auto menu = createObject<IContextMenu>(IID_IContextMenu);
    CMInvokeCommandInfo info;
    info.verbText = "properties";
    EXPECT_EQ(menu->InvokeCommand(info), E_INVALIDARG);
    info.verbText.reset();
    info.verb = 10;
    EXPECT_EQ(menu->InvokeCommand(info), E_INVALIDARG);
    EXPECT_TRUE(scene.ui.messages.empty());
}
