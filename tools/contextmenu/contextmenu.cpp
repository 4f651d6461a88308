// Shows the context menu of a file or folder as the file list shows it, for
// trying it out and for screenshots. The chosen entry is printed, not run.
//
//   contextmenu PATH

#include "desktop/shellcontextmenu.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QUrl>

#include <clocale>
#include <iostream>

using namespace ZAVEzi;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (argc != 2) {
        std::cerr << "usage: contextmenu PATH\n";
        return 2;
    }
    const std::string path = argv[1];
    // The program's commands for a selection, as the main window offers them.
    QList<QAction*> commands;
    for (const char* text : {"Edit EXIF/IPTC", "Clear EXIF", "Clear IPTC", "Export to XML", "Import from XML"})
        commands.append(new QAction(QString::fromLatin1(text), &app));
    CShellContextMenu menu(path, QFileInfo(QString::fromStdString(path)).isDir(), commands);
    menu.openUrl = [](const QUrl& url) {
        std::cout << "open " << url.toLocalFile().toStdString() << '\n';
        return true;
    };
    menu.openFolderInPane = [](const std::string& folder) { std::cout << "folders pane " << folder << '\n'; };
    QObject::connect(&menu, &QMenu::aboutToHide, &app, &QApplication::quit, Qt::QueuedConnection);
    menu.popup(QPoint(40, 40));
    return app.exec();
}
