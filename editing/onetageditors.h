#pragma once

// Which one-tag editor edits a tag, and making it.

#include "metadata/registry/tagid.h"

#include <memory>

class QWidget;

namespace ZAVEzi {

class CImiMetadata;
class COneTagEditorDlg;

enum class OneTagEditorKind { None, Enum, Integer, String, Rational };

//! The editor of a tag of the process-wide registry: Enum for an enumerated
//! tag; Integer for byte, ushort, ulong and slong; String for ascii and
//! undefined; Rational for urational and srational; None for every other
//! type (dates and times of IPTC), other nodes, unknown ids and every tag
//! that is not written into files (File values, XMP, read-only tags).
OneTagEditorKind ChooseOneTagEditor(TagId id);

//! A new editor of the chosen kind over the block (not owned); none for None.
std::unique_ptr<COneTagEditorDlg> CreateOneTagEditor(TagId id, CImiMetadata* block, QWidget* parent = nullptr);

//! The edit of one tag of the current image: the buffer becomes a copy of
//! the image's block (empty without one) and the tag's editor runs modally
//! over it. True when it ended with OK: the buffer's only modified item is
//! then the tag's, for writing into the selected files; a GPS latitude,
//! longitude or altitude goes with its reference as the image holds it (and a
//! reference with its number, when the image has one). False, with nothing
//! shown and the buffer untouched, for a tag without editor.
bool EditOneTag(TagId id, const CImiMetadata* imageBlock, CImiMetadata& buffer, QWidget* parent = nullptr);

} // namespace ZAVEzi
