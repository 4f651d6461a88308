#include "desktop/run.h"

#include "desktop/command.h"
#include "desktop/commandline.h"
#include "desktop/exception.h"
#include "desktop/windowmodule.h"
#include "metadata/files/imienginelog.h"
#include "platform/modules/imiprogrammodule.h"
#include "platform/registry/imiregistrykey.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

constexpr std::string_view StartUpFolderKeyword = "StartUpFolder";

std::string_view trim(std::string_view text, char c)
{
    while (!text.empty() && text.front() == c)
        text.remove_prefix(1);
    while (!text.empty() && text.back() == c)
        text.remove_suffix(1);
    return text;
}

bool endsWith(std::string_view text, std::string_view ending)
{
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// True when text is one stretch between double quotes, with no quote inside.
bool isOneQuotedStretch(std::string_view text)
{
    return text.size() >= 2 && text.front() == '"' && text.back() == '"'
        && text.find('"', 1) == text.size() - 1;
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Stores the folder the window is to open in; throws when it is no folder.
void storeStartUpFolder(const std::vector<std::string>& arguments)
{
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    std::string joined;
    for (const auto& argument : rest)
        joined += (joined.empty() ? "" : " ") + argument;
    const std::string folder(trim(trim(trim(joined, ' '), '"'), ' '));
    if (folder.empty() || !isFolder(folder))
        throw Exception("Directory does not exists", "");
    // The window reads the folder later, from wherever it was started.
    std::error_code error;
    const auto absolute = std::filesystem::absolute(folder, error);
    if (!CommandStartUpFolder(error ? folder : absolute.lexically_normal().string()).Store()) {
        // A store that cannot be read whole is left as it is, and said so
        // first; the setting not kept is said whatever stopped the write.
        if (const std::string damage = ZAVEzi::SettingsStoreProblem(); !damage.empty())
            std::fprintf(stderr, "%s\n", damage.c_str());
        const std::string refused = ZAVEzi::SettingsStoreWriteProblem();
        const std::string problem = "The start-up folder is not kept: "
            + (refused.empty() ? ZAVEzi::RegistryFile(ZAVEzi::ImiRegistryRoot::CurrentUser) + ": cannot be written"
                               : refused)
            + ".";
        std::fprintf(stderr, "%s\n", problem.c_str());
    }
}

// Runs every line of the script; the first line that fails ends it.
[[noreturn]] void runScript(const std::string& fileName)
{
    struct stat info {};
    std::ifstream file;
    if (::stat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        file.open(fileName, std::ios::binary);
    if (!file.is_open())
        throw Exception("Invalid file name: " + fileName, "");
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    constexpr std::string_view delimiters = "\f\r\n";
    std::size_t start = content.find_first_not_of(delimiters);
    while (start != std::string::npos) {
        const auto end = std::min(content.find_first_of(delimiters, start), content.size());
        CommandLine commandLine(content.substr(start, end - start));
        try {
            commandLine.Execute();
        } catch (const Exception& result) {
            if (result.GetText() != SuccessText)
                throw;
        }
        start = content.find_first_not_of(delimiters, end);
    }
    throw Exception(SuccessText, "");
}

// The window and everything it shows are a library of their own, loaded only
// now: batch mode never loads Qt Widgets or QtGui.
int runWindow()
{
    std::string error;
    void* library = ZAVEzi::OpenProgramModule(WindowModuleLibrary, RTLD_NOW | RTLD_LOCAL, &error);
    void* entry = library ? dlsym(library, WindowModuleEntry) : nullptr;
    if (!entry) {
        if (error.empty()) {
            const char* message = dlerror();
            error = message ? message : "no window entry";
        }
        std::fprintf(stderr, "tagsmith: the window cannot be started: %s\n", error.c_str());
        return 1;
    }
    return reinterpret_cast<int (*)()>(entry)();
}

} // namespace

JoinedLine JoinArgumentLine(const std::vector<std::string>& arguments)
{
    JoinedLine line;
    std::string& text = line.text;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (i > 0)
            text += ' ';
        const std::size_t begin = text.size();
        // A quoted value is followed by the comma that ends its pair: the shell
        // hands both over as one argument ("A b",), and a comma between the
        // quotes would cut the value. The path (first) is taken whole.
        std::size_t end = argument.size();
        if (i > 0)
            while (end > 0 && argument[end - 1] == ',')
                --end;
        const std::string_view body(argument.data(), end);
        // An argument already written between quotes ('"a b"') stays as it is:
        // a second pair would leave its text outside any quotes.
        if (argument.find(' ') == std::string::npos || isOneQuotedStretch(body))
            text += argument;
        else
            text += '"' + std::string(body) + '"' + argument.substr(end);
        line.arguments.push_back({ begin, text.size() });
    }
    return line;
}

std::string JoinArguments(const std::vector<std::string>& arguments)
{
    return JoinArgumentLine(arguments).text;
}

RunOutcome Dispatch(const std::vector<std::string>& arguments)
{
    try {
        if (!arguments.empty() && arguments.front() == StartUpFolderKeyword) {
            storeStartUpFolder(arguments);
            return { {}, true };
        }
        if (arguments.size() == 1 && endsWith(arguments.front(), ".txt"))
            runScript(arguments.front());
        CommandLine(JoinArgumentLine(arguments)).Execute();
    } catch (const Exception& result) {
        return { result.GetText(), false };
    } catch (const std::exception& error) {
        // From the writes the run commits after its last image.
        std::fprintf(stderr, "tagsmith: %s\n", error.what());
        std::fflush(stderr);
        return { "Error", false };
    }
}

int Run(const std::vector<std::string>& arguments)
{
    // The engine's warnings and errors name the file they concern.
    ZAVEzi::InstallEngineLogHandler();
    if (arguments.empty())
        return runWindow();
    const RunOutcome outcome = Dispatch(arguments);
    if (outcome.openWindow)
        return runWindow();
    const std::string output = "\n" + outcome.text + "\n";
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::fflush(stdout);
    return outcome.text == SuccessText ? 0 : 1;
}
