#pragma once

// Reading the tag rows of the option pages' lists, and the fixture the
// tag-list pages' tests share.

#include <QListWidget>

#include <gtest/gtest.h>

#include <vector>

#include "metadata/registry/tagid.h"
#include "metadata/registry/tagsregistryserver.h"
#include "tests/editing/editingtestsupport.h"

namespace testsupport {

//! The tag ids of a list's rows, top to bottom.
inline std::vector<ZAVEzi::TagId> RowIds(const QListWidget& list)
{
    std::vector<ZAVEzi::TagId> ids;
    for (int row = 0; row < list.count(); ++row)
        ids.push_back(list.item(row)->data(Qt::UserRole).toUInt());
    return ids;
}

//! A page test: the application made, tags found by path, controls by id.
class TagListPageTest : public ::testing::Test {
protected:
    TagListPageTest() { ZAVEzi::editingtests::Application(); }

    static ZAVEzi::TagId Id(const char* path) { return ZAVEzi::CTagsRegistryServer::GetInstance()->FindTagId(path); }
    template <class T> static T* Control(const QWidget& page, int id)
    {
        T* control = ZAVEzi::editingtests::Control<T>(&page, id);
        EXPECT_TRUE(control) << id;
        return control;
    }
    static std::vector<ZAVEzi::TagId> Ids(const QListWidget& list) { return RowIds(list); }
};

} // namespace testsupport
