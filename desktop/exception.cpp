/*
 * Holds a batch result's text and optional detail, joined with one space.
 */
#include "desktop/exception.h"

#include <utility>

Exception::Exception(std::string text, std::string detail) : text_(std::move(text)), detail_(std::move(detail)) {}

std::string Exception::GetText() const
{
    return detail_.empty() ? text_ : text_ + " " + detail_;
}
