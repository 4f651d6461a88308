// Opens the Edit Properties dialog (or one of its field dialogs) on an image,
// for trying it out and for screenshots. Nothing is written to the image: on
// OK the changed items are printed.
//
//   editproperties IMAGE [--tab N] [--file-manager]
//   editproperties IMAGE --dialog date|gps [--file-manager]

#include "editing/dialogtabctrl.h"
#include "editing/editdatetimedlg.h"
#include "editing/editgpscoorddlg.h"
#include "editing/editmetadatapropertydlg.h"
#include "metadata/files/imiimage.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"

#include <QApplication>
#include <QStringList>

#include <clocale>
#include <iostream>

using namespace ZAVEzi;

namespace {

// Prints the usage line and returns 2, so every `return usage();` ends the program with status 2
// for a missing image or a bad option.
int usage()
{
    std::cerr << "usage: editproperties IMAGE [--tab N] [--dialog date|gps] [--file-manager]\n";
    return 2;
}

// Only items marked modified are printed, each as its tag path, " = " and its value text;
// "(deleted)" is printed unless GetValueText replaces it.
void printChanges(const CImiMetadata& block)
{
    for (const CImiMetadataItem& item : block.Items()) {
        if (!item.IsModified())
            continue;
        std::string text = "(deleted)";
        block.GetValueText(item.GetTagId(), text);
        std::cout << CTagsRegistryServer::GetTagPath(CImiServer::FindNode(item.GetTagId())) << " = " << text
                  << '\n';
    }
}

} // namespace

int main(int argc, char** argv)
{
    // QApplication is constructed first and LC_NUMERIC is reset to "C" after it, so numbers are
    // read and printed with a point as the separator.
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QStringList args = QApplication::arguments();
    args.removeFirst();
    if (args.isEmpty())
        return usage();
    // The image path is always the first argument; the options may follow in any order.
    const std::string path = args.takeFirst().toStdString();
    int tab = 0;
    QString dialog;
    bool fileManager = false;
    // --tab and --dialog take the next argument only if one is left, so a trailing "--tab" falls
    // to usage and exits 2; a repeated option keeps its last value, and a --tab that is not a
    // number reads as 0, the first tab.
    while (!args.isEmpty()) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--tab") && !args.isEmpty())
            tab = args.takeFirst().toInt();
        else if (option == QLatin1String("--dialog") && !args.isEmpty())
            dialog = args.takeFirst();
        else if (option == QLatin1String("--file-manager"))
            fileManager = true;
        else
            return usage();
    }

    CImiServer server;
    CImiAutoRef<CImiImage> image = CImiServer::OpenImage(path);
    // Exits 1 both when the image cannot be opened and when reading its metadata does not return
    // S_IMI_OK.
    if (!image || image->ReadMetadata() != S_IMI_OK) {
        std::cerr << "Cannot read " << path << '\n';
        return 1;
    }
    CImiMetadata block(*image->GetMetadata());
    // The host is the file-manager one with --file-manager, otherwise the desktop one with no
    // parent window.
    const CEditDialogHost host = fileManager ? CEditDialogHost::FileManager() : CEditDialogHost::Desktop(nullptr);
    auto& registry = *CTagsRegistryServer::GetInstance();

    // With --dialog date or gps only that field dialog is shown, with the tag's current value; its
    // result is ignored and the exit status is 0.
    if (dialog == QLatin1String("date")) {
        CEditDateTimeDlg dateDialog;
        dateDialog.SetValue(block.GetValue(registry.FindTagId("/Exif/Photo/DateTimeOriginal")));
        dateDialog.exec();
        return 0;
    }
    if (dialog == QLatin1String("gps")) {
        CEditGpsCoordDlg gpsDialog(host, CEditGpsCoordDlg::Latitude);
        gpsDialog.SetValue(block.GetValue(registry.FindTagId("/Exif/Gps/Latitude")));
        gpsDialog.exec();
        return 0;
    }
    // Any other --dialog value is a usage error, and it is checked only after both known names.
    if (!dialog.isEmpty())
        return usage();

    CEditMetadataPropertyDlg properties(&block, host);
    properties.GetTabCtrl()->SetCurSel(tab);
    // Changes are printed only when the dialog is accepted; Cancel prints nothing.
    if (properties.DoModal() == QDialog::Accepted)
        printChanges(block);
    return 0;
}
