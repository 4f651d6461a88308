#include "editing/editmetadataenumtype.h"

#include "editing/editdialoghost.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/tagsregnode.h"
#include "metadata/values/imivarfactory.h"

#include <QComboBox>

namespace ZAVEzi {

namespace {

// Stores the key of an enumeration into a value the way the node reads keys
// back: element 0, or the key's bytes spread over the first n elements.
bool storeKey(const CTagsRegNodeEnum& node, CImiVar& value, std::int64_t key)
{
    if (node.GetKeyMode() == EnumKeyMode::FirstElement)
        return value.SetInt(key, 0);
    const int n = node.GetKeyElementCount();
    for (int i = 0; i < n; ++i)
        if (!value.SetInt((key >> (8 * (n - 1 - i))) & 0xFF, i))
            return false;
    return true;
}

} // namespace

EditMetadataEnumType::EditMetadataEnumType(TagId id, CImiMetadata* block, QWidget* parent)
    : COneTagEditorDlg(id, block, tr("Select the Value of the Tag"), "ENUM.", 1094, parent)
    , list_(new QComboBox(this))
{
    list_->setObjectName(ControlName(1091));
    list_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    if (const auto* node = ImiCast<const CTagsRegNodeEnum>(GetNode())) {
        for (const EnumValueEntry& entry : node->GetEntries())
            list_->addItem(QString::fromStdString(std::string(entry.label)), QVariant::fromValue(entry.value));
        selectCurrentValue();
    }
    SetValueControl(list_);
    connect(list_, &QComboBox::currentIndexChanged, this, &EditMetadataEnumType::OnSelChange);
}

void EditMetadataEnumType::selectCurrentValue()
{
    list_->setCurrentIndex(-1);
    const auto* node = ImiCast<const CTagsRegNodeEnum>(GetNode());
    const CImiVarRef value = GetBlock() ? GetBlock()->GetValue(GetTagId()) : CImiVarRef();
    std::int64_t key = 0;
    if (!node || !value || !node->GetKey(*value, key))
        return;
    // A repeated value's later label is the one the tag shows.
    for (int i = list_->count() - 1; i >= 0; --i)
        if (list_->itemData(i).toLongLong() == key) {
            list_->setCurrentIndex(i);
            return;
        }
}

void EditMetadataEnumType::OnSelChange(int index)
{
    const auto* node = ImiCast<const CTagsRegNodeEnum>(GetNode());
    if (index < 0 || !node || !GetBlock())
        return;
    const std::int64_t chosen = list_->itemData(index).toLongLong();
    const CImiVarRef current = GetBlock()->GetValue(GetTagId());
    std::int64_t key = 0;
    if (current && node->GetKey(*current, key) && key == chosen)
        return;
    // A clone: the block's value may be shared with the image it came from.
    CImiVarRef value = current ? current->Clone() : CreateVarForTag(GetTagId());
    if (value && storeKey(*node, *value, chosen))
        GetBlock()->SetValue(GetTagId(), value);
}

} // namespace ZAVEzi
