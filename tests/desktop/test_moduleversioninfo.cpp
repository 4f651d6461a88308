// The version facts of a module as the crash report lists them.

#include "desktop/moduleversioninfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string FileVersionOf(const char* path)
{
    CModuleVersionInfo info;
    info.Init(path);
    std::uint16_t a = 9, b = 9, c = 9, d = 9;
    EXPECT_EQ(info.GetFileVersion(a, b, c, d), 1);
    std::uint16_t pa = 9, pb = 9, pc = 9, pd = 9;
    info.GetProductVersion(pa, pb, pc, pd);
    EXPECT_EQ(
        std::to_string(pa) + "." + std::to_string(pb) + "." + std::to_string(pc) + "." + std::to_string(pd),
        std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d));
    return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
}

} // namespace

TEST(CModuleVersionInfo, readsTheVersionOfASharedObjectFromItsFileName)
{
    const struct {
        const char* path;
        const char* version;
    } cases[] = {
        { "/usr/lib/x86_64-linux-gnu/libexiv2.so.0.27.6", "0.27.6.0" },
        { "/lib/libc.so.6", "6.0.0.0" },
        { "/lib/libQt6Core.so.6.4.2", "6.4.2.0" },
        { "/lib/libfour.so.1.2.3.4", "1.2.3.4" },
        { "/usr/bin/tagsmith", "0.0.0.0" },
        { "/lib/ld-linux-x86-64.so.2", "2.0.0.0" },
        { "/lib/libplain.so", "0.0.0.0" },
        { "/lib/libfive.so.1.2.3.4.5", "0.0.0.0" },
        { "/lib/libbig.so.70000", "0.0.0.0" },
        { "/lib/libodd.so.1.x", "0.0.0.0" },
        { "/lib/libdot.so.1.", "0.0.0.0" },
        { "/so.1.2/tagsmith", "0.0.0.0" },
    };
    // Each failure names its path, so one wrong case is easy to find in the loop.
    for (const auto& c : cases)
        EXPECT_EQ(FileVersionOf(c.path), c.version) << c.path;
}

// Once a name is set, the three text getters answer 0, the flag and type getters answer 0, and
// GetFileName returns the path unchanged. Init(nullptr) answers 0 and leaves an empty name.
TEST(CModuleVersionInfo, hasNoTextsAndClearsTheCallersBuffer)
{
    CModuleVersionInfo info;
    EXPECT_EQ(info.Init("/usr/lib/libexiv2.so.0.27.6"), 1);
    // "garbage" fills all eight bytes with its terminator, so the string check below passes only
    // if GetCompanyName wrote a terminator at the start.
    char buffer[8] = "garbage";
    EXPECT_EQ(info.GetCompanyName(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(info.GetProductName(buffer, sizeof buffer), 0);
    EXPECT_EQ(info.GetFileDescription(buffer, sizeof buffer), 0);
    EXPECT_EQ(info.GetFileFlags(), 0u);
    EXPECT_EQ(info.GetFileType(), 0u);
    EXPECT_STREQ(info.GetFileName(), "/usr/lib/libexiv2.so.0.27.6");
    EXPECT_EQ(info.Init(nullptr), 0);
    EXPECT_STREQ(info.GetFileName(), "");
}

TEST(CModuleVersionInfo, cutsALongFileName)
{
    const std::string longName(600, 'a');
    CModuleVersionInfo info;
    info.Init(longName.c_str());
    // A 600-character name is kept only up to its first MaxText characters.
    EXPECT_EQ(std::string(info.GetFileName()), longName.substr(0, CModuleVersionInfo::MaxText));
}
