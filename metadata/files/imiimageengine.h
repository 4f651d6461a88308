#pragma once

// Private to the image file's sources: the engine image and the helpers that
// keep every engine call behind a result code. Not for other headers.

#include "metadata/files/imiimage.h"

#include <exiv2/exiv2.hpp>

#include <exception>
#include <functional>

namespace ZAVEzi {

struct CImiImage::Engine {
    Exiv2::Image::AutoPtr image;
};

namespace detail {

//! Runs an engine call; any exception becomes `failure`.
template <class Call> ImiResult GuardEngine(ImiResult failure, Call&& call) noexcept
{
    try {
        return call();
    } catch (const Exiv2::AnyError&) {
        return failure;
    } catch (const std::exception&) {
        return failure;
    } catch (...) {
        return failure;
    }
}

//! The value as an engine value of the type, or none when it cannot be
//! converted. EXIF text gets its terminating zero (the EXIF specification
//! counts it); IPTC text has none. The raw form goes in the given byte order
//! (the file's), which matters to the bytes of undefined values (the UTF-16
//! of a user comment) only.
Exiv2::Value::AutoPtr EngineValue(
    const CImiVar& value, Exiv2::TypeId type, bool exifText, Exiv2::ByteOrder order = Exiv2::littleEndian);

//! The byte order the engine writes the image's EXIF data in.
Exiv2::ByteOrder ExifByteOrderOf(const Exiv2::Image& image);

//! Runs just before the engine writes an image, on the engine's image: a
//! test installs one to make the write lose data the way a faulty engine
//! would (a dropped maker note), which no sample file provokes reliably.
using EngineWriteHook = std::function<void(Exiv2::Image&)>;

//! Installs a hook for its lifetime (tests only).
class EngineWriteHookOverride {
public:
    explicit EngineWriteHookOverride(EngineWriteHook hook);
    ~EngineWriteHookOverride();
    EngineWriteHookOverride(const EngineWriteHookOverride&) = delete;
    EngineWriteHookOverride& operator=(const EngineWriteHookOverride&) = delete;

private:
    EngineWriteHook previous_;
};

} // namespace detail

} // namespace ZAVEzi
