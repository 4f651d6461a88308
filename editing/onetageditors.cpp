#include "editing/onetageditors.h"

#include "editing/editmetadataenumtype.h"
#include "editing/editmetadatarationaltype.h"
#include "editing/editmetadatatexttypes.h"
#include "metadata/files/imiimage.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/registry/tagsregnode.h"

namespace ZAVEzi {

OneTagEditorKind ChooseOneTagEditor(TagId id)
{
    const CTagsRegNode* node = CImiServer::FindNode(id);
    // A value the files cannot take (a file's name or size, an XMP or a
    // read-only tag) gets no editor: its OK would write nothing of it.
    if (!node || !CImiImage::IsWritableTag(id))
        return OneTagEditorKind::None;
    if (node->IsKindOf(CTagsRegNodeEnum::classInfo))
        return OneTagEditorKind::Enum;
    const auto* tag = ImiCast<const CTagsRegNodeTag>(node);
    if (!tag)
        return OneTagEditorKind::None;
    switch (tag->GetType()) {
    case ImiTypeByte:
    case ImiTypeShort:
    case ImiTypeLong:
    case ImiTypeSLong:
        return OneTagEditorKind::Integer;
    case ImiTypeAscii:
    case ImiTypeUndefined:
        return OneTagEditorKind::String;
    case ImiTypeRational:
    case ImiTypeSRational:
        return OneTagEditorKind::Rational;
    default:
        return OneTagEditorKind::None;
    }
}

std::unique_ptr<COneTagEditorDlg> CreateOneTagEditor(TagId id, CImiMetadata* block, QWidget* parent)
{
    switch (ChooseOneTagEditor(id)) {
    case OneTagEditorKind::Enum:
        return std::make_unique<EditMetadataEnumType>(id, block, parent);
    case OneTagEditorKind::Integer:
        return std::make_unique<EditMetadataIntegerType>(id, block, parent);
    case OneTagEditorKind::String:
        return std::make_unique<EditMetadataStringType>(id, block, parent);
    case OneTagEditorKind::Rational:
        return std::make_unique<EditMetadataRationalType>(id, block, parent);
    case OneTagEditorKind::None:
        break;
    }
    return nullptr;
}

namespace {

// A GPS number and its reference are one value: written into several files,
// the number goes with the reference the current image holds, never with each
// file's own. A reference edited alone keeps each file's own number when the
// current image has none: the edit must not delete them.
// Marks the tag's item for writing as the block holds it; a tag the block
// lacks is written as a deletion.
void writeAsHeld(CImiMetadata& buffer, TagId id)
{
    if (const ImiItemPosition pos = buffer.FindItem(id))
        buffer.GetItemAt(pos).SetModified(1);
    else
        buffer.SetValue(id, nullptr);
}

void writeCoupledTag(TagId id, CImiMetadata& buffer)
{
    static const std::pair<const char*, const char*> couples[] = {
        {"/Exif/Gps/Latitude", "/Exif/Gps/LatitudeRef"},
        {"/Exif/Gps/Longitude", "/Exif/Gps/LongitudeRef"},
        {"/Exif/Gps/Altitude", "/Exif/Gps/AltitudeRef"},
    };
    const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    if (!registry)
        return;
    for (const auto& [valuePath, referencePath] : couples) {
        const TagId value = registry->FindTagId(valuePath), reference = registry->FindTagId(referencePath);
        if (id == value)
            writeAsHeld(buffer, reference);
        else if (id == reference && buffer.GetValue(value))
            writeAsHeld(buffer, value);
    }
}

} // namespace

bool EditOneTag(TagId id, const CImiMetadata* imageBlock, CImiMetadata& buffer, QWidget* parent)
{
    if (ChooseOneTagEditor(id) == OneTagEditorKind::None)
        return false;
    if (imageBlock)
        buffer.CopyFrom(*imageBlock);
    else
        buffer.Clear();
    const std::unique_ptr<COneTagEditorDlg> editor = CreateOneTagEditor(id, &buffer, parent);
    if (editor->DoModal() != QDialog::Accepted)
        return false;
    writeCoupledTag(id, buffer);
    return true;
}

} // namespace ZAVEzi
