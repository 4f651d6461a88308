#include "desktop/commandengine.h"

#include "desktop/command.h"
#include "desktop/commandline.h"
#include "desktop/exception.h"

#include <array>
#include <string_view>

// This build holds neither the image engine nor the tag registry yet. Until
// they come:
// - a tag path is accepted when it is well formed ("/<group>/<subgroup>/<tag>"
//   with a known group); the command that would set it is not available;
// - no image can be opened, so a run over any supported file ends with
//   NotAvailableText and that file's path.

namespace {

ZAVEzi::TagId wellFormedTagPath(const std::string& path)
{
    static constexpr std::array<std::string_view, 4> groups = { "File", "Exif", "Iptc", "Xmp" };
    std::string_view rest = path;
    std::array<std::string_view, 3> parts;
    for (auto& part : parts) {
        if (rest.empty() || rest.front() != '/')
            return 0;
        rest.remove_prefix(1);
        const auto slash = std::min(rest.find('/'), rest.size());
        part = rest.substr(0, slash);
        if (part.empty())
            return 0;
        rest.remove_prefix(slash);
    }
    if (!rest.empty())
        return 0;
    for (std::size_t group = 0; group < groups.size(); ++group) {
        if (parts[0] == groups[group])
            return ZAVEzi::MakeTagId(int(group) + 1, 1, 1);
    }
    return 0;
}

} // namespace

TagLookup RegistryTagLookup()
{
    return wellFormedTagPath;
}

void RunCommandOnImage(Command&, const std::string& path)
{
    throw Exception(NotAvailableText, path);
}
