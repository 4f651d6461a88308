#pragma once

// Reading the tag rows of the option pages' lists.

#include <QListWidget>

#include <vector>

#include "metadata/registry/tagid.h"

namespace testsupport {

//! The tag ids of a list's rows, top to bottom.
inline std::vector<ZAVEzi::TagId> RowIds(const QListWidget& list)
{
    std::vector<ZAVEzi::TagId> ids;
    for (int row = 0; row < list.count(); ++row)
        ids.push_back(list.item(row)->data(Qt::UserRole).toUInt());
    return ids;
}

} // namespace testsupport
