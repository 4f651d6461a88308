#pragma once

// What the extension's tests share: a Qt application, a user whose data,
// configuration and Trash folders are temporary, copies of the fixtures, a
// stand-in for the dialogs, and the exiv2 tool as the independent reader.

#include "editing/settingsrecords.h"
#include "platform/registry/imiregistrykey.h"
#include "shellext/shellui.h"
#include "tests/desktop/textfiles.h"

#include <QApplication>
#include <QLineEdit>

#include <array>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/modalwatchdog.h"

#include <gtest/gtest.h>

namespace shelltest {

namespace fs = std::filesystem;

inline QApplication& application()
{
    static int argc = 1;
    static char name[] = "test_shellext";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: destroying it among the other statics
    // at exit runs Qt's clean-up after parts of it are gone.
    static QApplication* app = new QApplication(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    testsupport::WatchModalDialogs(*app);
    return *app;
}

inline std::string buildDir()
{
    const char* build = std::getenv("TAGSMITH_BUILD_DIR");
    return build ? build : TAGSMITH_BUILD_DIR;
}

//! Runs a command line (no shell involved in the arguments the tests pass
//! through files) and returns its standard output; throws when it cannot run.
inline std::string commandOutput(const std::string& command, int* status = nullptr)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::string output;
    std::array<char, 4096> buffer {};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        output.append(buffer.data(), n);
    const int result = pclose(pipe.release());
    if (status)
        *status = result;
    return output;
}

//! Fails the test loudly when a tool the test relies on is missing.
inline bool toolPresent(const std::string& tool)
{
    int status = 0;
    commandOutput("command -v " + tool + " >/dev/null 2>&1", &status);
    return status == 0;
}

//! A path for the tests' shell command lines.
inline std::string quoted(const std::string& path)
{
    std::string text = "'";
    for (char c : path)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

//! The exiv2 tool's "-pa" listing of a file.
inline std::string exiv2Listing(const std::string& path)
{
    if (!toolPresent("exiv2"))
        throw std::runtime_error("the exiv2 tool is missing (tools/dev.sh installs it)");
    return commandOutput("exiv2 -q -pa " + quoted(path) + " 2>/dev/null");
}

//! The dialogs, answered by the test.
class FakeUi : public ZAVEzi::CShellUi {
public:
    struct Message : ZAVEzi::CShellMessage {
        std::string caption;
    };

    void ShowMessage(QWidget*, const std::string& caption, const ZAVEzi::CShellMessage& message) override
    {
        messages.push_back({message, caption});
    }
    std::optional<std::string> ChooseImportFile(QWidget*, ZAVEzi::ShellImportKind, const std::string& folder) override
    {
        ++importQuestions;
        importFolders.push_back(folder);
        return importFile;
    }
    bool OpenLocalFile(const std::string& path) override
    {
        openedFiles.push_back(path);
        return true;
    }
    bool EditMetadata(QWidget*, ZAVEzi::CImiMetadata& block) override
    {
        ++edits;
        return edit ? edit(block) : false;
    }

    std::vector<Message> messages;
    std::optional<std::string> importFile;
    int importQuestions = 0;
    std::vector<std::string> importFolders;
    std::vector<std::string> openedFiles;
    std::function<bool(ZAVEzi::CImiMetadata&)> edit;
    int edits = 0;
};

//! A user of their own: configuration (registry store), data (Trash,
//! file-manager entries) and machine folders below one temporary folder,
//! images in "images", and the dialogs answered by ui.
class ShellScene {
public:
    ShellScene()
        : config_("XDG_CONFIG_HOME", (root.Path() / "config").string())
        , data_("XDG_DATA_HOME", (root.Path() / "data").string())
        , machine_("XDG_CONFIG_DIRS", (root.Path() / "machine").string())
        , override_(ui)
    {
        application();
        fs::create_directories(Images());
        fs::create_directories(root.Path() / "config");
        fs::create_directories(root.Path() / "data");
    }

    fs::path Images() const { return root.Path() / "images"; }
    fs::path Config() const { return root.Path() / "config"; }
    fs::path Data() const { return root.Path() / "data"; }
    fs::path Trash() const { return Data() / "Trash"; }

    //! Copies a fixture into the images folder under name.
    std::string Copy(const std::string& fixtureName, const std::string& name) const
    {
        const fs::path target = Images() / name;
        fs::copy_file(testsupport::Fixture(fixtureName), target, fs::copy_options::overwrite_existing);
        return target.string();
    }
    //! Writes a text file into the images folder.
    std::string Write(const std::string& name, const std::string& text) const
    {
        return WriteText(root, "images/" + name, text);
    }

    //! Stores the desktop program's settings as the extension reads them.
    static void StoreSettings(const ZAVEzi::Settings& settings)
    {
        auto key = ZAVEzi::CImiRegistryKey::Create(ZAVEzi::ImiRegistryRoot::CurrentUser, ZAVEzi::TagsmithKeyPath);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->SetDword("ver", ZAVEzi::SettingsLayoutVersion));
        ASSERT_TRUE(key->SetBinary("Set1", ZAVEzi::EncodeSettings(settings)));
    }

    TempFolder root;
    FakeUi ui;

private:
    ScopedEnv config_;
    ScopedEnv data_;
    ScopedEnv machine_;
    ZAVEzi::CShellUiOverride override_;
};

//! Types a new Artist into the Edit Properties dialog open on exif.jpg (its
//! field shows "Jane Doe"), as the user's typing does: an OK then has a
//! change to write. False when no field shows that name.
inline bool EditTheArtistField(QWidget& dialog, const QString& artist = QStringLiteral("Ann Smith"))
{
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
        if (edit->text() == QStringLiteral("Jane Doe")) {
            edit->setText(artist);
            emit edit->textEdited(edit->text());
            return true;
        }
    return false;
}

} // namespace shelltest
