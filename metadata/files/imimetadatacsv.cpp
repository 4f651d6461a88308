// The CSV form of one image's metadata: one line "path", "value" per tag,
// group by group (File, Exif, Iptc, Xmp). An import reads the EXIF and IPTC
// lines (the XMP Exif and Iptc schemas included), passes over the other
// tags' lines and names those of unknown names.

#include "metadata/files/imicsvlines.h"
#include "metadata/files/imiformfile.h"
#include "metadata/files/imiimage.h"
#include "metadata/files/imiimportlimits.h"
#include "metadata/files/imiimportvalues.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/registry/tagsregnode.h"
#include "metadata/values/imiconvert.h"

#include <algorithm>
#include <cstdint>

namespace ZAVEzi {

namespace {

constexpr GroupFilter CsvGroups[] = { TagGroupFile, TagGroupExif, TagGroupIptc, TagGroupXmp };

//! Appends the item's line when it has a value whose tag the form carries
//! and gives an edit text.
void AppendLine(std::string& out, const CImiMetadataItem& item)
{
    if (!item.HasValue())
        return;
    const CTagsRegNodeTag* node = FindFormTagNode(item.GetTagId());
    std::string text;
    if (!node || !FormValueText(*node, item.GetValue(), text))
        return;
    out += MakeCsvLine(CTagsRegistryServer::GetTagPath(node), TextFromFileBytes(text));
}

template <class WriteGroup> ImiResult ExportLines(const std::string& path, WriteGroup&& writeGroup)
{
    std::string text;
    for (GroupFilter filter : CsvGroups)
        writeGroup(text, filter);
    return WriteFileReplacing(path, text);
}

//! The file's text: up to a zero byte, without a leading byte-order mark,
//! bytes that are not UTF-8 read as Windows-1252 (files of older builds).
std::string CsvText(std::string&& bytes)
{
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));
    if (std::string_view(bytes).substr(0, 3) == "\xEF\xBB\xBF")
        bytes.erase(0, 3);
    // UTF-8 text, the usual case, is taken as it is: no second copy of a large file.
    if (IsValidUtf8(bytes))
        return std::move(bytes);
    return TextFromFileBytes(bytes);
}

//! One line an import takes: read, or named among the values not set.
struct CsvLine {
    std::string_view name;
    std::string_view value;
    const CTagsRegNodeTag* node; // the tag the name gives; none when unknown
};

//! The line (counted from 1) on which the byte at pos of text stands.
std::uint64_t LineOf(std::string_view text, std::size_t pos)
{
    return 1 + std::uint64_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(pos), '\n'));
}

} // namespace

int CImiMetadata::WriteCsv(std::string& out, GroupFilter filter) const
{
    for (const CImiMetadataItem& item : items_)
        if (item.MatchesFilter(filter))
            AppendLine(out, item);
    return 0;
}

int CImiMetadata::WriteCsvTemplate(
    std::string& out, const std::vector<TagId>& exportTemplate, GroupFilter filter)
{
    for (TagId id : exportTemplate) {
        const CImiMetadataItem& item = GetOrCreateItem(id);
        if (item.MatchesFilter(filter))
            AppendLine(out, item);
    }
    return 0;
}

ImiResult CImiImage::ExportCsv(const std::string& path)
{
    const CImiAutoRef<CImiMetadata> block = metadata_;
    if (!block)
        return E_IMI_NO_METADATA;
    return ExportLines(path, [&](std::string& out, GroupFilter filter) { block->WriteCsv(out, filter); });
}

ImiResult CImiImage::ExportCsvTemplate(const std::string& path, const std::vector<TagId>& exportTemplate)
{
    const CImiAutoRef<CImiMetadata> block = metadata_;
    if (!block)
        return E_IMI_NO_METADATA;
    return ExportLines(path,
        [&](std::string& out, GroupFilter filter) { block->WriteCsvTemplate(out, exportTemplate, filter); });
}

ImiResult CImiImage::ImportCsv(const std::string& path)
{
    importRefusal_.clear();
    importProblem_.clear();
    importRejections_.clear();
    if (!metadata_) {
        importProblem_ = NoMetadataProblem;
        return E_IMI_NO_METADATA;
    }
    importedNames_.clear();
    importedValues_.clear();
    std::string text;
    {
        std::string bytes;
        if (const ImiResult read = ReadImportFile(path, bytes, ImiImportFileLimit, &importProblem_); ImiFailed(read))
            return read;
        text = CsvText(std::move(bytes));
    }

    // The lines are views into the text: a value is copied once, into its
    // parsed value, and not at all when its length alone shows that the
    // image cannot hold it.
    std::vector<CsvLine> lines;
    bool tooMany = false;
    // A file is of the form when a line names a tag, of whatever group: the
    // form of an image without EXIF and IPTC holds only File lines, and
    // sets nothing. The lines past the most an import takes are read only
    // to tell whether the file is of the form at all.
    bool namesATag = false;
    const std::size_t cut = ForEachCsvField(text, [&](std::string_view name, std::string_view value) {
        const CTagsRegNodeTag* node = nullptr;
        const ImiFormRow row = FindFormRow(name, false, &node);
        namesATag = namesATag || node;
        if (row == ImiFormRow::PassedOver)
            return true;
        if (lines.size() == ImiImportMaxValues) {
            tooMany = true;
            return !namesATag;
        }
        lines.push_back({ name, value, node });
        return true;
    });
    if (cut != std::string::npos) {
        importProblem_ = CsvCutShortProblem(LineOf(text, cut));
        return E_IMI_BAD_FORMAT;
    }
    // Text that only mentions the groups (an XML form's "<tag>/Exif/..."
    // lines) holds no line of this form.
    if (!namesATag) {
        importProblem_ = "the file names no tag in a line of the CSV form";
        return E_IMI_BAD_FORMAT;
    }
    if (tooMany) {
        importRefusal_ = TooManyValuesReason();
        return E_IMI_TOO_LARGE;
    }

    // Only what the file names is changed: the imported values go into a
    // block of their own, which is then applied to the image's block.
    CImiImportValues imported(*this);
    for (const auto& [name, value, named] : lines) {
        const CTagsRegNodeTag* node = named ? FindFormTagNode(CTagsRegistryServer::GetTagId(named)) : nullptr;
        if (!node || !imported.AddText(*node, value))
            NoteImportRejection(importRejections_, name, node, value);
    }
    if (const ImiResult fits = CheckImportedValues(imported); ImiFailed(fits))
        return fits;
    for (const CsvLine& line : lines) {
        importedNames_.emplace_back(line.name);
        importedValues_.emplace_back(line.value);
    }
    imported.ApplyChangesTo(*metadata_, &importRejections_);
    return S_IMI_OK;
}

} // namespace ZAVEzi
