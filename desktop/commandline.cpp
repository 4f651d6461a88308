#include "desktop/commandline.h"

#include "desktop/command.h"
#include "desktop/commandengine.h"
#include "desktop/exception.h"
#include "metadata/files/imiextensions.h"
#include "metadata/registry/imiserver.h"
#include "platform/shell/imishellfolder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>

#include <dirent.h>
#include <sys/stat.h>

namespace {

enum class Keyword { ClearExif, ExportXML, ExportExcel, ImportExcel, ImportXML, ExportCSV, ImportCSV };

struct KeywordEntry {
    std::string_view text;
    Keyword keyword;
};

// The order in which the keywords are looked for; the first found decides,
// wherever it stands in the line among the places a command may stand.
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
};

// The blank-separated words of text that lie outside double quotes: a quote
// opens a quoted stretch up to the next quote, and a word touching a quoted
// stretch is not a keyword candidate, so it is left out.
std::vector<Word> unquotedWords(std::string_view text)
{
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        bool quoted = false;
        bool inQuotes = false;
        for (; i < text.size() && (inQuotes || text[i] != ' '); ++i) {
            if (text[i] == '"') {
                inQuotes = !inQuotes;
                quoted = true;
            }
        }
        if (!quoted)
            words.push_back({ begin, i });
    }
    return words;
}

struct FoundKeyword {
    Keyword keyword;
    Word word;
};

// The tag path an entry's name stands for: Exif/Image/Artist names
// /Exif/Image/Artist; a name written with its leading slash is taken as it stands.
std::string tagPath(std::string_view name)
{
    return name.front() == '/' ? std::string(name) : "/" + std::string(name);
}

// True when word stands in the value of a tag-value entry: the entry (the text
// between the commas around it) begins with the name of a known tag, and the
// word is not that name. A value is never a command, however it was written.
bool standsInTagValue(std::string_view rest, const Word& word, const TagLookup& tagLookup)
{
    const auto comma = rest.rfind(',', word.begin);
    const std::size_t start = comma == std::string_view::npos ? 0 : comma + 1;
    const std::string_view before = trimLeadingBlanks(rest.substr(start, word.begin - start));
    if (before.empty() || !tagLookup)
        return false;
    return tagLookup(tagPath(before.substr(0, std::min(before.find(' '), before.size())))) != 0;
}

// Where a command word may stand: a whole word outside quotes, outside a tag's
// value and, for a line joined from arguments, one whole argument.
struct CommandPositions {
    std::string_view rest;
    std::size_t restOffset = 0; // where rest begins in the line
    const std::vector<ArgumentSpan>* arguments = nullptr;
    const TagLookup* tagLookup = nullptr;

    bool Allow(const Word& word) const
    {
        if (arguments) {
            const std::size_t begin = restOffset + word.begin;
            const std::size_t end = restOffset + word.end;
            if (std::none_of(arguments->begin(), arguments->end(),
                    [&](const ArgumentSpan& span) { return span.begin == begin && span.end == end; }))
                return false;
        }
        return !standsInTagValue(rest, word, *tagLookup);
    }
};

std::optional<FoundKeyword> findKeyword(const CommandPositions& positions)
{
    const std::string_view rest = positions.rest;
    const auto words = unquotedWords(rest);
    for (const auto& entry : keywordOrder) {
        for (const auto& word : words) {
            if (rest.substr(word.begin, word.end - word.begin) == entry.text && positions.Allow(word))
                return FoundKeyword { entry.keyword, word };
        }
    }
    return std::nullopt;
}

// The source file after an import keyword: the rest of the line without the
// keyword, trimmed; when it starts with a quote, the text up to the next quote.
std::string importSource(std::string_view rest, const Word& keyword, const char* syntaxError)
{
    std::string remaining(rest.substr(0, keyword.begin));
    remaining += rest.substr(keyword.end);
    std::string_view source = trimBlanks(remaining);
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
            importSource(rest, found.word, "Syntax error in parameter path to Excel file"));
    case Keyword::ImportXML:
        return std::make_unique<CommandImportXMLMetadata>(
            importSource(rest, found.word, "Syntax error in parameter path to XML file"));
    case Keyword::ImportCSV:
        return std::make_unique<CommandImportCSVMetadata>(
            importSource(rest, found.word, "Syntax error in parameter path to CSV file"));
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
    if (const auto found = findKeyword({ rest, position, arguments, &tagLookup }))
        command_ = keywordCommand(*found, rest);
    else
        command_ = editCommand(rest, tagLookup);
}

CommandLine::~CommandLine() = default;

std::vector<std::string> CommandLine::CollectFiles() const
{
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0)
        throw Exception("Unable to find path", path_);
    if (!S_ISDIR(info.st_mode)) {
        if (!IsSupportedImageName(path_) || !S_ISREG(info.st_mode))
            throw Exception("Unable to open file", path_);
        return { path_ };
    }

    DIR* folder = ::opendir(path_.c_str());
    if (!folder)
        throw Exception("Unable to find path", path_);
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
