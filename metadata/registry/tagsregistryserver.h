#pragma once

// The tag registry: the node tree under the root "dbroot", the building
// interface of the tag tables and the lookups by path, column name and id.

#include "metadata/registry/tagid.h"
#include "metadata/registry/tagsregnode.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ZAVEzi {

//! Owns one registry tree. The most recently constructed registry that still
//! exists is the process-wide one (GetInstance).
//!
//! Path grammar (FindNodeByPath with "/", FindNodeByColumnName with "_"):
//! a leading separator starts at the root, otherwise at the current
//! container; runs of separators count as one; "." is the current node, ".."
//! its parent; a token starting with a decimal digit is an own id (decimal,
//! octal with a leading 0, hexadecimal after "0x"/"0X"), taken only when the
//! whole token is a number in 0..0x7FFFFFFF; any other token is a child name
//! (exact, case-sensitive, blanks kept). Tokens after a node that is not a
//! container are skipped. Aliases step to their target.
class CTagsRegistryServer {
public:
    //! Creates the root and becomes the process-wide registry.
    CTagsRegistryServer();
    //! Frees the tree (breaking the parent/child cycles) and stops being the
    //! process-wide registry; the previous one still alive takes its place.
    virtual ~CTagsRegistryServer();
    CTagsRegistryServer(const CTagsRegistryServer&) = delete;
    CTagsRegistryServer& operator=(const CTagsRegistryServer&) = delete;

    //! The most recently constructed registry still alive, or none.
    static CTagsRegistryServer* GetInstance();
    CTagsRegNodeContainer* GetRoot() const { return root_.Get(); }

    // Building. Names must be literals (they are not copied).

    //! Replaces the top of the container stack.
    void SetCurrentContainer(CTagsRegNode* node);
    //! Pushes the node; it becomes current.
    void PushContainer(CTagsRegNode* node);
    //! Removes and returns the top; the root alone is never removed (then the
    //! root is returned and stays).
    CTagsRegNode* PopContainer();
    //! The top of the stack: where nodes are added and relative paths start.
    CTagsRegNode* GetCurrentContainer() const;
    //! The number of entries on the container stack (1 outside building).
    int GetContainerDepth() const { return int(stack_.size()); }

    //! The Add functions append a new node to the current container and
    //! return it; none when the current container is not a container.
    CTagsRegNodeContainer* AddContainer(int id, std::string_view name, std::string_view description = {});
    CTagsRegNodeTag* AddTag(int id, std::string_view name, ImiValueType type, std::uint32_t flags,
        int minCount, int maxCount, std::string_view description = {});
    CTagsRegNodeEnum* AddEnum(int id, std::string_view name, ImiValueType type, std::uint32_t flags,
        int minCount, int maxCount, std::string_view description = {});
    CTagsRegNodeAlias* AddAlias(
        int id, std::string_view name, CTagsRegNode* target, std::string_view description = {});

    // Lookups; absence is none or 0. reached (optional) receives the own
    // ids of the nodes passed, the start node's first.

    CTagsRegNode* FindNodeByPath(std::string_view path, std::vector<int>* reached = nullptr) const;
    CTagsRegNode* FindNodeByColumnName(std::string_view column, std::vector<int>* reached = nullptr) const;
    //! The node of the slash path when it is a tag (enumerations included).
    CTagsRegNodeTag* FindTagNodeByPath(std::string_view path) const;
    //! The TagId of the node found by the slash path, or else by the column
    //! name; 0 when neither finds a node (and for the root).
    TagId FindTagId(std::string_view path) const;

    //! From the root, the child with each own id in turn (stepping through
    //! aliases); stops at a node that is not a container and returns it.
    //! Usual calls: {group, subgroup, tag}, {group, subgroup}, {group}.
    CTagsRegNode* FindNodeByIdV(std::span<const int> ids) const;
    CTagsRegNode* FindNodeById(std::initializer_list<int> ids) const
    {
        return FindNodeByIdV(std::span<const int>(ids.begin(), ids.size()));
    }
    //! The node of a tag, subgroup or group id; none for ids without node.
    CTagsRegNode* FindNodeByTagId(TagId id) const;

    //! "/Exif/Image/Make"; the root's is "/dbroot". Empty for none.
    static std::string GetTagPath(const CTagsRegNode* node);
    //! "_Exif_Image_Make".
    static std::string GetTagColumnName(const CTagsRegNode* node);
    //! The id composed from the own ids of the node and its parents below
    //! the root (a parent with own id 0 counts as absent); 0 for none,
    //! RootTagId for the root.
    static TagId GetTagId(const CTagsRegNode* node);

    //! Reads titles and descriptions from a tag texts file; a missing or bad
    //! file changes nothing. False when the file could not be read.
    bool LoadTagTexts(const std::string& filePath);
    //! Writes every node's texts to filePath through a temporary file and a
    //! rename; false (the old file intact) on failure.
    bool SaveTagTexts(const std::string& filePath) const;

private:
    CTagsRegNode* findByPath(std::string_view path, char separator, std::vector<int>* reached) const;
    template <class Node, class... Args> Node* add(Args&&... args);

    CImiAutoRef<CTagsRegNodeContainer> root_;
    std::vector<CTagsRegNodeRef> stack_;
};

} // namespace ZAVEzi
