// Shows the Options dialog on one of its pages with sample records, for
// looking at it (tools/screenshot.sh). Not part of the program.
//
//   optionsdemo [PAGE]     (0 Columns, 1 35 mm, 2 Settings, 3 Export)

#include <QApplication>

#include <clocale>
#include <string>

#include "editing/efllist.h"
#include "editing/optionspropertydlg.h"
#include "metadata/registry/imiserver.h"

using namespace ZAVEzi;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    CImiServer server;
    const CTagsRegistryServer& registry = server.GetRegistry();
    std::vector<TagId> columns = DefaultColumnIds(registry);
    CEflList efl;
    efl.Add("Canon", "Canon EOS 350D DIGITAL", 1.6);
    efl.Add("NIKON CORPORATION", "NIKON D70", 1.5);
    efl.Add("OLYMPUS IMAGING CORP.", "E-500", 0);
    efl.currentMaker = "PENTAX Corporation";
    efl.currentModel = "PENTAX K10D";
    Settings settings;
    ExportTemplate exportTemplate{{registry.FindTagId("/Exif/Image/Make"), registry.FindTagId("/Exif/Image/Model"),
                                      registry.FindTagId("/Iptc/Application/Caption")},
        "Captions for the agency", 1};
    const int page = argc > 1 ? std::stoi(argv[1]) : 0;
    COptionsPropertyDlg dialog(&columns, &efl, &settings, &exportTemplate, page, CEditDialogHost::Desktop(nullptr));
    return dialog.exec() == QDialog::Accepted ? 0 : 1;
}
