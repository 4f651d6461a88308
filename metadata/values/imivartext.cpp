/*
 * Converts between raw metadata bytes, Exiv2 values and UTF-8 text for four text value classes.
 * CImiVarAscii and CImiVarXmpText share CImiVarPlainText, which keeps one UTF-8 string whose bytes
 * serve as its elements. Their raw reads go through ReadBytes, which cuts the input at the first
 * zero byte before converting it. CImiVarXmpArray keeps a list of item strings and fills it only
 * from an Exiv2 value object passed in through ReadRaw. CImiVarExifComment keeps UTF-8 text,
 * chooses its eight-byte character code when it writes, and decodes UTF-16 itself on read with a
 * guess at the byte order.
 */
#include "metadata/values/imivartext.h"

#include "metadata/values/imiconvert.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>

namespace ZAVEzi {

namespace {

// Every EXIF comment code takes this many bytes before the text. The arrays below are padded with
// zeros to that length so that a whole code can be compared or copied with one memcmp or memcpy.
constexpr std::size_t CommentCodeSize = 8;
constexpr char AsciiCode[CommentCodeSize] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
constexpr char JisCode[CommentCodeSize] = {'J', 'I', 'S', 0, 0, 0, 0, 0};
constexpr char UnicodeCode[CommentCodeSize] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};
constexpr char UnicodeCodeMixed[CommentCodeSize] = {'U', 'n', 'i', 'c', 'o', 'd', 'e', 0};

int ClampToInt(std::size_t n)
{
    // Sizes above INT_MAX saturate, so GetCount never becomes negative for a huge text.
    return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

std::string_view UpToZero(std::string_view bytes)
{
    // find returns npos when there is no zero byte, and min turns that into the full size, so a
    // text without a zero is kept whole.
    return bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
}

// The first maxCount bytes (all for maxCount < 1), moved back to the start of
// a UTF-8 character so that no character is cut in two.
std::string_view Prefix(std::string_view text, int maxCount)
{
    if (maxCount < 1 || static_cast<std::size_t>(maxCount) >= text.size())
        return text;
    std::size_t end = static_cast<std::size_t>(maxCount);
    // Steps back over UTF-8 continuation bytes (10xxxxxx). Example: "aé" is 61 C3 A9; with
    // maxCount 2 the end lands on A9, drops to 1, and the result is "a".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

int CompareBytes(const std::string& a, const std::string& b)
{
    const int result = a.compare(b);
    // Reduces compare's result to -1, 0 or 1, whatever magnitude it had.
    return (result > 0) - (result < 0);
}

void AppendUtf8(std::string& out, char32_t c)
{
    // Uses the UTF-8 byte length for each code point range. Example: U+00E9 takes the second
    // branch and becomes C3 A9.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Whether UTF-16 bytes are evidently big-endian: more zero bytes in the high
// (first) than in the low position of the units. Exiv2 hands the comment over
// in the file's byte order, and writers use the byte order of the file.
bool LooksBigEndian(const unsigned char* bytes, std::size_t size)
{
    std::size_t evenZeros = 0;
    std::size_t oddZeros = 0;
    // Pairs are counted only up to a zero unit, the same place where TextFromUtf16 stops. A tie,
    // including an empty buffer, means little-endian. Example: "Hi" stored as 00 48 00 69 has two
    // zero high bytes and no zero low bytes, so it is read as big-endian.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        if (bytes[i] == 0 && bytes[i + 1] == 0)
            break;
        evenZeros += bytes[i] == 0;
        oddZeros += bytes[i + 1] == 0;
    }
    return evenZeros > oddZeros;
}

// UTF-16 (little-endian unless evidently big-endian) up to the first zero
// unit or the end; an odd last byte is no character and unpaired surrogates
// become U+FFFD.
std::string TextFromUtf16(const unsigned char* bytes, std::size_t size)
{
    const bool bigEndian = LooksBigEndian(bytes, size);
    std::u16string units;
    // The condition i + 1 < size drops a lone trailing byte.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const unsigned char first = bytes[i];
        const unsigned char second = bytes[i + 1];
        const auto unit = static_cast<char16_t>(bigEndian ? (first << 8) | second : first | (second << 8));
        if (unit == 0)
            break;
        units += unit;
    }
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        // A high surrogate followed by a low one forms one code point, and the low unit is
        // consumed. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00
            && units[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

} // namespace

// CImiVarPlainText

int CImiVarPlainText::GetCount() const
{
    // Elements are bytes, not characters, so a two-byte UTF-8 letter counts as two.
    return ClampToInt(text_.size());
}

bool CImiVarPlainText::GetInt(std::int64_t& value, int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= text_.size())
        return false;
    // Because the byte goes through signed char, a byte such as 0xE9 reads as -23 rather than 233.
    value = static_cast<signed char>(text_[static_cast<std::size_t>(index)]);
    return true;
}

bool CImiVarPlainText::SetInt(std::int64_t value, int index)
{
    // Only the low byte is kept, so 300 becomes 44. Like SetChar, this fails when index is outside
    // the text.
    return SetChar(index, static_cast<char>(static_cast<unsigned char>(value & 0xFF)));
}

bool CImiVarPlainText::ToText(std::string& out, int maxCount) const
{
    out = Prefix(text_, maxCount);
    return true;
}

bool CImiVarPlainText::FromText(std::string_view text, int maxCount)
{
    text_ = Prefix(text, maxCount);
    return true;
}

char CImiVarPlainText::GetChar(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < text_.size() ? text_[static_cast<std::size_t>(index)] : 0;
}

bool CImiVarPlainText::SetChar(int index, char c)
{
    if (index < 0 || static_cast<std::size_t>(index) >= text_.size())
        return false;
    text_[static_cast<std::size_t>(index)] = c;
    return true;
}

void CImiVarPlainText::ReadBytes(const void* data, std::size_t length)
{
    // The cut at the first zero happens before the conversion, so bytes after a terminator never
    // reach the text.
    text_ = TextFromFileBytes(UpToZero(std::string_view(static_cast<const char*>(data), length)));
}

int CImiVarPlainText::CompareText(const CImiVarPlainText& other) const
{
    return CompareBytes(text_, other.text_);
}

// CImiVarAscii

CImiVarAscii::CImiVarAscii(int count, char fill)
    : CImiVarPlainText(ImiTypeAscii)
{
    // A count of 0 or less leaves the text empty, and IsValid then reports the value as invalid.
    if (count > 0)
        text_.assign(static_cast<std::size_t>(count), fill);
}

CImiVarAscii::CImiVarAscii(std::string_view text)
    : CImiVarPlainText(ImiTypeAscii)
{
    text_ = UpToZero(text);
}

bool CImiVarAscii::IsValid() const
{
    return !text_.empty();
}

std::size_t CImiVarAscii::GetByteSize() const
{
    return text_.size();
}

std::optional<std::size_t> CImiVarAscii::ByteSizeOfText(std::string_view text) const
{
    return text.size();
}

int CImiVarAscii::Compare(const CImiVar& other) const
{
    // IsA decides whether the other value is of this class; the downcast and the text comparison
    // happen only after that check.
    if (!other.IsA(classInfo))
        return CompareKind(other);
    return CompareText(static_cast<const CImiVarAscii&>(other));
}

bool CImiVarAscii::ReadRaw(const void* data, std::size_t size, long count, ImiByteOrder)
{
    // count is the number of bytes to read and must fit within size. The unsigned comparison is
    // reached only after count has been checked to be non-negative.
    if (!data || count < 0 || size < static_cast<unsigned long>(count))
        return false;
    ReadBytes(data, static_cast<std::size_t>(count));
    return true;
}

bool CImiVarAscii::WriteRaw(void* buffer, std::size_t size, ImiByteOrder) const
{
    // No zero terminator is written, so exactly GetByteSize bytes are needed; buffer bytes past
    // the text are left untouched.
    if (!buffer || size < GetByteSize())
        return false;
    std::memcpy(buffer, text_.data(), text_.size());
    return true;
}

// CImiVarXmpText

CImiVarXmpText::CImiVarXmpText(int count, char fill)
    : CImiVarPlainText(ImiTypeXmpText)
{
    if (count > 0)
        text_.assign(static_cast<std::size_t>(count), fill);
}

CImiVarXmpText::CImiVarXmpText(std::string_view text)
    : CImiVarPlainText(ImiTypeXmpText)
{
    text_ = UpToZero(text);
}

int CImiVarXmpText::Compare(const CImiVar& other) const
{
    if (!other.IsA(classInfo))
        return CompareKind(other);
    return CompareText(static_cast<const CImiVarXmpText&>(other));
}

bool CImiVarXmpText::ReadRaw(const void* data, std::size_t size, long count, ImiByteOrder)
{
    // The reader passes the whole text form as size and Exiv2's item count as
    // count: a bag "Sports, News" has count 2, so count is no length.
    if (!data || count < 0)
        return false;
    ReadBytes(data, size);
    return true;
}

bool CImiVarXmpText::WriteRaw(void* buffer, std::size_t, ImiByteOrder) const
{
    return buffer != nullptr;
}

// CImiVarXmpArray

int CImiVarXmpArray::GetCount() const
{
    return ClampToInt(items_.size());
}

std::size_t CImiVarXmpArray::GetByteSize() const
{
    return items_.size() * 4;
}

int CImiVarXmpArray::Compare(const CImiVar& other) const
{
    return CompareKind(other);
}

bool CImiVarXmpArray::ReadRaw(const void* data, std::size_t, long count, ImiByteOrder)
{
    // A short joined text ("cat", "a, b") says nothing about the items: only
    // the value object is needed.
    if (!data || count < 0)
        return false;
    // data must really point at an Exiv2::Value, because static_cast does not check the type.
    return ReadExiv2Value(*static_cast<const Exiv2::Value*>(data));
}

bool CImiVarXmpArray::WriteRaw(void*, std::size_t, ImiByteOrder) const
{
    return false;
}

bool CImiVarXmpArray::ToText(std::string& out, int) const
{
    std::string joined;
    // The separator goes only between items, so the items "a" and "b" give "a; b".
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i > 0)
            joined += "; ";
        joined += items_[i];
    }
    out = std::move(joined);
    return true;
}

bool CImiVarXmpArray::FromText(std::string_view, int)
{
    return true;
}

bool CImiVarXmpArray::ReadExiv2Value(const Exiv2::Value& value)
{
    // Items are gathered in a local vector first, so an exception from Exiv2 leaves items_
    // untouched.
    std::vector<std::string> read;
    try {
        if (const auto* langAlt = dynamic_cast<const Exiv2::LangAltValue*>(&value)) {
            // Exiv2 0.27's toString(n) answers x-default for every n: read the map.
            for (const auto& [language, text] : langAlt->value_) {
                std::string item = TextFromFileBytes(text);
                read.push_back(language == "x-default" ? item : "lang=\"" + language + "\" " + item);
            }
        } else if (dynamic_cast<const Exiv2::XmpArrayValue*>(&value)) {
            // Uses Exiv2's element count and toString for each index, which gives one item per
            // array element.
            for (long i = 0; i < value.count(); ++i)
                read.push_back(TextFromFileBytes(value.toString(i)));
        } else {
            // An XmpTextValue counts bytes, not items: its text is one item.
            std::string text = value.toString();
            // An empty text adds no item, so an empty property leaves the count unchanged.
            if (!text.empty())
                read.push_back(TextFromFileBytes(text));
        }
    } catch (const Exiv2::AnyError&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
    // Inserting at begin puts the new items before those already held, so a second read lands in
    // front of the first.
    items_.insert(items_.begin(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    return true;
}

std::string CImiVarXmpArray::GetItem(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < items_.size() ? items_[static_cast<std::size_t>(index)]
                                                                          : std::string();
}

bool CImiVarXmpArray::SetItem(int index, std::string_view text)
{
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
        return false;
    items_[static_cast<std::size_t>(index)] = text;
    return true;
}

// CImiVarExifComment

bool CImiVarExifComment::IsValid() const
{
    return true;
}

int CImiVarExifComment::GetCount() const
{
    return ClampToInt(GetByteSize());
}

std::u16string CImiVarExifComment::unicodeText() const
{
    std::u16string units;
    AnsiToWide(TextFromFileBytes(text_), units);
    return units;
}

std::size_t CImiVarExifComment::GetByteSize() const
{
    // Plain ASCII counts its bytes; any other text counts two bytes per UTF-16 unit. The
    // eight-byte code is added either way, so an empty comment measures 8. Example: "Hi" gives 2 +
    // 8 = 10, and a text of three UTF-16 units gives 6 + 8 = 14.
    const std::size_t body = IsPlainAscii(text_) ? text_.size() : 2 * unicodeText().size();
    return body + CommentCodeSize;
}

int CImiVarExifComment::Compare(const CImiVar& other) const
{
    if (!other.IsA(classInfo))
        return CompareKind(other);
    return CompareBytes(text_, static_cast<const CImiVarExifComment&>(other).text_);
}

bool CImiVarExifComment::ReadRaw(const void* data, std::size_t size, long count, ImiByteOrder)
{
    // Below eight bytes there is not even a whole character code.
    if (!data || count < static_cast<long>(CommentCodeSize) || size < static_cast<unsigned long>(count))
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // count, not size, bounds the comment; the checks above guarantee that count - 8 is not
    // negative.
    const std::string_view body(reinterpret_cast<const char*>(bytes) + CommentCodeSize,
        static_cast<std::size_t>(count) - CommentCodeSize);
    // Only the five letters are compared, so the three bytes after "ASCII" may hold anything. JIS
    // and UNICODE must match in all eight bytes.
    if (std::memcmp(bytes, AsciiCode, 5) == 0) {
        text_ = TextFromFileBytes(UpToZero(body));
        return true;
    }
    if (std::memcmp(bytes, JisCode, CommentCodeSize) == 0) {
        text_ = "Unsupported JIS string";
        return true;
    }
    if (std::memcmp(bytes, UnicodeCode, CommentCodeSize) == 0
        || std::memcmp(bytes, UnicodeCodeMixed, CommentCodeSize) == 0) {
        // body.size() is the comment length after the code. TextFromUtf16 guesses the byte order
        // itself, so the order argument goes unused here.
        text_ = TextFromUtf16(bytes + CommentCodeSize, body.size());
        return true;
    }
    // Any other code fails and leaves text_ as it was.
    return false;
}

bool CImiVarExifComment::WriteRaw(void* buffer, std::size_t size, ImiByteOrder order) const
{
    // GetByteSize applies the same ASCII test as the branch below, so a buffer of that size fits
    // whichever form is written.
    if (!buffer || size < GetByteSize())
        return false;
    auto* out = static_cast<char*>(buffer);
    if (IsPlainAscii(text_)) {
        std::memcpy(out, AsciiCode, CommentCodeSize);
        // The padding after the ASCII letters comes from AsciiCode's zeros, and no terminator
        // follows the text.
        std::memcpy(out + CommentCodeSize, text_.data(), text_.size());
        return true;
    }
    // Readers take bytes behind the ASCII code for ASCII or Latin-1, never
    // UTF-8: other text goes as UTF-16 in the byte order of the file.
    std::memcpy(out, UnicodeCode, CommentCodeSize);
    out += CommentCodeSize;
    for (const char16_t unit : unicodeText()) {
        // Each unit is written as two bytes in the requested order, and the pointer then advances
        // by two.
        WriteWord(out, unit, order);
        out += 2;
    }
    return true;
}

bool CImiVarExifComment::ToText(std::string& out, int maxCount) const
{
    out = Prefix(text_, maxCount);
    return true;
}

bool CImiVarExifComment::FromText(std::string_view text, int maxCount)
{
    // Truncation goes through the same Prefix as the plain texts, so a maxCount below 1 keeps the
    // whole text and a cut never splits a UTF-8 character.
    text_ = Prefix(text, maxCount);
    return true;
}

} // namespace ZAVEzi
