/*
 * Classifies IPTC text by its envelope CharacterSet datum as UTF-8, another set or unmarked, and
 * converts text to UTF-8 accordingly. MakeIptcUtf8 rewrites non-ASCII text in place, then sets or
 * adds the UTF-8 marker, and notes every changed key's values on the save intent.
 */
#include "metadata/files/imiiptccharset.h"

#include "metadata/values/imiconvert.h"

#include <set>
#include <string>
#include <vector>

namespace ZAVEzi::detail {

namespace {

constexpr char CharacterSetKey[] = "Iptc.Envelope.CharacterSet";
constexpr char Utf8Marker[] = "\x1B%G";

// Collects every datum under key, not only the first, so a repeated dataset is noted whole; the
// vector is empty when none match.
void NoteValuesOf(const Exiv2::IptcData& iptc, const std::string& key, CImiSaveIntent& intent)
{
    std::vector<CImiEngineValue> values;
    for (const Exiv2::Iptcdatum& datum : iptc)
        if (datum.key() == key)
            values.push_back(CImiSaveCheck::EngineValueOf(datum.value()));
    intent.NoteSet(key, std::move(values));
}

} // namespace

IptcCharset IptcCharsetOf(const Exiv2::IptcData& iptc)
{
    const auto it = iptc.findKey(Exiv2::IptcKey(CharacterSetKey));
    if (it == iptc.end())
        return IptcCharset::Unmarked;
    return it->toString() == Utf8Marker ? IptcCharset::Utf8 : IptcCharset::Other;
}

bool IsIptcUtf8(const Exiv2::IptcData& iptc)
{
    return IptcCharsetOf(iptc) == IptcCharset::Utf8;
}

bool IsIptcText(const Exiv2::Iptcdatum& datum)
{
    // The character-set datum is also a string, so it is excluded here and never converted as
    // text.
    return datum.typeId() == Exiv2::string && datum.key() != CharacterSetKey;
}

std::string IptcTextAsUtf8(std::string_view bytes, IptcCharset charset)
{
    // Bytes of another set may happen to form valid UTF-8 ("Ã¯" in Latin-1):
    // only the marker tells them apart.
    return charset == IptcCharset::Other ? TextFromWindows1252(bytes) : TextFromFileBytes(bytes);
}

void MakeIptcUtf8(Exiv2::IptcData& iptc, CImiSaveIntent& intent)
{
    const IptcCharset charset = IptcCharsetOf(iptc);
    // Text already marked UTF-8 needs nothing converted, so nothing is noted.
    if (charset == IptcCharset::Utf8)
        return;
    std::set<std::string> carried;
    for (Exiv2::Iptcdatum& datum : iptc) {
        const std::string bytes = datum.toString();
        // Plain ASCII reads the same in either set, so it is left unchanged and not noted.
        if (!IsIptcText(datum) || IsPlainAscii(bytes))
            continue;
        datum.setValue(IptcTextAsUtf8(bytes, charset));
        carried.insert(datum.key());
    }
    const Exiv2::IptcKey key(CharacterSetKey);
    Exiv2::StringValue marker(Utf8Marker);
    if (const auto it = iptc.findKey(key); it != iptc.end())
        it->setValue(&marker);
    else
        iptc.add(key, &marker);
    // The marker key is noted even when no text changed, because the marker itself was just set or
    // added.
    carried.insert(CharacterSetKey);
    for (const std::string& key : carried)
        NoteValuesOf(iptc, key, intent);
}

} // namespace ZAVEzi::detail
