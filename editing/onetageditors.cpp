#include "editing/onetageditors.h"

#include "editing/editmetadataenumtype.h"
#include "editing/editmetadatarationaltype.h"
#include "editing/editmetadatatexttypes.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregnode.h"

namespace ZAVEzi {

OneTagEditorKind ChooseOneTagEditor(TagId id)
{
    const CTagsRegNode* node = CImiServer::FindNode(id);
    if (!node)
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

bool EditOneTag(TagId id, const CImiMetadata* imageBlock, CImiMetadata& buffer, QWidget* parent)
{
    if (ChooseOneTagEditor(id) == OneTagEditorKind::None)
        return false;
    if (imageBlock)
        buffer.CopyFrom(*imageBlock);
    else
        buffer.Clear();
    const std::unique_ptr<COneTagEditorDlg> editor = CreateOneTagEditor(id, &buffer, parent);
    return editor->DoModal() == QDialog::Accepted;
}

} // namespace ZAVEzi
