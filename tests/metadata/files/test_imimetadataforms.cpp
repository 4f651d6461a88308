#include "metadata/files/imiimage.h"
#include "metadata/registry/imiserver.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace ZAVEzi;

TEST(Explore, prints)
{
    CImiServer server;
    testsupport::TempFolder folder;
    for (const char* f : {"exif.jpg", "caption_latin1.jpg", "caption_utf8.jpg"}) {
        CImiAutoRef<CImiImage> image = CImiServer::OpenImage(testsupport::Fixture(f));
        ASSERT_TRUE(image);
        ASSERT_EQ(image->ReadMetadata(), 0);
        ASSERT_EQ(image->ExportXml(folder / "a.xml"), 0);
        ASSERT_EQ(image->ExportCsv(folder / "a.txt"), 0);
        std::ifstream a(folder / "a.xml"), b(folder / "a.txt");
        std::stringstream s; s << a.rdbuf() << b.rdbuf();
        std::cout << s.str();
    }
}
#include "metadata/registry/tagsregnode.h"
TEST(Explore, ids)
{
    CImiServer server;
    CImiAutoRef<CImiImage> image = CImiServer::OpenImage(testsupport::Fixture("exif.jpg"));
    ASSERT_EQ(image->ReadMetadata(), 0);
    for (auto& item : image->GetMetadata()->Items()) {
        auto* n = CImiServer::FindNode(item.GetTagId());
        std::cout << std::hex << item.GetTagId() << " " << item.HasValue() << " " << (n ? std::string(ImiCast<CTagsRegNodeTag>(n) ? "tag" : "other") : std::string("none")) << " " << CImiServer::GetTagFlags(item.GetTagId()) << "\n";
    }
}
