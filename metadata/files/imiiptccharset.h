#pragma once

// Private to the image file's sources: the coded character set of the IPTC
// record (dataset 1:90). Other programs read an IPTC record without it as
// Latin-1, so text beyond ASCII is written only into a record that says
// UTF-8, and the record's other text is carried into UTF-8 with it.

#include "metadata/files/imisavecheck.h"

#include <exiv2/exiv2.hpp>

namespace ZAVEzi::detail {

//! What the record's 1:90 says about its text.
enum class IptcCharset {
    Unmarked, //!< no 1:90: UTF-8 when the bytes are, else Windows-1252
    Utf8,     //!< ESC % G
    Other,    //!< any other set (ESC - A, ISO 8859-1, and the like): read as Windows-1252
};

IptcCharset IptcCharsetOf(const Exiv2::IptcData& iptc);

//! True when the record says its text is UTF-8 (1:90 holds ESC % G).
bool IsIptcUtf8(const Exiv2::IptcData& iptc);

//! True for a dataset that holds text in the record's character set.
bool IsIptcText(const Exiv2::Iptcdatum& datum);

//! The bytes of a text dataset as UTF-8, read as the record's 1:90 says.
std::string IptcTextAsUtf8(std::string_view bytes, IptcCharset charset);

//! Makes the record UTF-8 unless it says so already: every other text
//! dataset is carried into UTF-8 as the reader shows it (IptcTextAsUtf8),
//! and 1:90 is set to ESC % G. The intent notes
//! what was set.
void MakeIptcUtf8(Exiv2::IptcData& iptc, CImiSaveIntent& intent);

} // namespace ZAVEzi::detail
