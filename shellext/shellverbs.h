#pragma once

// The context menu's commands by offset, and their names on the host
// program's command line.

#include <array>
#include <optional>
#include <string_view>

namespace ZAVEzi {

//! The command offsets: the low word of an invoked verb.
enum class ShellMenuCommand : unsigned {
    ExportXml = 0,
    ExportCsv = 1,
    ExportExcel = 2,
    ImportXml = 3,
    ImportCsv = 4,
    ImportExcel = 5,
    ClearExif = 6,
    ClearIptc = 7,
    ClearXmp = 8,
    ClearAll = 9,
};
inline constexpr unsigned ShellMenuCommandCount = 10;

inline constexpr std::array<std::string_view, ShellMenuCommandCount> ShellCommandVerbs = {
    "export-xml", "export-csv", "export-excel", "import-xml", "import-csv",
    "import-excel", "clear-exif", "clear-iptc", "clear-xmp", "clear-all",
};

//! The host program's name of a command ("export-xml" ... "clear-all").
constexpr std::string_view ShellCommandVerb(ShellMenuCommand command)
{
    return ShellCommandVerbs[static_cast<unsigned>(command)];
}

constexpr std::optional<ShellMenuCommand> ShellCommandFromVerb(std::string_view verb)
{
    for (unsigned i = 0; i < ShellCommandVerbs.size(); ++i)
        if (ShellCommandVerbs[i] == verb)
            return static_cast<ShellMenuCommand>(i);
    return std::nullopt;
}

} // namespace ZAVEzi
