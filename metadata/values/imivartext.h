#pragma once

// Text values: EXIF/IPTC text, simple XMP properties, XMP arrays and the
// EXIF user comment.

#include "metadata/values/imivar.h"

#include <string>
#include <string_view>
#include <vector>

namespace Exiv2 {
class Value;
}

namespace ZAVEzi {

//! Shared body of the two single-text classes: a text whose bytes are its
//! elements. Not a class of its own for kind tests.
class CImiVarPlainText : public CImiVar {
public:
    int GetCount() const override;
    //! The character at index as a signed 8-bit number.
    bool GetInt(std::int64_t& value, int index) const override;
    //! Stores the low 8 bits as the character at index.
    bool SetInt(std::int64_t value, int index) override;
    //! The first maxCount bytes (all for 0), never splitting a UTF-8
    //! character. Always succeeds, also for an empty text.
    bool ToText(std::string& out, int maxCount = 0) const override;
    //! The value becomes the text (its first maxCount bytes as for ToText).
    bool FromText(std::string_view text, int maxCount = 0) override;

    const std::string& GetText() const { return text_; }
    void SetText(std::string_view text) { text_ = text; }
    //! The character at index; 0 outside the text.
    char GetChar(int index) const;
    //! False, changing nothing, outside the text.
    bool SetChar(int index, char c);

protected:
    using CImiVar::CImiVar;
    //! Reads the first `length` bytes of data, cut at the first zero byte;
    //! bytes that are not UTF-8 are read as Windows-1252.
    void ReadBytes(const void* data, std::size_t length);
    //! Byte comparison of the texts (code point order for UTF-8).
    int CompareText(const CImiVarPlainText& other) const;

    std::string text_;
};

//! EXIF and IPTC text (ascii) and the File group's texts. The element count is
//! the text length in bytes; a text read from a file ends before its zero.
class CImiVarAscii : public CImiVarPlainText {
    IMI_DECLARE_VAR(CImiVarAscii)

public:
    CImiVarAscii() : CImiVarPlainText(ImiTypeAscii) {}
    //! count copies of fill (count zero characters for fill 0); empty for count < 1.
    CImiVarAscii(int count, char fill);
    //! The text up to its first zero character.
    explicit CImiVarAscii(std::string_view text);

    //! True when the text is not empty.
    bool IsValid() const override;
    std::size_t GetByteSize() const override;
    //! The text's length: FromText takes the text as it is.
    std::optional<std::size_t> ByteSizeOfText(std::string_view text) const override;
    //! Texts of another CImiVarAscii by bytes; other classes by CompareKind.
    int Compare(const CImiVar& other) const override;
    //! The first count bytes of data, cut at the first zero. Fails when data
    //! is none, count is negative or size is less than count.
    bool ReadRaw(const void* data, std::size_t size, long count, ImiByteOrder order) override;
    //! The text's bytes without a terminating zero.
    bool WriteRaw(void* buffer, std::size_t size, ImiByteOrder order) const override;
};

//! A simple XMP property as text. Never valid (XMP is not written through
//! values) and without raw size.
class CImiVarXmpText : public CImiVarPlainText {
    IMI_DECLARE_VAR(CImiVarXmpText)

public:
    CImiVarXmpText() : CImiVarPlainText(ImiTypeXmpText) {}
    CImiVarXmpText(int count, char fill);
    explicit CImiVarXmpText(std::string_view text);

    bool IsValid() const override { return false; }
    std::size_t GetByteSize() const override { return 0; }
    int Compare(const CImiVar& other) const override;
    //! The property's whole text form: the first size bytes of data, cut at
    //! the first zero (count, Exiv2's item count, is not a length). Fails when
    //! data is none or count is negative.
    bool ReadRaw(const void* data, std::size_t size, long count, ImiByteOrder order) override;
    //! Writes nothing; fails only without a buffer.
    bool WriteRaw(void* buffer, std::size_t size, ImiByteOrder order) const override;
};

//! The items of an XMP bag, sequence or alternative (language alternatives
//! included). Never valid and without raw form; read from Exiv2's value.
class CImiVarXmpArray : public CImiVar {
    IMI_DECLARE_VAR(CImiVarXmpArray)

public:
    CImiVarXmpArray() : CImiVar(ImiTypeXmpArray) {}

    bool IsValid() const override { return false; }
    int GetCount() const override;
    //! Four per item, although there is no raw form.
    std::size_t GetByteSize() const override;
    //! 0 against another array; other classes by CompareKind.
    int Compare(const CImiVar& other) const override;
    //! data is a `const Exiv2::Value*` (not bytes); size and count are not
    //! needed. Reads as ReadExiv2Value. Fails when data is none or count is
    //! negative.
    bool ReadRaw(const void* data, std::size_t size, long count, ImiByteOrder order) override;
    //! Always fails: arrays have no raw form.
    bool WriteRaw(void* buffer, std::size_t size, ImiByteOrder order) const override;
    //! The items joined by "; " (nothing for no items); maxCount is not used.
    bool ToText(std::string& out, int maxCount = 0) const override;
    //! Succeeds without changing the value.
    bool FromText(std::string_view text, int maxCount = 0) override;

    //! Puts the items of Exiv2's value in front of the items already held.
    //! Array values give one item per element; a language alternative gives
    //! one item per language, x-default first as its text alone and every
    //! other language as `lang="de-DE" text` (Exiv2's own form); any other
    //! value gives its whole text as one item (none when empty). Returns
    //! false, changing nothing, when Exiv2 fails.
    bool ReadExiv2Value(const Exiv2::Value& value);

    const std::vector<std::string>& GetItems() const { return items_; }
    //! The item at index; empty outside the items.
    std::string GetItem(int index) const;
    //! False, changing nothing, outside the items.
    bool SetItem(int index, std::string_view text);
    void AddItem(std::string_view text) { items_.emplace_back(text); }
    void CopyItems(const CImiVarXmpArray& other) { items_ = other.items_; }

private:
    std::vector<std::string> items_;
};

//! The EXIF user comment: a text behind an eight-byte character code
//! ("ASCII", "JIS", "UNICODE"). Written with the ASCII code when the text is
//! plain ASCII, else with the UNICODE code and UTF-16 text.
class CImiVarExifComment : public CImiVar {
    IMI_DECLARE_VAR(CImiVarExifComment)

public:
    CImiVarExifComment() : CImiVar(ImiTypeUndefined) {}
    explicit CImiVarExifComment(std::string_view text) : CImiVar(ImiTypeUndefined), text_(text) {}

    //! Always true: the code alone is eight elements.
    bool IsValid() const override;
    //! The raw size: 8 + the text's bytes (ASCII) or UTF-16 units x 2.
    int GetCount() const override;
    std::size_t GetByteSize() const override;
    //! Texts of another comment by bytes; other classes by CompareKind.
    int Compare(const CImiVar& other) const override;
    //! count bytes of data: the code and the comment. "ASCII" gives the bytes
    //! up to the first zero (Windows-1252 when not UTF-8), "JIS" the text
    //! "Unsupported JIS string", "UNICODE"/"Unicode" the UTF-16 up to the
    //! first zero character or the end: little-endian, unless the high bytes
    //! show it is big-endian (as Exiv2 passes it from big-endian files). Fails, unchanged, when data
    //! is none, count is below 8 or above size, or the code is another one
    //! (among them the undefined code of eight zero bytes).
    bool ReadRaw(const void* data, std::size_t size, long count, ImiByteOrder order) override;
    //! "ASCII", three zero bytes, then the text without a terminating zero;
    //! text beyond ASCII: "UNICODE", a zero byte, then the text as UTF-16
    //! in the byte order (big-endian for ImiBigEndian, else little-endian),
    //! without a terminating zero.
    bool WriteRaw(void* buffer, std::size_t size, ImiByteOrder order) const override;
    //! As CImiVarAscii.
    bool ToText(std::string& out, int maxCount = 0) const override;
    bool FromText(std::string_view text, int maxCount = 0) override;

    const std::string& GetText() const { return text_; }
    void SetText(std::string_view text) { text_ = text; }

private:
    //! The text as UTF-16 (bytes that are not UTF-8 read as Windows-1252).
    std::u16string unicodeText() const;

    std::string text_;
};

} // namespace ZAVEzi
