// Shows the context menu of a file or folder as the file list shows it, for
// trying it out and for screenshots. The chosen entry is printed, not run.
// With ENTRY, the sub-menu of that entry (e.g. "Clear Info" of the registered
// file-manager extension) is opened too.
//
//   contextmenu PATH [ENTRY]

#include "desktop/shellcontextmenu.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>
#include <QUrl>

#include <clocale>
#include <iostream>

using namespace ZAVEzi;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: contextmenu PATH [ENTRY]\n";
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
    QObject::connect(&menu, &QMenu::triggered, [](QAction* chosen) { std::cout << chosen->text().toStdString() << '\n'; });
    menu.popup(QPoint(40, 40));
    if (argc == 3) {
        // As a user would: the entry chosen by keyboard once the menu shows.
        const QString entry = QString::fromUtf8(argv[2]);
        QTimer::singleShot(300, &menu, [&menu, entry] {
            for (QAction* action : menu.actions())
                if (action->menu() && action->text() == entry) {
                    menu.setActiveAction(action);
                    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
                    QApplication::sendEvent(&menu, &right);
                }
        });
    }
    return app.exec();
}
