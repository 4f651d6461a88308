/*
 * Keeps one sorted name-to-index table per XMP schema, built once from the built-in XMP table and
 * shared by the whole process. FillXmpPropertyMaps fills all the tables inside a function-local
 * static initializer, so concurrent first calls wait for a single fill. GetXmpPropertyMap and
 * Lookup then only read them. The two Find functions scan the schema rows directly and do not use
 * the maps.
 */
#include "metadata/registry/xmppropertymap.h"

#include "metadata/registry/tables/tagtablerows.h"

#include <algorithm>
#include <array>

namespace ZAVEzi {

namespace {

using Maps = std::array<XmpPropertyMap, XmpSchemaCount>;

Maps& maps()
{
    static Maps instance;
    return instance;
}

} // namespace

bool XmpPropertyMap::Lookup(std::string_view name, std::uint16_t& index) const
{
    // Binary search over entries sorted by name; it finds the first entry not less than name. An
    // exact, case-sensitive match is required.
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                                     [](const auto& entry, std::string_view key) { return entry.first < key; });
    if (it == entries_.end() || it->first != name)
        return false;
    index = it->second;
    return true;
}

void FillXmpPropertyMaps()
{
    // The content never changes, so the maps are filled once for the whole
    // process; later calls (one per registry build) find them ready. That
    // also keeps a fill from racing with a lookup of another owner's thread.
    static const bool filled = [] {
        const tagtables::XmpTable& table = tagtables::XmpTagTable();
        for (const tagtables::XmpSchemaRow& schema : table.schemas) {
            // Schema numbers start at 1, so schema 1 uses slot 0 of the array.
            auto& entries = maps()[std::size_t(schema.number - 1)].entries_;
            entries.clear();
            entries.reserve(schema.propertyCount);
            for (const tagtables::XmpPropertyRow& row :
                 table.properties.subspan(schema.firstProperty, schema.propertyCount))
                entries.emplace_back(row.property, row.index);
            // Pairs sort by name, then index; with a repeated name, Lookup returns the smaller
            // index.
            std::sort(entries.begin(), entries.end());
        }
        return true;
    }();
    (void)filled;
}

const XmpPropertyMap& GetXmpPropertyMap(int schema)
{
    static const XmpPropertyMap empty;
    // Numbers outside 1..XmpSchemaCount get a shared empty map, on which every Lookup returns
    // false.
    if (schema < 1 || schema > XmpSchemaCount)
        return empty;
    FillXmpPropertyMaps();
    return maps()[std::size_t(schema - 1)];
}

int FindXmpSchemaByPrefix(std::string_view prefix)
{
    if (prefix.empty())
        return 0;
    // Table order decides ties: the first schema whose prefix or alternative prefix equals the
    // text wins. An empty text never matches.
    for (const tagtables::XmpSchemaRow& schema : tagtables::XmpTagTable().schemas)
        if (prefix == schema.prefix || prefix == schema.altPrefix)
            return schema.number;
    return 0;
}

int FindXmpSchemaByNamespace(std::string_view namespaceUri)
{
    if (namespaceUri.empty())
        return 0;
    for (const tagtables::XmpSchemaRow& schema : tagtables::XmpTagTable().schemas)
        if (namespaceUri == schema.namespaceUri)
            return schema.number;
    return 0;
}

} // namespace ZAVEzi
