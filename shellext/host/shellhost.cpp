/*
 * Runs the file-manager host. It parses the command line, then either registers or unregisters the
 * shell library, or chooses a display, starts Qt and drives the registered extension with the
 * selected files. The extension can be shown as a context menu or a property sheet, or run as a
 * single command. For a Nautilus selection the files come from a URI list in an environment
 * variable; any URI that is not a local file URI is resolved through the gio tool.
 * CShellPropertySheet shows the extension's pages as tabs, initializes each page the first time it
 * is shown, and applies all pages on OK or Apply. Exit status is 2 for bad arguments, 1 for a
 * failure and 0 for success.
 */
#include "shellext/host/shellhost.h"

#include "platform/com/comlibrary.h"
#include "platform/com/contextmenuextensions.h"
#include "platform/display/imidisplay.h"
#include "shellext/propertiestitle.h"
#include "shellext/shellexports.h"
#include "shellext/shellinstalllayout.h"
#include "shellext/shellmodule.h"
#include "shellext/shellverbs.h"

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace ZAVEzi {

namespace {

// Also the parser's default error text: ParseShellHostArguments sets error to it first, so every
// rejected form prints it.
constexpr const char* usage =
    "usage: tagsmith-shell --menu FILES | --properties FILES | --command VERB FILES | --register | --unregister\n"
    "FILES: the files (after \"--\" when one begins with \"-\"), or --nautilus-selection\n"
    "VERB: export-xml export-csv export-excel import-xml import-csv import-excel clear-exif clear-iptc clear-xmp "
    "clear-all";

//! The first id the host gives the extension's menu entries.
constexpr unsigned firstMenuId = 1;

// The explicit length keeps the whole text, including any embedded NUL byte.
QString qText(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Loads the library beside the host and calls its register or unregister entry. Returns 1 if
// loading fails (printing the load error here) or the call fails; returns 0 otherwise.
int registerLibrary(bool add)
{
    std::string error;
    const auto library = CComLibrary::Load(ShellLibraryBesideHost(), error);
    if (!library) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // A failure is told by the library itself, with its cause.
    if (Failed(add ? library->RegisterServer() : library->UnregisterServer()))
        return 1;
    std::printf("%s\n", add ? "The file-manager extension is registered." : "The file-manager extension is unregistered.");
    return 0;
}

//! Tells the user of a failure: on standard error, and in a message box (the
//! host is started by a file manager, where nobody sees standard error).
void reportFailure(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    // Plain text format, so a file name holding markup characters is shown as written.
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(ShellProductName), qText(text), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("hostFailure"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

//! The exit status of an invoked command: S_FALSE tells that some file failed.
int commandStatus(HRESULT result) { return result == S_OK ? 0 : 1; }

// The extension fills a QMenu through its IContextMenu, and the chosen entry is invoked. When
// Invoke yields no result, the status is 0, not a failure.
int showMenu(IShellExtInit* extension)
{
    CComPtr<IContextMenu> contextMenu;
    extension->QueryInterface(IID_IContextMenu, contextMenu.Out());
    QMenu menu;
    menu.setObjectName(QStringLiteral("shellMenu"));
    CContextMenuExtensions extensions;
    if (!extensions.Add(contextMenu.Get(), menu))
        return 1;
    // The cursor position is used unless it lies outside the primary screen's geometry; then the
    // menu opens at that screen's centre.
    QPoint at = QCursor::pos();
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && !screen->geometry().contains(at))
        at = screen->geometry().center();
    const auto result = extensions.Invoke(menu.exec(at), nullptr);
    return result ? commandStatus(*result) : 0;
}

// Returns 1 if any of these holds: the extension has no property-sheet interface, AddPages fails,
// or AddPages adds no page. Otherwise the sheet runs modally, and the status is 1 if any page
// reports a failure once it closes.
int showProperties(IShellExtInit* extension, const std::vector<std::string>& files)
{
    CComPtr<IShellPropSheetExt> pages;
    extension->QueryInterface(IID_IShellPropSheetExt, pages.Out());
    if (!pages)
        return 1;
    CShellPropertySheet sheet(files);
    // The sheet's address travels as the integer param that AddPage casts back, so sheet must live
    // until AddPages returns.
    if (Failed(pages->AddPages(&CShellPropertySheet::AddPage, reinterpret_cast<std::intptr_t>(&sheet)))
        || sheet.PageCount() == 0)
        return 1;
    sheet.exec();
    return sheet.PageFailed() ? 1 : 0;
}

// Invokes one verb directly, with no menu. S_OK gives 0; any other result gives 1, including
// S_FALSE for a partly failed selection.
int runCommand(IShellExtInit* extension, unsigned verb)
{
    CComPtr<IContextMenu> contextMenu;
    extension->QueryInterface(IID_IContextMenu, contextMenu.Out());
    if (!contextMenu)
        return 1;
    CMInvokeCommandInfo info;
    info.verb = verb;
    return commandStatus(contextMenu->InvokeCommand(info));
}

} // namespace

// Accepted forms are --register or --unregister alone, or --menu, --properties or --command VERB
// followed by the files. The files are either exactly "--nautilus-selection" or a list, optionally
// after one "--". Example: {"--command", "clear-xmp", "--", "-a.jpg"} gives mode Command, that
// verb's number and files {"-a.jpg"}. error is cleared only on success.
std::optional<CShellHostArguments> ParseShellHostArguments(const std::vector<std::string>& arguments, std::string& error)
{
    error = usage;
    if (arguments.empty())
        return std::nullopt;
    CShellHostArguments parsed;
    const std::string& mode = arguments.front();
    std::size_t next = 1;
    if (mode == "--register" || mode == "--unregister") {
        parsed.mode = mode == "--register" ? CShellHostArguments::Mode::Register : CShellHostArguments::Mode::Unregister;
        if (arguments.size() != 1)
            return std::nullopt;
        return parsed;
    }
    if (mode == "--menu") {
        parsed.mode = CShellHostArguments::Mode::Menu;
    } else if (mode == "--properties") {
        parsed.mode = CShellHostArguments::Mode::Properties;
    } else if (mode == "--command" && arguments.size() > 1) {
        const auto command = ShellCommandFromVerb(arguments[1]);
        if (!command) {
            error = "Unknown command: " + arguments[1] + "\n" + usage;
            return std::nullopt;
        }
        parsed.mode = CShellHostArguments::Mode::Command;
        parsed.verb = static_cast<unsigned>(*command);
        next = 2;
    } else {
        return std::nullopt;
    }
    // --nautilus-selection counts only as the sole remaining argument. In "--menu
    // --nautilus-selection x" both words become file names.
    if (next + 1 == arguments.size() && arguments[next] == "--nautilus-selection") {
        parsed.nautilusSelection = true;
        error.clear();
        return parsed;
    }
    // Only one leading "--" is dropped; a second "--" would be taken as a file name.
    if (next < arguments.size() && arguments[next] == "--")
        ++next;
    // No files is no image among them, which the user is told of: the Open
    // With entry started from the applications menu gets none.
    parsed.files.assign(arguments.begin() + std::ptrdiff_t(next), arguments.end());
    error.clear();
    return parsed;
}

namespace {

//! The target of each location in what "gio info -a standard::target-uri"
//! wrote on both its channels, read as one: as it goes, the tool writes a
//! block starting "uri: " for each location it reads (its attributes after
//! "attributes:", their values escaped) and a line "gio: URI: cause" on
//! standard error for each it cannot read, so the order is the locations'.
//! Empty for one without a target.
std::vector<std::string> gioInfoTargets(std::string_view text)
{
    static constexpr std::string_view attribute = "  standard::target-uri: ";
    std::vector<std::string> targets;
    bool inBlock = false;
    bool inAttributes = false;
    // Splits at '\n'. The last line needs no newline, because std::min turns npos into the text's
    // end.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Each block start or error line opens a new slot, so a location gio cannot read still
        // keeps its place, with an empty target. Attribute lines are read only after a slot
        // exists, which keeps targets.back() valid.
        if (line.starts_with("uri: ") || line.starts_with("gio: ")) {
            targets.emplace_back();
            inBlock = line.starts_with("uri: ");
            inAttributes = false;
        } else if (inBlock && line == "attributes:") {
            inAttributes = true;
        } else if (inAttributes && line.starts_with(attribute) && targets.back().empty()) {
            targets.back() = line.substr(attribute.size());
        }
    }
    return targets;
}

//! Asks one gio process for the targets of uris, in their order. None when
//! its answer does not hold one location's for each (a name that breaks the
//! lines of its block); all empty when the tool does not end.
std::optional<std::vector<std::string>> askGioForTargets(const QString& gio, const std::vector<std::string>& uris)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The C locale keeps the labels that gioInfoTargets matches in their untranslated form.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    // Error lines and blocks arrive in one stream, in the order written, which the pairing with
    // uris relies on.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // With standard input on the null device, gio cannot wait for input.
    process.setStandardInputFile(QProcess::nullDevice());
    QStringList arguments {QStringLiteral("info"), QStringLiteral("-a"), QStringLiteral("standard::target-uri"),
                           QStringLiteral("--")};
    for (const std::string& uri : uris)
        arguments << qText(uri);
    process.start(gio, arguments);
    // Ten seconds, and one more for each further item of a long selection.
    const int wait = int(std::min<std::size_t>(9000 + 1000 * uris.size(), 600000));
    // On a timeout or crash the process is killed and every URI gets an empty target. Such items
    // later fail as non-local instead of vanishing from the selection.
    if (!process.waitForFinished(wait) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished(1000);
        return std::vector<std::string>(uris.size());
    }
    std::vector<std::string> targets = gioInfoTargets(process.readAll().toStdString());
    // A count mismatch means some block cannot be matched to its URI, so none of the answer is
    // used.
    if (targets.size() != uris.size())
        return std::nullopt;
    return targets;
}

} // namespace

// Gives one empty target per URI when gio is not found. With no URIs it starts no process and
// returns an empty list.
std::vector<std::string> GioTargetUris(const std::vector<std::string>& uris)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty() || uris.empty())
        return std::vector<std::string>(uris.size());
    if (auto targets = askGioForTargets(gio, uris))
        return *targets;
    // An answer that cannot be told apart: one location a question.
    std::vector<std::string> targets;
    for (const std::string& uri : uris)
        targets.push_back(uris.size() > 1 ? askGioForTargets(gio, {uri}).value_or(std::vector<std::string>(1)).front()
                                          : std::string());
    return targets;
}

namespace {

//! The local path of a file URI ("file:///p" or "file://localhost/p"); none
//! when it is another kind of URI.
std::optional<std::string_view> fileUriPath(std::string_view uri)
{
    static constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size() || QByteArray::fromRawData(uri.data(), qsizetype(scheme.size())).toLower() != scheme.data())
        return std::nullopt;
    uri.remove_prefix(scheme.size());
    const std::size_t slash = uri.find('/');
    const std::string_view host = uri.substr(0, slash);
    if (slash == std::string_view::npos || !(host.empty() || host == "localhost"))
        return std::nullopt;
    return uri.substr(slash);
}

} // namespace

std::optional<std::vector<std::string>> FilesFromUriList(const std::string& uris, std::string& error)
{
    // The value of one hex digit, or -1 for any other character.
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::vector<std::string> items;
    // One URI per line: a trailing '\r' is dropped and empty lines are skipped.
    for (std::size_t start = 0; start < uris.size();) {
        const std::size_t end = std::min(uris.find('\n', start), uris.size());
        std::string uri = uris.substr(start, end - start);
        start = end + 1;
        if (!uri.empty() && uri.back() == '\r')
            uri.pop_back();
        if (!uri.empty())
            items.push_back(std::move(uri));
    }
    // Nautilus's Recent, Starred and Search views pass URIs of their own
    // (recent:///...), which GIO resolves to the files they stand for.
    std::vector<std::string> others;
    // Only the non-file URIs go to gio, in list order, so nextTarget walks targets in step with
    // items.
    for (const std::string& uri : items)
        if (!fileUriPath(uri))
            others.push_back(uri);
    const std::vector<std::string> targets = GioTargetUris(others);
    std::vector<std::string> files;
    std::size_t nextTarget = 0;
    for (const std::string& uri : items) {
        std::optional<std::string_view> local = fileUriPath(uri);
        if (!local)
            local = fileUriPath(targets[nextTarget++]);
        if (!local) {
            error = "The file manager passed an item that is not a local file: " + uri;
            return std::nullopt;
        }
        const std::string_view rest = *local;
        std::string path;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] != '%') {
                path += rest[i];
                continue;
            }
            // A '%' needs two characters after it; one among the last two characters is malformed.
            // Example: "/a%2" fails, while "/a%20b" decodes to "/a b".
            const int high = i + 2 < rest.size() ? hex(rest[i + 1]) : -1;
            const int low = i + 2 < rest.size() ? hex(rest[i + 2]) : -1;
            // %00 is rejected, since a NUL byte cannot be part of a path.
            if (high < 0 || low < 0 || (high == 0 && low == 0)) {
                error = "The file manager passed an item that is not a well-formed file URI: " + uri;
                return std::nullopt;
            }
            path += char(high * 16 + low);
            i += 2;
        }
        files.push_back(std::move(path));
    }
    return files;
}

std::string ShellLibraryBesideHost()
{
    std::error_code error;
    // If /proc/self/exe cannot be read, program is empty and that empty path is passed on.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return ShellCompanionPath(program.string(), ShellLibraryName, TAGSMITH_SHELL_LIBRARY_FROM_HOST);
}

HRESULT CreateShellExtension(const CComLibrary& library, const std::vector<std::string>& files,
                             CComPtr<IShellExtInit>& extension)
{
    // The initialization result is passed through unchanged; RunShellHostRequest reads E_FAIL as
    // "no image among the files".
    return CreateFileExtension(library, CLSID_OrreryShlExt, files, extension);
}

CShellPropertySheet::CShellPropertySheet(const std::vector<std::string>& files, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("propertySheet"));
    // The title is built from the first file and the count, with an empty name when there are no
    // files.
    setWindowTitle(PropertiesWindowTitle(files.empty() ? std::string() : files.front(), files.size()));
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("pages"));
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply | QDialogButtonBox::Help, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    layout->addWidget(buttons);
    // Switching to a tab initializes its page the first time that tab is shown.
    connect(tabs_, &QTabWidget::currentChanged, this, &CShellPropertySheet::initializePage);
    // OK closes only when every page applies. Apply applies without closing, and Cancel closes
    // without applying.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (applyPages())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] { applyPages(); });
    connect(buttons, &QDialogButtonBox::helpRequested, this, &CShellPropertySheet::showHelp);
    resize(480, 560);
}

CShellPropertySheet::~CShellPropertySheet()
{
    // The page widgets go before the pages that made their content.
    delete tabs_;
}

// The callback handed to AddPages. It takes ownership of page and adds an empty widget as its tab,
// which the page fills when initialized. Returns false for a null sheet or page.
bool CShellPropertySheet::AddPage(std::unique_ptr<CPropSheetPage>& page, std::intptr_t param)
{
    auto* sheet = reinterpret_cast<CShellPropertySheet*>(param);
    if (!sheet || !page)
        return false;
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("page%1").arg(sheet->pages_.size()));
    sheet->pages_.push_back(std::move(page));
    sheet->initialized_.push_back(false);
    sheet->tabs_->addTab(widget, qText(sheet->pages_.back()->title));
    // The first tab added becomes current and is initialized at once, through currentChanged or
    // this call. The initialized_ flag keeps that to one time; later pages wait until their tab is
    // chosen.
    sheet->initializePage(sheet->tabs_->currentIndex());
    return true;
}

int CShellPropertySheet::PageCount() const { return int(pages_.size()); }

bool CShellPropertySheet::PageFailed() const
{
    // A page without a failed callback counts as not failed.
    return std::any_of(pages_.begin(), pages_.end(), [](const auto& page) { return page->failed && page->failed(); });
}

void CShellPropertySheet::initializePage(int index)
{
    // The bounds check also rejects the -1 index that currentChanged gives when no tab is current.
    if (index < 0 || std::size_t(index) >= pages_.size() || initialized_[std::size_t(index)])
        return;
    // Marked before the call, so a page is never initialized twice, even if its initialize
    // switches tabs.
    initialized_[std::size_t(index)] = true;
    if (pages_[std::size_t(index)]->initialize)
        pages_[std::size_t(index)]->initialize(tabs_->widget(index));
}

bool CShellPropertySheet::applyPages()
{
    // Stops at the first page whose apply returns false, leaving later pages unapplied. Pages with
    // no apply callback are skipped.
    for (const auto& page : pages_)
        if (page->apply && !page->apply())
            return false;
    return true;
}

void CShellPropertySheet::showHelp()
{
    const int index = tabs_->currentIndex();
    // Help goes to the current page only; nothing happens if that page has none.
    if (index >= 0 && std::size_t(index) < pages_.size() && pages_[std::size_t(index)]->help)
        pages_[std::size_t(index)]->help();
}

int RunShellHost(int argc, char** argv)
{
    std::string error;
    // argv[0], the program's own path, is left out of the parsed arguments.
    const auto arguments = ParseShellHostArguments(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!arguments) {
        std::fprintf(stderr, "%s\n", error.c_str());
        // Bad arguments exit with 2, after printing the usage or unknown-command text.
        return 2;
    }
    using Mode = CShellHostArguments::Mode;
    // Registration runs before any display check or QApplication, so it works without a display.
    if (arguments->mode == Mode::Register || arguments->mode == Mode::Unregister)
        return registerLibrary(arguments->mode == Mode::Register);
    // Qt ends the process when it reaches no display; say why instead.
    const CImiDisplayChoice display = ChooseDisplay();
    if (!display.problem.empty()) {
        std::fprintf(stderr, "%s\n", display.problem.c_str());
        return 1;
    }
    CImiPlatformRequest platform(display);
    QApplication application(argc, argv);
    platform.End();
    // Numeric formatting is reset to C after QApplication is built, so C-library number
    // conversions use '.' as the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationDisplayName(QString::fromLatin1(ShellProductName));
    return RunShellHostRequest(*arguments);
}

int RunShellHostRequest(const CShellHostArguments& request)
{
    // A copy, so that a Nautilus selection can replace its files.
    CShellHostArguments arguments = request;
    if (arguments.nautilusSelection) {
        // The script's arguments may have had field codes expanded in them:
        // the selection comes from the URIs, which carry every name whole.
        const char* uris = std::getenv(NautilusSelectionVariable);
        if (!uris) {
            reportFailure(std::string("The file manager passed no selection (") + NautilusSelectionVariable + " is not set).");
            return 1;
        }
        std::string error;
        auto files = FilesFromUriList(uris, error);
        if (!files) {
            reportFailure(error);
            return 1;
        }
        arguments.files = std::move(*files);
    }
    // Checking registration first gives a clear hint before any load is tried; a failed load gets
    // the same hint after its own error.
    if (!ComInprocServerPath(CLSID_OrreryShlExt)) {
        reportFailure("The file-manager extension is not registered. Run tagsmith-shell --register first.");
        return 1;
    }
    std::string error;
    const auto library = CComLibrary::LoadRegistered(CLSID_OrreryShlExt, error);
    if (!library) {
        reportFailure(error + " Run tagsmith-shell --register first.");
        return 1;
    }
    CComPtr<IShellExtInit> extension;
    const HRESULT initialized = CreateShellExtension(*library, arguments.files, extension);
    if (Failed(initialized)) {
        // E_FAIL from initialization is reported as no image among the selection; any other code
        // is shown by name.
        reportFailure(initialized == E_FAIL ? "No image file among the selected files."
                                            : "The extension failed (" + ResultToString(initialized) + ")");
        return 1;
    }
    switch (arguments.mode) {
    case CShellHostArguments::Mode::Menu:
        return showMenu(extension.Get());
    case CShellHostArguments::Mode::Properties:
        return showProperties(extension.Get(), arguments.files);
    // Command mode runs the verb parsed from its name, with no menu.
    default:
        return runCommand(extension.Get(), arguments.verb);
    }
}

} // namespace ZAVEzi
