#pragma once

// The host program plays the file manager's part for the extension library:
// it finds the library through the class's registration, makes the
// extension object for the selected files and shows its context menu or its
// property pages, or runs one of its commands.

#include "platform/com/shellinterfaces.h"

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QTabWidget;

namespace ZAVEzi {

class CComLibrary;

//! What the command line asks for.
struct CShellHostArguments {
    enum class Mode { Menu, Properties, Command, Register, Unregister };
    Mode mode = Mode::Menu;
    unsigned verb = 0; //!< the command offset of --command
    std::vector<std::string> files;
    //! The files are the selection Nautilus hands a script (its
    //! NAUTILUS_SCRIPT_SELECTED_URIS), not arguments.
    bool nautilusSelection = false;
};

//! The environment variable in which Nautilus hands a script the selection.
inline constexpr const char* NautilusSelectionVariable = "NAUTILUS_SCRIPT_SELECTED_URIS";


//! Parses "--menu FILES", "--properties FILES", "--command VERB FILES",
//! "--register", "--unregister"; "--" may stand before the files (which may
//! then begin with "-"; there may be none); "--nautilus-selection" instead
//! of the files takes them from Nautilus's selection. None, with error set,
//! for anything else.
std::optional<CShellHostArguments> ParseShellHostArguments(const std::vector<std::string>& arguments, std::string& error);

//! The targets of URIs that stand for others (standard::target-uri, as GIO
//! answers it through the gio tool: recent:///... gives the file's file://
//! URI), in their order, all from one gio process; empty for one that has
//! none or that GIO cannot read.
std::vector<std::string> GioTargetUris(const std::vector<std::string>& uris);

//! The local files of a list of URIs, one a line (as Nautilus writes the
//! selection: file:// URIs, percent-encoded; those of its Recent, Starred and
//! Search views resolved through GioTargetUris). None, with error set, when an
//! item is not a local file or not a well-formed URI.
std::optional<std::vector<std::string>> FilesFromUriList(const std::string& uris, std::string& error);

//! The library of the running program's tree: beside it in a build tree,
//! under the install prefix's library folder when installed (for registering it).
std::string ShellLibraryBesideHost();

//! The extension object for files, initialised with them: its IShellExtInit.
//! Fails with the object's result (E_FAIL when no file is an image).
HRESULT CreateShellExtension(const CComLibrary& library, const std::vector<std::string>& files,
                             CComPtr<IShellExtInit>& extension);

//! The Properties window of a selection: one tab per page, with OK, Cancel,
//! Apply and Help.
class CShellPropertySheet : public QDialog {
    Q_OBJECT

public:
    CShellPropertySheet(const std::vector<std::string>& files, QWidget* parent = nullptr);
    ~CShellPropertySheet() override;

    //! The extension's callback for AddPages (param: the sheet).
    static bool AddPage(std::unique_ptr<CPropSheetPage>& page, std::intptr_t param);
    int PageCount() const;
    //! Whether a page tells of something that failed while the sheet was open.
    bool PageFailed() const;

private:
    void initializePage(int index);
    bool applyPages();
    void showHelp();

    QTabWidget* tabs_ = nullptr;
    std::vector<std::unique_ptr<CPropSheetPage>> pages_;
    std::vector<bool> initialized_;
};

//! Runs the host; the program's exit status: 0 when everything asked for
//! succeeded, 1 when something failed (a file among others, too), 2 for a
//! command line it cannot read. Without a display it says so on standard
//! error and returns 1 (registering needs none).
int RunShellHost(int argc, char** argv);

//! The menu, Properties or command part of the host, in the running
//! application: every failure goes to standard error and into a message box.
//! The exit status as above.
int RunShellHostRequest(const CShellHostArguments& arguments);

} // namespace ZAVEzi
