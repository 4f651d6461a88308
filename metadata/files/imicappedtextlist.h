#pragma once

// A list of texts for the user that may grow with a file of any size (the
// lines an import could not set): the first ones are kept to be named, the
// rest only counted, so memory and the report stay small.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ZAVEzi {

//! The first texts added (up to a bound) and how many more came after them.
class CImiCappedTextList {
public:
    //! The texts a report names before it says how many more there are.
    static constexpr std::size_t DefaultNamed = 100;

    explicit CImiCappedTextList(std::size_t named = DefaultNamed)
        : named_(named)
    {
    }

    //! Keeps text while fewer than the bound are kept, else counts it.
    void Add(std::string text)
    {
        if (texts_.size() < named_)
            texts_.push_back(std::move(text));
        else
            ++more_;
    }
    void Clear()
    {
        texts_.clear();
        more_ = 0;
    }
    bool Empty() const { return texts_.empty(); }
    //! The texts kept, in the order added.
    const std::vector<std::string>& Named() const { return texts_; }
    //! How many texts were added after the bound was reached.
    std::uint64_t More() const { return more_; }

private:
    std::size_t named_;
    std::vector<std::string> texts_;
    std::uint64_t more_ = 0;
};

//! "… and 8,900 more": what follows the texts a report names when count
//! more were left unnamed; empty when count is 0.
inline std::string MoreTextsText(std::uint64_t count)
{
    if (count == 0)
        return {};
    // Grouped by thousands, as a reader counts a long list.
    std::string digits = std::to_string(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return "\u2026 and " + digits + " more";
}

} // namespace ZAVEzi
