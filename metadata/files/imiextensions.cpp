/*
 * Tells whether a file name ends with one of the supported image endings, with letters compared
 * without regard to case.
 */
#include "metadata/files/imiextensions.h"

#include <algorithm>

namespace ZAVEzi {

namespace {

// Folds only ASCII capitals; every other byte must match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool endsWithNoCase(std::string_view text, std::string_view ending)
{
    // Keeps the comparison's start inside text, so a bare "jpg" never matches ".jpg".
    if (text.size() < ending.size())
        return false;
    return std::equal(ending.begin(), ending.end(), text.end() - std::ptrdiff_t(ending.size()),
        [](char a, char b) { return lower(a) == lower(b); });
}

} // namespace

bool HasSupportedImageExtension(std::string_view name)
{
    return std::any_of(SupportedImageExtensions.begin(), SupportedImageExtensions.end(),
        [&](std::string_view ending) { return endsWithNoCase(name, ending); });
}

} // namespace ZAVEzi
