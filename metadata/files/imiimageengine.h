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
