#include "desktop/commandline.h"

#include "desktop/command.h"
#include "desktop/commandengine.h"
#include "desktop/exception.h"
#include "metadata/files/imiextensions.h"
#include "metadata/registry/imiserver.h"
#include "platform/fileops/imiatomicwrite.h"
#include "platform/shell/imishellfolder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>

#include <dirent.h>
#include <sys/stat.h>

namespace {

enum class Keyword { ClearExif, ExportXML, ExportExcel, ImportExcel, ImportXML, ExportCSV, ImportCSV };

struct KeywordEntry {
    std::string_view text;
    Keyword keyword;
};

// The command words in their test order: a line of more than one of them is
// refused, and the message names the one first in this table first.
constexpr std::array<KeywordEntry, 7> keywordOrder = { {
    { "ClearExif", Keyword::ClearExif },
    { "ExportXML", Keyword::ExportXML },
    { "ExportExcel", Keyword::ExportExcel },
    { "ImportExcel", Keyword::ImportExcel },
    { "ImportXML", Keyword::ImportXML },
    { "ExportCSV", Keyword::ExportCSV },
    { "ImportCSV", Keyword::ImportCSV },
} };

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

std::string_view trimLeadingBlanks(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return text;
}

struct Word {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool quoted = false; // touches a stretch between double quotes
};

// The blank-separated words of text: a double quote opens a quoted stretch up
// to the next quote, blanks in it included, and a word touching a quoted
// stretch is marked quoted (it is never a command word).
std::vector<Word> splitWords(std::string_view text)
{
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        Word word { i, i, false };
        bool inQuotes = false;
        for (; i < text.size() && (inQuotes || text[i] != ' '); ++i) {
            if (text[i] == '"') {
                inQuotes = !inQuotes;
                word.quoted = true;
            }
        }
        word.end = i;
        words.push_back(word);
    }
    return words;
}

// The tag path an entry's name stands for: Exif/Image/Artist names
// /Exif/Image/Artist; a name written with its leading slash is taken as it stands.
std::string tagPath(std::string_view name)
{
    return name.front() == '/' ? std::string(name) : "/" + std::string(name);
}

// Where a command word may stand: a whole word outside quotes and, for a line
// joined from arguments, one whole argument.
struct CommandPositions {
    std::string_view rest;
    std::size_t restOffset = 0; // where rest begins in the line
    const std::vector<ArgumentSpan>* arguments = nullptr;

    //! The command word that word is; a comma after it ends its entry.
    std::optional<Keyword> KeywordAt(const Word& word) const
    {
        if (word.quoted)
            return std::nullopt;
        std::string_view text = rest.substr(word.begin, word.end - word.begin);
        text = text.substr(0, text.find_last_not_of(',') + 1);
        const auto entry = std::find_if(keywordOrder.begin(), keywordOrder.end(),
            [&](const KeywordEntry& candidate) { return candidate.text == text; });
        if (entry == keywordOrder.end())
            return std::nullopt;
        if (arguments) {
            const std::size_t begin = restOffset + word.begin;
            const std::size_t end = restOffset + word.end;
            if (std::none_of(arguments->begin(), arguments->end(),
                    [&](const ArgumentSpan& span) { return span.begin == begin && span.end == end; }))
                return std::nullopt;
        }
        return entry->keyword;
    }
};

bool isImport(Keyword keyword)
{
    return keyword == Keyword::ImportExcel || keyword == Keyword::ImportXML || keyword == Keyword::ImportCSV;
}

const KeywordEntry& keywordEntry(Keyword keyword)
{
    return *std::find_if(keywordOrder.begin(), keywordOrder.end(),
        [&](const KeywordEntry& entry) { return entry.keyword == keyword; });
}

std::string keywordText(Keyword keyword)
{
    return std::string(keywordEntry(keyword).text);
}

struct FoundKeyword {
    Keyword keyword;
    Word file; // an import's file argument: [begin, end) in rest, empty when none
};

// What the text after the path holds. It is cut into entries at commas; an
// entry that begins with a command word is a command, any other is a tag
// entry (a tag name and its value, whatever words the value holds, and
// whether or not the name is a known tag). After a command word, an import
// takes its file: the next word always (so a file may be named like a
// command), then every word up to the next command word, commas included.
struct LineParts {
    std::vector<FoundKeyword> commands; // in the order of the line
    bool tagEntries = false; // also any other word beside a command
};

LineParts splitLine(const CommandPositions& positions)
{
    const std::string_view rest = positions.rest;
    const auto words = splitWords(rest);
    const auto holdsComma = [&](const Word& word) {
        return rest.substr(word.begin, word.end - word.begin).find(',') != std::string_view::npos;
    };
    LineParts parts;
    enum class Entry { None, Tag, Command } entry = Entry::None;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const Word& word = words[i];
        const auto keyword = positions.KeywordAt(word);
        if (entry == Entry::None)
            entry = keyword ? Entry::Command : Entry::Tag;
        if (keyword && entry == Entry::Command) {
            FoundKeyword found { *keyword, { word.end, word.end } };
            if (isImport(*keyword) && i + 1 < words.size()) {
                std::size_t last = i + 1;
                while (last + 1 < words.size() && !positions.KeywordAt(words[last + 1]))
                    ++last;
                found.file = { words[i + 1].begin, words[last].end };
                i = last;
            }
            parts.commands.push_back(found);
            if (holdsComma(words[i]))
                entry = Entry::None;
        } else if (rest.find_first_not_of(',', word.begin) >= word.end) {
            // Commas alone separate entries.
            entry = Entry::None;
        } else {
            // A tag entry, or a word beside a command that no command takes.
            parts.tagEntries = true;
            // A comma in the word ends its entry.
            if (holdsComma(word))
                entry = Entry::None;
        }
    }
    return parts;
}

// The commands of a line, the first in the test order (ClearExif before any
// other) named first, then the others in the order of the line.
std::string combinedCommandsText(const std::vector<FoundKeyword>& commands)
{
    const auto first = std::min_element(
        commands.begin(), commands.end(), [](const FoundKeyword& a, const FoundKeyword& b) {
            return &keywordEntry(a.keyword) < &keywordEntry(b.keyword);
        });
    std::string others;
    for (auto command = commands.begin(); command != commands.end(); ++command)
        if (command != first)
            others += (others.empty() ? "" : ", ") + keywordText(command->keyword);
    return "Syntax error: " + keywordText(first->keyword) + " cannot be combined with "
        + (commands.size() > 2 ? "other commands (" : "another command (") + others + ")";
}

// The one command a line of command words runs. Refuses a command beside tag
// values or other words, and a line of more than one command: running one of
// them would silently drop the others.
const FoundKeyword& chooseCommand(const LineParts& parts)
{
    const auto& commands = parts.commands;
    if (parts.tagEntries)
        throw Exception(
            "Syntax error: " + keywordText(commands.front().keyword) + " cannot be combined with tag values",
            "");
    if (commands.size() > 1)
        throw Exception(combinedCommandsText(commands), "");
    return commands.front();
}

// The source file of an import: its file argument trimmed; when it starts
// with a quote, the text up to the next quote.
std::string importSource(std::string_view rest, const Word& file, const char* syntaxError)
{
    std::string_view source = trimBlanks(rest.substr(file.begin, file.end - file.begin));
    if (!source.empty() && source.front() == '"') {
        source.remove_prefix(1);
        source = source.substr(0, source.find('"'));
    }
    source = trimBlanks(source);
    if (source.empty())
        throw Exception(syntaxError, "");
    return std::string(source);
}

std::unique_ptr<Command> keywordCommand(const FoundKeyword& found, std::string_view rest)
{
    switch (found.keyword) {
    case Keyword::ClearExif:
        return std::make_unique<CommandClearMetadata>();
    case Keyword::ExportXML:
        return std::make_unique<CommandExportXMLMetadata>();
    case Keyword::ExportExcel:
        return std::make_unique<CommandExportExcelMetadata>();
    case Keyword::ExportCSV:
        return std::make_unique<CommandExportCSVMetadata>();
    case Keyword::ImportExcel:
        return std::make_unique<CommandImportExcelMetadata>(
            importSource(rest, found.file, "Syntax error in parameter path to Excel file"));
    case Keyword::ImportXML:
        return std::make_unique<CommandImportXMLMetadata>(
            importSource(rest, found.file, "Syntax error in parameter path to XML file"));
    case Keyword::ImportCSV:
        return std::make_unique<CommandImportCSVMetadata>(
            importSource(rest, found.file, "Syntax error in parameter path to CSV file"));
    }
    return nullptr;
}

// A value without its trailing blanks and, when it is written between double
// quotes, without that pair of quotes.
std::string_view valueText(std::string_view text)
{
    text = trimBlanks(text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

// "<tag> <value>, <tag> <value>...": a comma always separates (also between
// quotes); empty entries between commas are skipped.
std::unique_ptr<Command> editCommand(std::string_view rest, const TagLookup& tagLookup)
{
    // A line with only a path would rewrite every image without changing a
    // value: nothing asked for it.
    if (trimBlanks(rest).empty())
        throw Exception("Syntax error", "");
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::size_t start = 0;
    while (start <= rest.size()) {
        const auto comma = std::min(rest.find(',', start), rest.size());
        std::string_view entry = rest.substr(start, comma - start);
        start = comma + 1;
        if (entry.empty())
            continue;
        entry = trimLeadingBlanks(entry);
        const auto nameEnd = std::min(entry.find(' '), entry.size());
        const std::string_view nameText = entry.substr(0, nameEnd);
        if (nameText.empty())
            throw Exception("Syntax error in parameter name of tag", "");
        std::string name = tagPath(nameText);
        const std::string_view value = valueText(entry.substr(std::min(nameEnd + 1, entry.size())));
        if (value.empty())
            throw Exception("Syntax error in parameter value", "");
        if (!tagLookup || tagLookup(name) == 0)
            throw Exception("Invalid tag name:", name);
        names.push_back(std::move(name));
        values.emplace_back(value);
    }
    if (names.empty()) // only commas
        throw Exception("Syntax error", "");
    return std::make_unique<CommandEditMetadata>(std::move(names), std::move(values));
}

// Names the path and the cause on standard error, as every failure of a
// run does, and ends the run with text.
[[noreturn]] void throwPathFailure(const char* text, const std::string& path, const std::string& cause)
{
    ReportFailure(path, cause);
    throw Exception(text, path);
}

bool isRegularFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

bool IsSupportedImageName(const std::string& name)
{
    return ZAVEzi::HasSupportedImageExtension(name);
}

CommandLine::CommandLine(const std::string& text) : server_(std::make_unique<ZAVEzi::CImiServer>())
{
    const ZAVEzi::CTagsRegistryServer& registry = server_->GetRegistry();
    parse(text, nullptr, [&registry](const std::string& path) { return registry.FindTagId(path); });
}

CommandLine::CommandLine(const JoinedLine& line) : server_(std::make_unique<ZAVEzi::CImiServer>())
{
    const ZAVEzi::CTagsRegistryServer& registry = server_->GetRegistry();
    parse(line.text, &line.arguments, [&registry](const std::string& path) { return registry.FindTagId(path); });
}

CommandLine::CommandLine(const std::string& text, const TagLookup& tagLookup)
{
    parse(text, nullptr, tagLookup);
}

CommandLine::CommandLine(const JoinedLine& line, const TagLookup& tagLookup)
{
    parse(line.text, &line.arguments, tagLookup);
}

void CommandLine::parse(const std::string& text, const std::vector<ArgumentSpan>* arguments, const TagLookup& tagLookup)
{
    // The path: the text up to the next quote when the line starts with one,
    // else the first blank-separated word.
    const std::string_view line = text;
    std::size_t position = 0;
    if (!line.empty() && line.front() == '"') {
        while (position < line.size() && line[position] == '"')
            ++position;
        const auto end = std::min(line.find('"', position), line.size());
        path_ = line.substr(position, end - position);
        position = std::min(end + 1, line.size());
    } else {
        while (position < line.size() && line[position] == ' ')
            ++position;
        const auto end = std::min(line.find(' ', position), line.size());
        path_ = line.substr(position, end - position);
        position = std::min(end + 1, line.size());
    }
    if (path_.empty())
        throw Exception("Syntax error in parameter path", "");

    const std::string_view rest = line.substr(position);
    const LineParts parts = splitLine({ rest, position, arguments });
    if (parts.commands.empty())
        command_ = editCommand(rest, tagLookup);
    else
        command_ = keywordCommand(chooseCommand(parts), rest);
}

CommandLine::~CommandLine() = default;

std::vector<std::string> CommandLine::CollectFiles() const
{
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) {
        const int error = errno;
        throwPathFailure("Unable to find path", path_, "cannot find it: " + ZAVEzi::SystemErrorText(error));
    }
    if (!S_ISDIR(info.st_mode)) {
        if (!IsSupportedImageName(path_))
            throwPathFailure(
                "Unable to open file", path_, "cannot open it: its name has no supported image ending");
        if (!S_ISREG(info.st_mode))
            throwPathFailure("Unable to open file", path_, "cannot open it: it is no regular file");
        return { path_ };
    }

    DIR* folder = ::opendir(path_.c_str());
    if (!folder) {
        const int error = errno;
        throwPathFailure(
            "Unable to find path", path_, "cannot read the folder: " + ZAVEzi::SystemErrorText(error));
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (!name.empty() && name.front() != '.' && IsSupportedImageName(name))
            names.push_back(name);
    }
    ::closedir(folder);
    // Directory order is arbitrary, and the run replaces files in this
    // folder: the files go in the order the window lists them.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return ZAVEzi::CompareShellNames(a, b) < 0; });

    // The folder's files by their full paths, as they are written into the
    // exports and named in reports.
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path_, error);
    std::string prefix = error ? path_ : absolute.lexically_normal().string();
    if (prefix.back() != '/')
        prefix += '/';
    std::vector<std::string> files;
    for (const auto& name : names) {
        std::string file = prefix + name;
        // Only regular files: a FIFO or device named like an image would hang the run.
        if (isRegularFile(file))
            files.push_back(std::move(file));
    }
    return files;
}

void CommandLine::Execute()
{
    {
        // Nothing is reported as done before the rewritten files are on the disk.
        CommandWriteRun run;
        try {
            for (const auto& file : CollectFiles())
                RunCommandOnImage(*command_, file);
        } catch (...) {
            // The images before the failing one keep their changes; a
            // failure among them is the first one, and the one reported.
            run.CommitPending();
            throw;
        }
        run.Finish();
    }
    throw Exception(SuccessText, "");
}
