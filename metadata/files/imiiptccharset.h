#pragma once

// Private to the image file's sources: the coded character set of the IPTC
// record (dataset 1:90). Other programs read an IPTC record without it as
// Latin-1, so text beyond ASCII is written only into a record that says
// UTF-8, and the record's other text is carried into UTF-8 with it.

#include "metadata/files/imisavecheck.h"

#include <exiv2/exiv2.hpp>

namespace ZAVEzi::detail {

//! True when the record says its text is UTF-8 (1:90 holds ESC % G).
bool IsIptcUtf8(const Exiv2::IptcData& iptc);

//! Makes the record UTF-8 unless it says so already: every other text
//! dataset is carried into UTF-8 as the reader shows it (bytes that are not
//! UTF-8 read as Windows-1252), and 1:90 is set to ESC % G. The intent notes
//! what was set.
void MakeIptcUtf8(Exiv2::IptcData& iptc, CImiSaveIntent& intent);

} // namespace ZAVEzi::detail
