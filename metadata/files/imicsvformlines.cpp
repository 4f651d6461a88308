#include "metadata/files/imicsvformlines.h"

#include "metadata/files/imicsvlines.h"

#include <algorithm>

namespace ZAVEzi {

void CImiCsvFormLines::Restart()
{
    buffer_.clear();
    bufferOffset_ = 0;
    unclosed_ = false;
}

void CImiCsvFormLines::ReadOn()
{
    if (buffer_.size() > RecordLimit()) {
        Refuse(E_IMI_CANNOT_OPEN, RecordTooLarge(bufferOffset_));
        return;
    }
    // A line that runs over many parts is read in parts as long as itself,
    // so that its start is scanned again only a few times, and no further
    // than the bound.
    const std::size_t size
        = std::min(std::max(PartSize(), buffer_.size()), RecordLimit() + 1 - buffer_.size());
    const bool last = !ReadPart(buffer_, size);
    if (ImiFailed(Failure()))
        return;
    std::size_t unclosedAt = std::string::npos;
    const std::size_t taken = ForEachCsvFieldOfPart(
        buffer_, last, unclosed_,
        [this](std::string_view name, std::string_view value) {
            Queue(std::string(name), std::string(value));
            return true;
        },
        &unclosedAt);
    if (unclosedAt != std::string::npos) {
        Refuse(E_IMI_BAD_FORMAT, CsvCutShortProblem(LineAt(bufferOffset_ + unclosedAt)));
        return;
    }
    if (last) {
        buffer_.clear();
        MarkEnd();
        return;
    }
    buffer_.erase(0, taken);
    bufferOffset_ += taken;
}

} // namespace ZAVEzi
