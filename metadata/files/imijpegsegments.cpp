#include "metadata/files/imijpegsegments.h"

#include <algorithm>
#include <cstring>

namespace ZAVEzi {

namespace {

constexpr std::string_view XmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);

//! Calls found(offset of the segment's marker, its length field) for each
//! JPEG marker segment before the scan, stopping when found returns false.
template <class Found>
void ForEachJpegSegment(const std::uint8_t* data, std::uint64_t size, Found&& found)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return;
    std::uint64_t at = 2;
    while (at + 4 <= size && data[at] == 0xFF) {
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            return; // the scan (or a marker without length): no metadata follows
        const std::uint64_t length = std::uint64_t(data[at + 2]) << 8 | data[at + 3];
        if (!found(at, length))
            return;
        at += 2 + length;
    }
}

bool IsXmpSegment(const std::uint8_t* data, std::uint64_t size, std::uint64_t at, std::uint64_t length)
{
    const std::uint64_t payload = at + 4;
    return data[at + 1] == 0xE1 && length >= 2 + XmpSignature.size() && payload + XmpSignature.size() <= size
        && std::memcmp(data + payload, XmpSignature.data(), XmpSignature.size()) == 0;
}

} // namespace

void HideJpegXmpSegment(std::uint8_t* data, std::uint64_t size)
{
    ForEachJpegSegment(data, size, [&](std::uint64_t at, std::uint64_t length) {
        if (IsXmpSegment(data, size, at, length))
            data[at + 4] = 'X';
        return true;
    });
}

std::uint64_t DropJpegXmpSegment(std::uint8_t* data, std::uint64_t size)
{
    std::uint64_t segment = 0;
    std::uint64_t segmentSize = 0;
    ForEachJpegSegment(data, size, [&](std::uint64_t at, std::uint64_t length) {
        if (!IsXmpSegment(data, size, at, length))
            return true;
        segment = at;
        segmentSize = 2 + length;
        return false;
    });
    if (segmentSize == 0 || segment + segmentSize > size)
        return size;
    std::memmove(data + segment, data + segment + segmentSize, size - segment - segmentSize);
    return size - segmentSize;
}

std::optional<std::string_view> JpegXmpPacket(const std::uint8_t* data, std::uint64_t size)
{
    std::optional<std::string_view> packet;
    int segments = 0;
    ForEachJpegSegment(data, size, [&](std::uint64_t at, std::uint64_t length) {
        if (!IsXmpSegment(data, size, at, length))
            return true;
        const std::uint64_t begin = at + 4 + XmpSignature.size();
        const std::uint64_t end = std::min(at + 2 + length, size);
        packet = std::string_view(reinterpret_cast<const char*>(data) + begin, std::size_t(end - begin));
        return ++segments < 2;
    });
    if (segments != 1)
        return std::nullopt;
    return packet;
}

} // namespace ZAVEzi
