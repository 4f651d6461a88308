#pragma once

// The XMP property maps: for each supported XMP schema, the index of every
// known property name. The index is the tag number of the property's TagId
// (group Xmp, subgroup = schema number).

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace ZAVEzi {

//! The supported XMP schemas; the number is the Xmp subgroup.
enum XmpSchema : int {
    XmpSchemaDublinCore = 1,
    XmpSchemaXmp = 2,
    XmpSchemaRightsManagement = 3,
    XmpSchemaMediaManagement = 4,
    XmpSchemaJobInformation = 5,
    XmpSchemaTextAppearing = 6,
    XmpSchemaDynamicMedia = 7,
    XmpSchemaPdf = 8,
    XmpSchemaPhotoshop = 9,
    XmpSchemaCameraRaw = 10,
    XmpSchemaTiff = 11,
    XmpSchemaExif = 12,
    XmpSchemaAdditionalExif = 13,
    XmpSchemaIptc = 14,
    XmpSchemaDigiKam = 15,
    XmpSchemaMicrosoftPhoto = 16,
};

inline constexpr int XmpSchemaCount = 16;

//! One schema's property names (exact, case-sensitive) and their indices.
//! Immutable once filled, so every owner in the process may read it at once.
class XmpPropertyMap {
public:
    //! The index of the property name; false when the map does not hold it.
    bool Lookup(std::string_view name, std::uint16_t& index) const;
    int GetCount() const { return int(entries_.size()); }

private:
    friend void FillXmpPropertyMaps();
    std::vector<std::pair<std::string_view, std::uint16_t>> entries_; // sorted by name
};

//! Fills the maps of the 16 schemas from the built-in XMP table. Every call
//! after the first finds them filled with the same names and indices.
void FillXmpPropertyMaps();
//! The map of a schema 1..16 (filled on first use); an empty map for other
//! numbers.
const XmpPropertyMap& GetXmpPropertyMap(int schema);
//! The schema whose properties appear under this namespace prefix, or 0.
//! Both "MicrosoftPhoto_1_" and "MicrosoftPhoto" (the prefix Exiv2 reports)
//! name the Microsoft Photo schema.
int FindXmpSchemaByPrefix(std::string_view prefix);
//! The schema of a namespace URI ("http://purl.org/dc/elements/1.1/"), or 0.
int FindXmpSchemaByNamespace(std::string_view namespaceUri);

} // namespace ZAVEzi
