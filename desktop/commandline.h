#pragma once

// One batch command line: the file or folder to work on and its command.

#include "metadata/registry/tagid.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Command;
namespace ZAVEzi {
class CImiServer;
}

//! The id of a tag path ("/Exif/Image/Artist"), 0 when no tag has that path.
using TagLookup = std::function<ZAVEzi::TagId(const std::string& path)>;

//! Where one argument of the program stands in the line its arguments were
//! joined into: [begin, end) of its text.
struct ArgumentSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

//! The arguments after the program name joined into one command line, and
//! where each one stands in it.
struct JoinedLine {
    std::string text;
    std::vector<ArgumentSpan> arguments;
};

//! One line of batch mode: "<path> <keyword> [source]" or "<path> <tag> <value>,
//! <tag> <value>...". The constructor parses; Execute runs the command over
//! every supported image the path names. Both report through a thrown Exception.
class CommandLine {
public:
    //! Parses text (the arguments after the program name, or one script line).
    //! Throws Exception on a syntax error or an unknown tag, before any file is
    //! touched. Builds the line's own library owner (and so a new tag
    //! registry) first, and checks tag paths against that registry.
    //! The text after the path is cut into entries at commas. An entry that
    //! begins with a command word (a whole word outside double quotes) holds
    //! commands; any other is a tag entry, its first word the tag's name,
    //! known or not, and the rest its value (a value is never a command). An
    //! import takes the word after it as its file, whatever that word is, and
    //! the words up to the next command word. Refused: a command beside a tag
    //! entry or another word, and a line of more than one command (a file an
    //! import takes is no command, whatever its name).
    explicit CommandLine(const std::string& text);
    //! A line joined from the program's arguments: besides, a command word
    //! counts only where it is one whole argument, so that no argument, whatever
    //! quotes and blanks it holds, is read as a command.
    explicit CommandLine(const JoinedLine& line);
    //! The same with tag paths checked by tagLookup and no library owner built.
    CommandLine(const std::string& text, const TagLookup& tagLookup);
    CommandLine(const JoinedLine& line, const TagLookup& tagLookup);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    //! Runs the command over the path: one file, or every regular, not hidden
    //! file of a folder with a supported ending, in name order. Never returns:
    //! ends with Exception(SuccessText) or the first error.
    [[noreturn]] void Execute();

    //! The files Execute would hand to the command, in order: the path as
    //! given for one file, full paths for the files of a folder. Throws
    //! "Unable to find path" for a path that does not exist or a folder that
    //! cannot be read, and "Unable to open file" for a file that is not a
    //! regular file with a supported ending; each after naming the path and
    //! the cause on standard error.
    std::vector<std::string> CollectFiles() const;

    const std::string& Path() const { return path_; }
    //! The parsed command; never none after a successful parse.
    const Command& GetCommand() const { return *command_; }

private:
    void parse(const std::string& text, const std::vector<ArgumentSpan>* arguments, const TagLookup& tagLookup);

    // Destroyed in reverse: the command first, then the owner, then the path.
    std::string path_;
    std::unique_ptr<ZAVEzi::CImiServer> server_;
    std::unique_ptr<Command> command_;
};

//! True when name ends, in any case, with one of the supported image endings.
bool IsSupportedImageName(const std::string& name);
