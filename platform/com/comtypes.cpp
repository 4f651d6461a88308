/*
 * Formats result codes and GUIDs as fixed-width upper-case hexadecimal text.
 */
#include "platform/com/comtypes.h"

namespace ZAVEzi {

namespace {

void appendHex(std::string& text, std::uint32_t value, int digits)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    // Highest nibble first: value 0x1A with digits 4 takes shifts 12, 8, 4, 0 and gives "001A".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        text += hex[(value >> shift) & 0xF];
}

} // namespace

std::string ResultToString(HRESULT result)
{
    std::string text = "0x";
    appendHex(text, static_cast<std::uint32_t>(result), 8);
    return text;
}

std::string GuidToString(const GUID& guid)
{
    std::string text = "{";
    appendHex(text, guid.data1, 8);
    text += '-';
    appendHex(text, guid.data2, 4);
    text += '-';
    appendHex(text, guid.data3, 4);
    text += '-';
    for (std::size_t i = 0; i < guid.data4.size(); ++i) {
        // Two data4 bytes make the fourth group and the remaining six the fifth.
        if (i == 2)
            text += '-';
        appendHex(text, guid.data4[i], 2);
    }
    return text + "}";
}

} // namespace ZAVEzi
