// A JPEG's XMP segments found, hidden and taken out by walking its marker
// segments: crafted byte strings for the forms a file may take.

#include "metadata/files/imijpegsegments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

using namespace ZAVEzi;

namespace {

const std::string Signature("http://ns.adobe.com/xap/1.0/\0", 29);

//! A marker segment: FF marker, the big-endian length (itself included), payload.
std::string Segment(unsigned char marker, const std::string& payload)
{
    const std::size_t length = payload.size() + 2;
    return std::string { char(0xFF), char(marker), char(length >> 8), char(length & 0xFF) } + payload;
}

const std::string Soi { char(0xFF), char(0xD8) };
const std::string Scan = Segment(0xDA, "scan") + "\x12\x34" + std::string { char(0xFF), char(0xD9) };
const std::string App0 = Segment(0xE0, std::string("JFIF\0", 5));
const std::string Exif = Segment(0xE1, std::string("Exif\0\0", 6) + "tiff");

std::uint8_t* Bytes(std::string& text) { return reinterpret_cast<std::uint8_t*>(text.data()); }

} // namespace

TEST(AJpegXmpSegment, isFoundHiddenAndTakenOutOnlyWhereItIsOneWholeSegment)
{
    const std::string xmp = Segment(0xE1, Signature + "<x:xmpmeta/>");
    const std::string extended
        = Segment(0xE1, std::string("http://ns.adobe.com/xmp/extension/\0", 35) + std::string(32, 'F') + "rest");
    struct Case {
        const char* name;
        std::string file;
        std::optional<std::string> packet; // what JpegXmpPacket finds
        std::string dropped;               // the bytes DropJpegXmpSegments leaves
    };
    const Case cases[] = {
        { "after EXIF", Soi + App0 + Exif + xmp + Scan, "<x:xmpmeta/>", Soi + App0 + Exif + Scan },
        { "first segment", Soi + xmp + Scan, "<x:xmpmeta/>", Soi + Scan },
        { "none", Soi + App0 + Exif + Scan, std::nullopt, Soi + App0 + Exif + Scan },
        // Two packets: none is compared; both are taken out (and hidden).
        { "two", Soi + xmp + xmp + Scan, std::nullopt, Soi + Scan },
        // The extended segments of a large packet go with it.
        { "extended", Soi + App0 + xmp + extended + Exif + extended + Scan, "<x:xmpmeta/>", Soi + App0 + Exif + Scan },
        { "after the scan", Soi + Scan + xmp, std::nullopt, Soi + Scan + xmp },
        { "no JPEG", "GIF89a" + xmp, std::nullopt, "GIF89a" + xmp },
        // A length running past the end: the packet is what the file holds.
        { "cut short", Soi + xmp.substr(0, xmp.size() - 3), "<x:xmpmet", Soi + xmp.substr(0, xmp.size() - 3) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = c.file;
        const std::optional<std::string_view> packet = JpegXmpPacket(Bytes(file), file.size());
        EXPECT_EQ(packet ? std::optional<std::string>(std::string(*packet)) : std::nullopt, c.packet);

        std::string dropped = c.file;
        dropped.resize(DropJpegXmpSegments(Bytes(dropped), dropped.size()));
        EXPECT_EQ(dropped, c.dropped);
        // (A segment cut short is left, and still counted.)
        EXPECT_EQ(CountJpegXmpSegments(Bytes(dropped), dropped.size()), c.name == std::string("cut short") ? 1 : 0);

        std::string hidden = c.file;
        HideJpegXmpSegment(Bytes(hidden), hidden.size());
        EXPECT_EQ(hidden.size(), c.file.size());
        EXPECT_FALSE(JpegXmpPacket(Bytes(hidden), hidden.size())) << "no packet left to find";
    }
}
