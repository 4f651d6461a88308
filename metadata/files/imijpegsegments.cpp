/*
 * Walks a JPEG's marker segments from the start-of-image marker up to the scan and tests each one
 * for an APP1 segment whose payload begins with the XMP or the extended XMP signature. The four
 * public functions share that walk and differ only in what they do with a match. One rewrites a
 * byte in place, one records the matching ranges and then compacts the buffer over them, one
 * counts them, and one returns a view of the packet only when exactly one standard XMP segment is
 * present. Every function works on bytes the caller owns.
 */
#include "metadata/files/imijpegsegments.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace ZAVEzi {

namespace {

// The explicit size counts the terminating NUL, so a match also requires the zero byte after the
// text. The same holds for the extended signature's 35.
constexpr std::string_view XmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
// The segments that carry the rest of a packet too large for one segment.
constexpr std::string_view ExtendedXmpSignature("http://ns.adobe.com/xmp/extension/\0", 35);

//! Calls found(offset of the segment's marker, its length field) for each
//! JPEG marker segment before the scan, stopping when found returns false.
template <class Found>
void ForEachJpegSegment(const std::uint8_t* data, std::uint64_t size, Found&& found)
{
    // Without FF D8 at offset 0 and room for one marker and its length, found is never called.
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return;
    std::uint64_t at = 2;
    // at always sits on a segment's 0xFF, and at + 4 <= size keeps the marker and both length
    // bytes inside the buffer. A byte other than 0xFF where a marker should be ends the walk.
    while (at + 4 <= size && data[at] == 0xFF) {
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            return; // the scan (or a marker without length): no metadata follows
        // The length is big-endian and counts its own two bytes but not the marker. For example,
        // FF E1 00 10 gives 16, and the next marker is at at + 2 + 16.
        const std::uint64_t length = std::uint64_t(data[at + 2]) << 8 | data[at + 3];
        if (!found(at, length))
            return;
        at += 2 + length;
    }
}

// The payload starts after the two marker bytes and the two length bytes. The segment must claim
// the whole signature, and the signature's bytes must lie inside the buffer before memcmp reads
// them.
bool IsApp1With(std::string_view signature, const std::uint8_t* data, std::uint64_t size, std::uint64_t at,
    std::uint64_t length)
{
    const std::uint64_t payload = at + 4;
    return data[at + 1] == 0xE1 && length >= 2 + signature.size() && payload + signature.size() <= size
        && std::memcmp(data + payload, signature.data(), signature.size()) == 0;
}

bool IsXmpSegment(const std::uint8_t* data, std::uint64_t size, std::uint64_t at, std::uint64_t length)
{
    return IsApp1With(XmpSignature, data, size, at, length);
}

//! A segment of the packet or of its extension.
bool IsAnyXmpSegment(const std::uint8_t* data, std::uint64_t size, std::uint64_t at, std::uint64_t length)
{
    return IsXmpSegment(data, size, at, length) || IsApp1With(ExtendedXmpSignature, data, size, at, length);
}

} // namespace

// Only the first payload byte of each standard XMP segment changes, to 'X'. Lengths and positions
// stay as they were, and extended segments are left as they are.
void HideJpegXmpSegment(std::uint8_t* data, std::uint64_t size)
{
    ForEachJpegSegment(data, size, [&](std::uint64_t at, std::uint64_t length) {
        if (IsXmpSegment(data, size, at, length))
            data[at + 4] = 'X';
        return true;
    });
}

std::uint64_t DropJpegXmpSegments(std::uint8_t* data, std::uint64_t size)
{
    // The walk runs forward, so the ranges are in file order, and the compaction below relies on
    // that.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> dropped; // offset, size
    ForEachJpegSegment(data, size, [&](std::uint64_t at, std::uint64_t length) {
        // A segment whose declared end runs past the buffer is kept, so every dropped range lies
        // inside data.
        if (IsAnyXmpSegment(data, size, at, length) && at + 2 + length <= size)
            dropped.emplace_back(at, 2 + length);
        return true;
    });
    // kept is the write offset; nothing before the first dropped segment moves.
    std::uint64_t kept = dropped.empty() ? size : dropped.front().first;
    // Each stretch between dropped ranges, and the tail after the last, moves down to kept with
    // memmove because source and target overlap. Example: size 100 with drops (10,20) and (50,10)
    // moves 30..50 to 10, then 60..100 to 30, and returns 70.
    for (std::size_t i = 0; i < dropped.size(); ++i) {
        const std::uint64_t from = dropped[i].first + dropped[i].second;
        const std::uint64_t to = i + 1 < dropped.size() ? dropped[i + 1].first : size;
        std::memmove(data + kept, data + from, to - from);
        kept += to - from;
    }
    return kept;
}

int CountJpegXmpSegments(const std::uint8_t* data, std::uint64_t size)
{
    int count = 0;
    ForEachJpegSegment(data, size, [&](std::uint64_t at, std::uint64_t length) {
        count += IsAnyXmpSegment(data, size, at, length);
        return true;
    });
    return count;
}

// The returned view points into data and is valid only while those bytes are.
std::optional<std::string_view> JpegXmpPacket(const std::uint8_t* data, std::uint64_t size)
{
    std::optional<std::string_view> packet;
    int segments = 0;
    ForEachJpegSegment(data, size, [&](std::uint64_t at, std::uint64_t length) {
        if (!IsXmpSegment(data, size, at, length))
            return true;
        // begin skips the marker, the length and the 29-byte signature; end is clamped so that a
        // truncated segment yields what is there.
        const std::uint64_t begin = at + 4 + XmpSignature.size();
        const std::uint64_t end = std::min(at + 2 + length, size);
        packet = std::string_view(reinterpret_cast<const char*>(data) + begin, std::size_t(end - begin));
        // The walk stops at a second standard segment, leaving segments at 2 and the result empty.
        // Extended segments are not counted here.
        return ++segments < 2;
    });
    if (segments != 1)
        return std::nullopt;
    return packet;
}

} // namespace ZAVEzi
