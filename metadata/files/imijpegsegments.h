#pragma once

// The XMP segments of a JPEG file, found by walking the marker segments before
// the scan: hidden from the engine (so that it does not parse the packet),
// taken out of the bytes, or compared.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ZAVEzi {

//! Makes a JPEG's XMP segment one the engine does not know (its signature
//! changed in these bytes, the image's private copy), so that the engine
//! skips it instead of parsing the packet.
void HideJpegXmpSegment(std::uint8_t* data, std::uint64_t size);

//! Takes every XMP segment of a JPEG out of the bytes: the packet's (one or
//! several) and the extended segments ("http://ns.adobe.com/xmp/extension/")
//! that carry the rest of a large packet, which the engine neither reads nor
//! removes. The rest moves up; returns the size of what is left.
std::uint64_t DropJpegXmpSegments(std::uint8_t* data, std::uint64_t size);

//! The number of XMP segments of a JPEG, packet and extended ones.
int CountJpegXmpSegments(const std::uint8_t* data, std::uint64_t size);

//! The packet of the JPEG's one XMP segment (after its signature); none when
//! the bytes are no JPEG or hold no XMP segment or more than one.
std::optional<std::string_view> JpegXmpPacket(const std::uint8_t* data, std::uint64_t size);

} // namespace ZAVEzi
