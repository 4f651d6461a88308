#include "shellext/host/shellhost.h"

#include "platform/com/comlibrary.h"
#include "platform/com/contextmenuextensions.h"
#include "platform/display/imidisplay.h"
#include "shellext/shellexports.h"
#include "shellext/shellinstalllayout.h"
#include "shellext/shellmodule.h"
#include "shellext/shellverbs.h"

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <filesystem>

namespace ZAVEzi {

namespace {

constexpr const char* usage =
    "usage: tagsmith-shell --menu FILES | --properties FILES | --command VERB FILES | --register | --unregister\n"
    "VERB: export-xml export-csv export-excel import-xml import-csv import-excel clear-exif clear-iptc clear-xmp "
    "clear-all";

//! The first id the host gives the extension's menu entries.
constexpr unsigned firstMenuId = 1;

QString qText(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::string hexResult(HRESULT result)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        text += hex[(static_cast<std::uint32_t>(result) >> shift) & 0xF];
    return text;
}

int registerLibrary(bool add)
{
    std::string error;
    const auto library = CComLibrary::Load(ShellLibraryBesideHost(), error);
    if (!library) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const HRESULT result = add ? library->RegisterServer() : library->UnregisterServer();
    if (Failed(result)) {
        std::fprintf(stderr, "%s failed (%s)\n", add ? "Registering" : "Unregistering", hexResult(result).c_str());
        return 1;
    }
    std::printf("%s\n", add ? "The file-manager extension is registered." : "The file-manager extension is unregistered.");
    return 0;
}

//! Tells the user of a failure: on standard error, and in a message box (the
//! host is started by a file manager, where nobody sees standard error).
void reportFailure(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(ShellProductName), qText(text), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("hostFailure"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

//! The exit status of an invoked command: S_FALSE tells that some file failed.
int commandStatus(HRESULT result) { return result == S_OK ? 0 : 1; }

int showMenu(IShellExtInit* extension)
{
    CComPtr<IContextMenu> contextMenu;
    extension->QueryInterface(IID_IContextMenu, contextMenu.Out());
    QMenu menu;
    menu.setObjectName(QStringLiteral("shellMenu"));
    CContextMenuExtensions extensions;
    if (!extensions.Add(contextMenu.Get(), menu))
        return 1;
    QPoint at = QCursor::pos();
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && !screen->geometry().contains(at))
        at = screen->geometry().center();
    const auto result = extensions.Invoke(menu.exec(at), nullptr);
    return result ? commandStatus(*result) : 0;
}

int showProperties(IShellExtInit* extension, const std::vector<std::string>& files)
{
    CComPtr<IShellPropSheetExt> pages;
    extension->QueryInterface(IID_IShellPropSheetExt, pages.Out());
    if (!pages)
        return 1;
    CShellPropertySheet sheet(files);
    if (Failed(pages->AddPages(&CShellPropertySheet::AddPage, reinterpret_cast<std::intptr_t>(&sheet)))
        || sheet.PageCount() == 0)
        return 1;
    sheet.exec();
    return sheet.PageFailed() ? 1 : 0;
}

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
    if (next < arguments.size() && arguments[next] == "--")
        ++next;
    // No files is no image among them, which the user is told of: the Open
    // With entry started from the applications menu gets none.
    parsed.files.assign(arguments.begin() + std::ptrdiff_t(next), arguments.end());
    error.clear();
    return parsed;
}

std::string ShellLibraryBesideHost()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return ShellCompanionPath(program.string(), ShellLibraryName, TAGSMITH_SHELL_LIBRARY_FROM_HOST);
}

HRESULT CreateShellExtension(const CComLibrary& library, const std::vector<std::string>& files,
                             CComPtr<IShellExtInit>& extension)
{
    return CreateFileExtension(library, CLSID_OrreryShlExt, files, extension);
}

CShellPropertySheet::CShellPropertySheet(const std::vector<std::string>& files, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("propertySheet"));
    const QString first = files.empty() ? QString() : QString::fromStdString(std::filesystem::path(files.front()).filename().string());
    setWindowTitle(files.size() > 1 ? tr("%1, ... Properties").arg(first) : tr("%1 Properties").arg(first));
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("pages"));
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply | QDialogButtonBox::Help, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    layout->addWidget(buttons);
    connect(tabs_, &QTabWidget::currentChanged, this, &CShellPropertySheet::initializePage);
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
    sheet->initializePage(sheet->tabs_->currentIndex());
    return true;
}

int CShellPropertySheet::PageCount() const { return int(pages_.size()); }

bool CShellPropertySheet::PageFailed() const
{
    return std::any_of(pages_.begin(), pages_.end(), [](const auto& page) { return page->failed && page->failed(); });
}

void CShellPropertySheet::initializePage(int index)
{
    if (index < 0 || std::size_t(index) >= pages_.size() || initialized_[std::size_t(index)])
        return;
    initialized_[std::size_t(index)] = true;
    if (pages_[std::size_t(index)]->initialize)
        pages_[std::size_t(index)]->initialize(tabs_->widget(index));
}

bool CShellPropertySheet::applyPages()
{
    for (const auto& page : pages_)
        if (page->apply && !page->apply())
            return false;
    return true;
}

void CShellPropertySheet::showHelp()
{
    const int index = tabs_->currentIndex();
    if (index >= 0 && std::size_t(index) < pages_.size() && pages_[std::size_t(index)]->help)
        pages_[std::size_t(index)]->help();
}

int RunShellHost(int argc, char** argv)
{
    std::string error;
    const auto arguments = ParseShellHostArguments(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!arguments) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    using Mode = CShellHostArguments::Mode;
    if (arguments->mode == Mode::Register || arguments->mode == Mode::Unregister)
        return registerLibrary(arguments->mode == Mode::Register);
    // Qt ends the process when it finds no display; say why instead.
    if (!DisplayAvailable()) {
        std::fprintf(stderr, "%s\n", NoDisplayMessage);
        return 1;
    }
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationDisplayName(QString::fromLatin1(ShellProductName));
    return RunShellHostRequest(*arguments);
}

int RunShellHostRequest(const CShellHostArguments& arguments)
{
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
        reportFailure(initialized == E_FAIL ? "No image file among the selected files."
                                            : "The extension failed (" + hexResult(initialized) + ")");
        return 1;
    }
    switch (arguments.mode) {
    case CShellHostArguments::Mode::Menu:
        return showMenu(extension.Get());
    case CShellHostArguments::Mode::Properties:
        return showProperties(extension.Get(), arguments.files);
    default:
        return runCommand(extension.Get(), arguments.verb);
    }
}

} // namespace ZAVEzi
