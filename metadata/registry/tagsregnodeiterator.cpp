/*
 * Walks the registry tree below one container in pre-order. step moves one node: it starts at the
 * first child, enters a container child after that child has been visited, or moves to the next
 * sibling. It then climbs the saved stack while a level is used up. Advance repeats step until a
 * node matches the filter or the walk ends.
 */
#include "metadata/registry/tagsregnodeiterator.h"

namespace ZAVEzi {

CTagsRegNodeIterator::CTagsRegNodeIterator(CTagsRegNodeContainer* start, const CImiClassInfo& filter)
    : start_(start)
    , current_(start)
    , filter_(&filter)
{
    Advance();
}

CTagsRegNode* CTagsRegNodeIterator::GetNode() const
{
    return current_ ? current_->GetChildAt(pos_) : nullptr;
}

CTagsRegNode* CTagsRegNodeIterator::Next()
{
    Advance();
    return GetNode();
}

void CTagsRegNodeIterator::Advance()
{
    if (!start_)
        return;
    do {
        step();
    } while (IsValid() && !GetNode()->IsKindOf(*filter_));
}

void CTagsRegNodeIterator::step()
{
    if (!started_) {
        started_ = true;
        pos_ = current_->GetFirstChildPosition();
    } else if (pos_ == ImiNoPosition) {
        return; // the walk is over and stays over
    } else {
        CTagsRegNode* node = current_->GetChildAt(pos_);
        if (node->IsA(CTagsRegNodeContainer::classInfo)) {
            saved_.emplace_back(current_, pos_);
            current_ = static_cast<CTagsRegNodeContainer*>(node);
            pos_ = current_->GetFirstChildPosition();
        } else {
            current_->GetNextChild(pos_);
        }
    }
    while (pos_ == ImiNoPosition && !saved_.empty()) {
        current_ = saved_.back().first;
        pos_ = saved_.back().second;
        saved_.pop_back();
        // Resumes after the container just finished: the saved position is that container's own
        // slot in its parent, so the next sibling comes next.
        current_->GetNextChild(pos_);
    }
}

} // namespace ZAVEzi
