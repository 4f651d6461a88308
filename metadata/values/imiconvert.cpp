/*
 * Holds the byte-level helpers shared by the metadata code: byte swapping and reading and writing
 * 16- and 32-bit values in either byte order. It also has conversions between UTF-8, UTF-16 and
 * Windows-1252. decodeUtf8 is the one strict decoder, used by IsValidUtf8 and AnsiToWide;
 * appendUtf8 encodes for TextFromWindows1252 and WideToAnsi. TextFromFileBytes and XmlSafeText
 * build on these so that any file bytes come out as valid UTF-8.
 */
#include "metadata/values/imiconvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZAVEzi {

void SwapBytes16(std::uint16_t& word)
{
    // Example: 0x1234 becomes 0x3412.
    word = static_cast<std::uint16_t>((word >> 8) | (word << 8));
}

void SwapBytes32(std::uint32_t& word)
{
    word = ((word & 0x000000FFu) << 24) | ((word & 0x0000FF00u) << 8) | ((word & 0x00FF0000u) >> 8)
        | ((word & 0xFF000000u) >> 24);
}

std::uint16_t ReadWord(const void* data, ImiByteOrder order)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (order == ImiBigEndian)
        return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t ReadDword(const void* data, ImiByteOrder order)
{
    const auto* b = static_cast<const unsigned char*>(data);
    if (order == ImiBigEndian)
        return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    // Little-endian puts b[0] in the lowest byte: 78 56 34 12 gives 0x12345678.
    return (std::uint32_t(b[3]) << 24) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[1]) << 8) | b[0];
}

void WriteWord(void* data, std::uint16_t value, ImiByteOrder order)
{
    auto* bytes = static_cast<unsigned char*>(data);
    if (order == ImiBigEndian) {
        bytes[0] = static_cast<unsigned char>(value >> 8);
        bytes[1] = static_cast<unsigned char>(value);
    } else {
        bytes[0] = static_cast<unsigned char>(value);
        bytes[1] = static_cast<unsigned char>(value >> 8);
    }
}

void WriteDword(void* data, std::uint32_t value, ImiByteOrder order)
{
    auto* bytes = static_cast<unsigned char*>(data);
    for (int i = 0; i < 4; ++i) {
        // Big-endian writes the top byte first (shift 24, 16, 8, 0); little-endian writes the
        // lowest first.
        const int shift = order == ImiBigEndian ? 24 - 8 * i : 8 * i;
        bytes[i] = static_cast<unsigned char>(value >> shift);
    }
}

namespace {

// Decodes one code point at text[pos]; returns its length, or 0 when the
// sequence is malformed (overlong, surrogate, beyond U+10FFFF or cut short).
std::size_t decodeUtf8(std::string_view text, std::size_t pos, char32_t& cp)
{
    // The caller must ensure pos < text.size(). Continuation bytes 0x80 to 0xBF and leads 0xF8 and
    // above fall to the final branch and fail.
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text fails instead of reading past it.
    if (text.size() - pos < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, at least the minimum 0x80, so it is kept.
    // The overlong C0 80 gives 0 and fails.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

void appendUtf8(std::string& out, char32_t cp)
{
    // No range check: the caller supplies a code point no higher than U+10FFFF, which decoded or
    // table values always are.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Windows-1252 positions 0x80 to 0x9F; 0 marks the five undefined ones.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

} // namespace

namespace {

//! The position of the first byte from pos on that is not ASCII (the text's
//! size when there is none). Eight bytes at a time: a long value is mostly
//! ASCII, and decoding it character by character costs twenty instructions
//! a byte.
std::size_t SkipAscii(std::string_view text, std::size_t pos)
{
    constexpr std::uint64_t HighBits = 0x8080808080808080u;
    // memcpy reads eight bytes without any alignment demand. A word with any high bit set stops
    // the fast loop, and the byte loop below finds the exact byte.
    for (std::uint64_t word = 0; pos + sizeof word <= text.size(); pos += sizeof word) {
        std::memcpy(&word, text.data() + pos, sizeof word);
        if (word & HighBits)
            break;
    }
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80)
        ++pos;
    return pos;
}

} // namespace

bool IsValidUtf8(std::string_view text)
{
    char32_t cp;
    // Alternates between skipping an ASCII run and decoding one non-ASCII sequence; empty text is
    // valid.
    for (std::size_t pos = SkipAscii(text, 0); pos < text.size(); pos = SkipAscii(text, pos)) {
        const std::size_t length = decodeUtf8(text, pos, cp);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

bool IsPlainAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string TextFromFileBytes(std::string_view bytes)
{
    // The whole text is judged at once: a single invalid sequence makes every byte be read as
    // Windows-1252, even bytes that formed valid UTF-8.
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return TextFromWindows1252(bytes);
}

std::string TextFromWindows1252(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        char32_t cp = byte;
        // Bytes 0xA0 to 0xFF keep their value as a code point; for example 0xE9 becomes U+00E9,
        // written as C3 A9. The five unassigned positions of the 0x80 to 0x9F range become U+FFFD.
        if (byte >= 0x80 && byte <= 0x9F)
            cp = cp1252High[byte - 0x80] ? cp1252High[byte - 0x80] : 0xFFFD;
        appendUtf8(out, cp);
    }
    return out;
}

std::string XmlSafeText(std::string_view text)
{
    std::string utf8 = TextFromFileBytes(text);
    // Most texts hold no control character and no U+FFFE/U+FFFF: kept whole.
    const bool clean = std::none_of(utf8.begin(), utf8.end(), [](char byte) {
        const auto c = static_cast<unsigned char>(byte);
        // 0xEF is the lead byte of U+FFFE and U+FFFF, so any text holding it takes the slow path
        // even when no such character is present.
        return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xEF;
    });
    if (clean)
        return utf8;
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += "\xEF\xBF\xBD";
        } else if (c == 0xEF && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xBF
            && (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xBE) {
            out += "\xEF\xBF\xBD";
            i += 2;
        } else {
            out += char(c);
        }
    }
    return out;
}

bool AnsiToWide(std::string_view text, std::u16string& out)
{
    std::u16string result;
    result.reserve(text.size());
    char32_t cp;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = decodeUtf8(text, pos, cp);
        if (length == 0)
            return false;
        pos += length;
        // Characters above U+FFFF become a surrogate pair: U+1F600 gives 0xF600 after the
        // subtraction, so D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            result += static_cast<char16_t>(0xD800 + (cp >> 10));
            result += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            result += static_cast<char16_t>(cp);
        }
    }
    // out is only assigned on success, so a malformed input leaves it as it was.
    out = std::move(result);
    return true;
}

bool WideToAnsi(std::u16string_view text, std::string& out)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            // The reverse of the pair split: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The pre-increment consumes the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        appendUtf8(result, cp);
    }
    out = std::move(result);
    return true;
}

bool WideToUtf8(std::u16string_view text, std::vector<char>& out)
{
    std::string utf8;
    if (!WideToAnsi(text, utf8))
        return false;
    out.assign(utf8.begin(), utf8.end());
    // The vector ends with a zero byte, so its size is the UTF-8 length plus one.
    out.push_back('\0');
    return true;
}

bool AnsiToUtf8(std::string_view text, std::vector<char>& out)
{
    std::u16string wide;
    // The round trip through UTF-16 checks the input: valid UTF-8 comes back unchanged with a zero
    // byte added, and malformed input returns false.
    return AnsiToWide(text, wide) && WideToUtf8(wide, out);
}

int FindLastOf(std::string_view text, std::string_view set)
{
    const auto pos = text.find_last_of(set);
    // The position is narrowed to int; -1 means no character of set occurs in the text.
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

double LogBase(double base, double x)
{
    // Change of base: LogBase(2, 8) is log 8 / log 2, 3 up to rounding.
    return std::log(x) / std::log(base);
}

} // namespace ZAVEzi
