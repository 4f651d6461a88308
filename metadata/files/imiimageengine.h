#pragma once

// Private to the image file's sources: the engine image and the helpers that
// keep every engine call behind a result code. Not for other headers.

#include "metadata/files/imiimage.h"

#include <exiv2/exiv2.hpp>

#include <exception>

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

} // namespace detail

} // namespace ZAVEzi
