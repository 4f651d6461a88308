/*
 * Looks up Exif, IPTC and XMP tag descriptions in the Exiv2 library, checking each key's range
 * before asking and turning any Exiv2 or standard exception into an empty string. A tag that Exiv2
 * names only by its number counts as unknown and also gives an empty answer.
 */
#include "metadata/registry/enginedescriptions.h"

#include "metadata/registry/exiv2groups.h"

#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <exception>

namespace ZAVEzi {

namespace {

template <class Ask>
std::string askEngine(Ask ask)
{
    // Only Exiv2::AnyError and std::exception are caught; the empty string stands for a failure
    // and an unknown key alike.
    try {
        return ask();
    } catch (const Exiv2::AnyError&) {
    } catch (const std::exception&) {
    }
    return {};
}

// Exiv2 names the tags and datasets it does not know by their number.
bool isNumberName(const std::string& name)
{
    return name.size() >= 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X');
}

} // namespace

std::string EngineExifDescription(int subgroup, int tag)
{
    // The tag must fit the 16-bit number Exiv2 keys take, and only subgroups 1..50 are asked, so
    // the extra numbers from 51 up give empty.
    if (!IsRegistryExifSubgroup(subgroup) || tag < 0 || tag > 0xFFFF)
        return {};
    const std::string group = Exiv2GroupFromSubgroup(subgroup);
    if (group.empty())
        return {};
    return askEngine([&] {
        const Exiv2::ExifKey key(static_cast<std::uint16_t>(tag), group);
        return isNumberName(key.tagName()) ? std::string() : key.tagDesc();
    });
}

std::string EngineIptcDescription(int record, int dataset)
{
    // Only records 1 and 2 and datasets 0..255 are passed on as 16-bit numbers.
    if (record < 1 || record > 2 || dataset < 0 || dataset > 0xFF)
        return {};
    return askEngine([&] {
        const auto number = static_cast<std::uint16_t>(dataset);
        const auto recordId = static_cast<std::uint16_t>(record);
        if (isNumberName(Exiv2::IptcDataSets::dataSetName(number, recordId)))
            return std::string();
        const char* text = Exiv2::IptcDataSets::dataSetDesc(number, recordId);
        return text ? std::string(text) : std::string();
    });
}

std::string EngineXmpDescription(std::string_view namespaceUri, std::string_view property)
{
    if (namespaceUri.empty() || property.empty())
        return {};
    return askEngine([&] {
        // An empty prefix means Exiv2 has no namespace registered for the URI, so no key is built.
        const std::string prefix = Exiv2::XmpProperties::prefix(std::string(namespaceUri));
        if (prefix.empty())
            return std::string();
        const Exiv2::XmpKey key(prefix, std::string(property));
        const char* text = Exiv2::XmpProperties::propertyDesc(key);
        return text ? std::string(text) : std::string();
    });
}

} // namespace ZAVEzi
