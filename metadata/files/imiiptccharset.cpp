#include "metadata/files/imiiptccharset.h"

#include "metadata/values/imiconvert.h"

#include <set>
#include <string>
#include <vector>

namespace ZAVEzi::detail {

namespace {

constexpr char CharacterSetKey[] = "Iptc.Envelope.CharacterSet";
constexpr char Utf8Marker[] = "\x1B%G";

bool IsText(const Exiv2::Iptcdatum& datum)
{
    return datum.typeId() == Exiv2::string && datum.key() != CharacterSetKey;
}

void NoteValuesOf(const Exiv2::IptcData& iptc, const std::string& key, CImiSaveIntent& intent)
{
    std::vector<CImiEngineValue> values;
    for (const Exiv2::Iptcdatum& datum : iptc)
        if (datum.key() == key)
            values.push_back(CImiSaveCheck::EngineValueOf(datum.value()));
    intent.NoteSet(key, std::move(values));
}

} // namespace

bool IsIptcUtf8(const Exiv2::IptcData& iptc)
{
    const auto it = iptc.findKey(Exiv2::IptcKey(CharacterSetKey));
    return it != iptc.end() && it->toString() == Utf8Marker;
}

void MakeIptcUtf8(Exiv2::IptcData& iptc, CImiSaveIntent& intent)
{
    if (IsIptcUtf8(iptc))
        return;
    std::set<std::string> carried;
    for (Exiv2::Iptcdatum& datum : iptc) {
        const std::string bytes = datum.toString();
        if (!IsText(datum) || IsPlainAscii(bytes))
            continue;
        datum.setValue(TextFromFileBytes(bytes));
        carried.insert(datum.key());
    }
    const Exiv2::IptcKey key(CharacterSetKey);
    Exiv2::StringValue marker(Utf8Marker);
    if (const auto it = iptc.findKey(key); it != iptc.end())
        it->setValue(&marker);
    else
        iptc.add(key, &marker);
    carried.insert(CharacterSetKey);
    for (const std::string& key : carried)
        NoteValuesOf(iptc, key, intent);
}

} // namespace ZAVEzi::detail
