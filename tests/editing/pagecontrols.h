#pragma once

// Finding a page's controls by id and reading the tag rows of its lists.

#include <QListWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

#include "metadata/registry/tagid.h"

namespace testsupport {

template <class T> T* Control(const QWidget& page, int id)
{
    T* control = page.findChild<T*>(QStringLiteral("c%1").arg(id));
    EXPECT_TRUE(control) << id;
    return control;
}

//! The tag ids of a list's rows, top to bottom.
inline std::vector<ZAVEzi::TagId> RowIds(const QListWidget& list)
{
    std::vector<ZAVEzi::TagId> ids;
    for (int row = 0; row < list.count(); ++row)
        ids.push_back(list.item(row)->data(Qt::UserRole).toUInt());
    return ids;
}

} // namespace testsupport
