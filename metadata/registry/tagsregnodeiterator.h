#pragma once

// Pre-order walk over the nodes below a registry container.

#include "metadata/registry/tagsregnode.h"

#include <utility>
#include <vector>

namespace ZAVEzi {

//! Walks the nodes below a start container in pre-order (each container
//! before its children, children in insertion order), reporting only nodes
//! that are a kind of the filter class. The start container itself is never
//! reported; containers that are exactly CTagsRegNodeContainer are entered,
//! aliases are reported but not entered.
class CTagsRegNodeIterator {
public:
    //! Moves to the first matching node (invalid when there is none).
    CTagsRegNodeIterator(CTagsRegNodeContainer* start, const CImiClassInfo& filter = CTagsRegNode::classInfo);
    virtual ~CTagsRegNodeIterator() = default;

    //! True while there is a current node.
    bool IsValid() const { return pos_ != ImiNoPosition; }
    //! The current node; none when the iterator is not valid.
    CTagsRegNode* GetNode() const;
    //! Advances and returns the new current node, or none at the end.
    CTagsRegNode* Next();
    //! Steps until a matching node or the end. At the end it stays at the end.
    virtual void Advance();

private:
    void step();

    CImiAutoRef<CTagsRegNodeContainer> start_;
    CImiAutoRef<CTagsRegNodeContainer> current_;
    ImiPosition pos_ = ImiNoPosition;
    bool started_ = false;
    // One entry per container entered: the container left and the position
    // of the entered child in it.
    std::vector<std::pair<CImiAutoRef<CTagsRegNodeContainer>, ImiPosition>> saved_;
    const CImiClassInfo* filter_;
};

} // namespace ZAVEzi
