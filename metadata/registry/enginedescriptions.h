#pragma once

// Tag descriptions from the installed metadata engine (Exiv2), for the table
// rows that take their description from it. Every answer is empty when the
// engine does not know the key or fails.

#include <string>
#include <string_view>

namespace ZAVEzi {

//! The description of tag number `tag` of an Exif subgroup 1..50.
std::string EngineExifDescription(int subgroup, int tag);
//! The description of an IIM dataset of record 1 or 2.
std::string EngineIptcDescription(int record, int dataset);
//! The description of an XMP property of the namespace.
std::string EngineXmpDescription(std::string_view namespaceUri, std::string_view property);

} // namespace ZAVEzi
