/*
 * Holds a picture whose pixels belong to an imaging library, reached through a function table that
 * PictureBackend finds once. Decode converts bytes at once. DecodeOnFirstUse only checks the
 * header by hand and keeps the bytes; the private pixels() decodes them when any method first
 * needs pixels, IsValid and the size getters included. Each pixel buffer is freed through the
 * table's destroy, and copies duplicate it through the table's copy.
 */
#include "platform/imaging/imipicture.h"

#include "platform/imaging/imipicturebackend.h"
#include "platform/modules/imiprogrammodule.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <dlfcn.h>

namespace ZAVEzi {

namespace {

//! True when a JPEG's frame header names a picture size. Read by hand: the
//! image plugins are not even loaded for a read that never shows pixels.
bool HasJpegFrameHeader(const std::uint8_t* data, std::size_t size)
{
    // Segments start at offset 2; each is a 0xFF, a marker byte and a big-endian two-byte length
    // that counts itself, so four bytes are needed to read one.
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    std::size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF)
            return false;
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        const std::size_t length = std::size_t(data[at + 2]) << 8 | data[at + 3];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // After the length come one byte, then height and width, big-endian, so the width ends
            // at at + 8: a frame header at 2 puts the height in bytes 7 and 8 and the width in 9
            // and 10.
            if (length < 7 || at + 9 > size)
                return false;
            const unsigned height = unsigned(data[at + 5]) << 8 | data[at + 6];
            const unsigned width = unsigned(data[at + 7]) << 8 | data[at + 8];
            return width > 0 && height > 0;
        }
        // A length below 2 cannot cover its own two bytes, so the data is taken as broken.
        if (marker == 0xD9 || marker == 0xDA || length < 2)
            return false; // no frame header before the scan
        // A segment at 2 with length 16 puts the next marker at 20.
        at += 2 + length;
    }
    return false;
}

//! True when the bytes start with a TIFF header.
bool HasTiffHeader(const std::uint8_t* data, std::size_t size)
{
    static constexpr std::uint8_t little[] = { 'I', 'I', 42, 0 };
    static constexpr std::uint8_t big[] = { 'M', 'M', 0, 42 };
    return size >= 8 && (std::equal(little, little + 4, data) || std::equal(big, big + 4, data));
}

} // namespace

const ImiPictureBackend* PictureBackend()
{
    // Built once, on the first call; a null result is kept too, so a library that appears later is
    // never used.
    static const ImiPictureBackend* const backend = [] {
        using Entry = const ImiPictureBackend* (*)();
        // Linked in (a program or library that draws), else the program's
        // own copy, else where the linking code's search path finds it (a
        // library such as the file-manager extension, whose linker dropped
        // the unreferenced imaging library).
        void* entry = dlsym(RTLD_DEFAULT, PictureBackendEntry);
        if (!entry) {
            void* library = OpenProgramModule(PictureBackendLibrary, RTLD_NOW | RTLD_LOCAL);
            if (!library)
                library = dlopen(PictureBackendLibrary, RTLD_NOW | RTLD_LOCAL);
            if (library)
                entry = dlsym(library, PictureBackendEntry);
        }
        return entry ? reinterpret_cast<Entry>(entry)() : nullptr;
    }();
    return backend;
}

namespace {

ImiPixelsPtr Own(ImiPixels* pixels, const ImiPictureBackend& backend)
{
    return ImiPixelsPtr(pixels, ImiPixelsDeleter{ backend.destroy });
}

ImiPixelsPtr CopyOf(const ImiPixelsPtr& pixels)
{
    const ImiPictureBackend* backend = PictureBackend();
    return pixels && backend ? Own(backend->copy(*pixels), *backend) : ImiPixelsPtr();
}

} // namespace

CImiPicture::CImiPicture() = default;
CImiPicture::~CImiPicture() = default;
// Waiting bytes are copied as well, so each copy decodes them on its own first use.
CImiPicture::CImiPicture(const CImiPicture& other)
    : pixels_(CopyOf(other.pixels_))
    , pending_(other.pending_)
    , pendingFormat_(other.pendingFormat_)
{
}
CImiPicture& CImiPicture::operator=(const CImiPicture& other)
{
    if (this != &other) {
        pixels_ = CopyOf(other.pixels_);
        pending_ = other.pending_;
        pendingFormat_ = other.pendingFormat_;
    }
    return *this;
}

const ImiPixels* CImiPicture::pixels() const
{
    if (!pending_.empty()) {
        // Clearing after the move leaves pending_ surely empty before decoding, so a decode that
        // fails leaves the picture empty and is never retried.
        const std::vector<std::uint8_t> bytes = std::move(pending_);
        pending_.clear();
        pixels_.reset();
        if (const ImiPictureBackend* backend = PictureBackend())
            pixels_ = Own(backend->decode(bytes.data(), bytes.size(), pendingFormat_), *backend);
    }
    return pixels_.get();
}

void CImiPicture::setPixels(ImiPixelsPtr pixels)
{
    pending_.clear();
    pixels_ = std::move(pixels);
}

bool CImiPicture::DecodeOnFirstUse(const std::uint8_t* data, std::size_t size, ImiPictureFormat format)
{
    // Detect is refused because the header check needs a known format; any format but Tiff is
    // checked as JPEG.
    if (!data || size == 0 || size > static_cast<std::size_t>(INT32_MAX) || format == ImiPictureFormat::Detect)
        return false;
    if (format == ImiPictureFormat::Tiff ? !HasTiffHeader(data, size) : !HasJpegFrameHeader(data, size))
        return false;
    pixels_.reset();
    pending_.assign(data, data + size);
    pendingFormat_ = format;
    return true;
}

bool CImiPicture::Decode(const std::uint8_t* data, std::size_t size, ImiPictureFormat format)
{
    const ImiPictureBackend* backend = PictureBackend();
    if (!data || size == 0 || size > static_cast<std::size_t>(INT32_MAX) || !backend)
        return false;
    ImiPixelsPtr decoded = Own(backend->decode(data, size, format), *backend);
    if (!decoded)
        return false;
    setPixels(std::move(decoded));
    return true;
}

bool CImiPicture::Resample(const CImiPicture& source, int width, int height)
{
    const ImiPixels* from = source.pixels();
    const ImiPictureBackend* backend = PictureBackend();
    if (!from || !backend || width < 1 || height < 1)
        return false;
    ImiPixelsPtr scaled = Own(backend->resample(*from, width, height), *backend);
    if (!scaled)
        return false;
    setPixels(std::move(scaled));
    return true;
}

bool CImiPicture::EncodeJpeg(int quality, std::vector<std::uint8_t>& out) const
{
    const ImiPixels* picture = pixels();
    return picture && PictureBackend()->encodeJpeg(*picture, quality, out);
}

bool CImiPicture::IsValid() const { return pixels() != nullptr; }
int CImiPicture::GetWidth() const { return pixels() ? PictureBackend()->width(*pixels()) : 0; }
int CImiPicture::GetHeight() const { return pixels() ? PictureBackend()->height(*pixels()) : 0; }

void FitPictureSize(int width, int height, int side, int& fitWidth, int& fitHeight)
{
    if (width <= 0 || height <= 0) {
        fitWidth = fitHeight = 0;
        return;
    }
    const double ratio = static_cast<double>(width) / height;
    // For 4000 x 3000 and side 160 the ratio is 1.33, giving 160 x 120; 1000 x 3000 gives 53 x
    // 160; a square takes the else branch; for 10000 x 10 the height 0.16 is raised to 1.
    if (ratio > 1) {
        fitWidth = side;
        fitHeight = std::max(1, static_cast<int>(side / ratio));
    } else {
        fitWidth = std::max(1, static_cast<int>(side * ratio));
        fitHeight = side;
    }
}

} // namespace ZAVEzi
