/*
 * Keeps the registry's node tree under a root container, together with a stack of current
 * containers. Each live registry is recorded in a process-wide list, and GetInstance returns the
 * newest entry. Builders choose where nodes go with SetCurrentContainer, PushContainer and
 * PopContainer, then call the Add methods, which attach a new child to the container on top of the
 * stack. Lookups either walk names or numeric ids separated by '/' or '_' from the root or the
 * current container, or walk a chain of ids from the root, stepping through aliases to their
 * targets. GetTagId and the path getters go the other way, from a node up through its parents.
 */
#include "metadata/registry/tagsregistryserver.h"

#include "metadata/registry/tagtextsfile.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <mutex>

namespace ZAVEzi {

namespace {

// Registries alive, oldest first; the last is the process-wide one. Guarded
// because the file-manager host may create owners on more than one thread.
std::mutex& instancesMutex()
{
    // Allocated once and never freed, like the list below, so that registries destroyed during
    // static destruction can still lock it.
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::vector<CTagsRegistryServer*>& instances()
{
    // Never destroyed: a registry that lives in a static object may outlive it.
    static auto* list = new std::vector<CTagsRegistryServer*>();
    return *list;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads a whole token as an own id: hexadecimal after "0x"/"0X", octal with
// a leading 0, else decimal. Anything after the number, or a number outside
// 0..INT32_MAX, makes the token no id at all.
bool parseIdToken(std::string_view token, int& id)
{
    // "0x1F" and "037" both give 31, and so does "31". A lone "0" stays decimal because the octal
    // branch needs two characters. "0x", "08" and "12a" fail.
    int base = 10;
    std::string_view digits = token;
    if (token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        base = 16;
        digits = token.substr(2);
    } else if (token.size() >= 2 && token[0] == '0') {
        base = 8;
        digits = token.substr(1);
    }
    if (digits.empty())
        return false;
    std::uint64_t value = 0;
    const char* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, value, base);
    // Reading into 64 bits means a large token is refused by the range check: "0x80000000" is
    // above INT32_MAX and fails.
    if (ec != std::errc() || ptr != end || value > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        return false;
    id = int(value);
    return true;
}

bool isRoot(const CTagsRegNode* node)
{
    // The root is the only node without a parent.
    return node && !node->GetParent();
}

// A level above a node counts when it exists, is not the root and its own
// id is not 0.
bool isPresentLevel(const CTagsRegNode* node)
{
    return node && !isRoot(node) && node->GetId() != 0;
}

std::string joinPath(const CTagsRegNode* node, char separator)
{
    if (!node)
        return {};
    std::vector<std::string_view> names;
    // Climbs from the node to just below the root. A root passed in itself is kept, so the root's
    // own path is "/dbroot".
    for (const CTagsRegNode* n = node; n; n = n->GetParent()) {
        if (isRoot(n) && n != node)
            break;
        names.push_back(n->GetName());
    }
    std::string path;
    // Names were collected leaf first. Each one gets the separator in front, giving
    // "/Exif/Image/Make" or "_Exif_Image_Make".
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        path += separator;
        path += *it;
    }
    return path;
}

} // namespace

CTagsRegistryServer::CTagsRegistryServer()
{
    static constexpr char rootName[] = "dbroot";
    // The root has id -1 and no parent.
    root_ = new CTagsRegNodeContainer(nullptr, -1, rootName);
    // The stack starts with the root, so Add calls made before any Set or Push go into the root.
    stack_.emplace_back(root_.Get());
    std::lock_guard lock(instancesMutex());
    // Appended last, so GetInstance returns this registry until a newer one is constructed or this
    // one is destroyed.
    instances().push_back(this);
}

CTagsRegistryServer::~CTagsRegistryServer()
{
    {
        std::lock_guard lock(instancesMutex());
        auto& list = instances();
        // Leaving the list first, under the lock, makes GetInstance fall back to the previous
        // registry before this tree is torn down.
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    // Drops the stack's references before the tree is cut apart.
    stack_.clear();
    // Children and parents reference each other; cut the parent links so that
    // releasing the root frees the whole tree.
    root_->DetachTree();
    root_.Release();
}

CTagsRegistryServer* CTagsRegistryServer::GetInstance()
{
    std::lock_guard lock(instancesMutex());
    const auto& list = instances();
    return list.empty() ? nullptr : list.back();
}

void CTagsRegistryServer::SetCurrentContainer(CTagsRegNode* node)
{
    if (!node)
        return;
    // Replaces the top entry instead of pushing, so the stack keeps its depth. A null node is
    // ignored.
    if (stack_.empty())
        stack_.emplace_back(node);
    else
        stack_.back() = node;
}

void CTagsRegistryServer::PushContainer(CTagsRegNode* node)
{
    if (node)
        stack_.emplace_back(node);
}

CTagsRegNode* CTagsRegistryServer::PopContainer()
{
    // The bottom entry is never popped. With one entry left, the current container is returned and
    // the stack stays as it is.
    if (stack_.size() <= 1)
        return GetCurrentContainer();
    CTagsRegNode* top = stack_.back().Get(); // stays alive through its parent
    stack_.pop_back();
    return top;
}

CTagsRegNode* CTagsRegistryServer::GetCurrentContainer() const
{
    return stack_.empty() ? root_.Get() : stack_.back().Get();
}

template <class Node, class... Args> Node* CTagsRegistryServer::add(Args&&... args)
{
    // Only a container can take children. When the current node is anything else, the add fails
    // with null.
    auto* container = ImiCast<CTagsRegNodeContainer>(GetCurrentContainer());
    if (!container)
        return nullptr;
    auto* node = new Node(container, std::forward<Args>(args)...);
    container->AddChild(node); // the container's reference keeps it
    return node;
}

CTagsRegNodeContainer* CTagsRegistryServer::AddContainer(
    int id, std::string_view name, std::string_view description)
{
    return add<CTagsRegNodeContainer>(id, name, description);
}

CTagsRegNodeTag* CTagsRegistryServer::AddTag(int id, std::string_view name, ImiValueType type,
    std::uint32_t flags, int minCount, int maxCount, std::string_view description)
{
    return add<CTagsRegNodeTag>(id, name, type, flags, minCount, maxCount, description);
}

CTagsRegNodeEnum* CTagsRegistryServer::AddEnum(int id, std::string_view name, ImiValueType type,
    std::uint32_t flags, int minCount, int maxCount, std::string_view description)
{
    return add<CTagsRegNodeEnum>(id, name, type, flags, minCount, maxCount, description);
}

CTagsRegNodeAlias* CTagsRegistryServer::AddAlias(
    int id, std::string_view name, CTagsRegNode* target, std::string_view description)
{
    return add<CTagsRegNodeAlias>(id, name, target, description);
}

CTagsRegNode* CTagsRegistryServer::findByPath(
    std::string_view path, char separator, std::vector<int>* reached) const
{
    if (path.empty())
        return nullptr;
    // An absolute path starts at the root and a relative one at the current container. reached
    // first gets the starting node's id, which is -1 for the root.
    CTagsRegNode* current = path.front() == separator ? root_.Get() : GetCurrentContainer();
    if (reached)
        reached->push_back(current->GetId());

    std::size_t pos = 0;
    while (pos < path.size()) {
        // Runs of separators are skipped, so "//Exif//Image" reads like "/Exif/Image", and a
        // trailing separator adds nothing.
        while (pos < path.size() && path[pos] == separator)
            ++pos;
        if (pos == path.size())
            break;
        std::size_t end = path.find(separator, pos);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view token = path.substr(pos, end - pos);
        pos = end;

        // An alias is replaced by its target before the next token is applied, so paths can run
        // through aliases. An alias reached by the last token is returned itself.
        if (auto* alias = ImiCast<CTagsRegNodeAlias>(current)) {
            current = alias->GetTarget();
            if (!current)
                return nullptr;
        }
        // A non-container such as a tag takes the remaining tokens without moving:
        // "/Exif/Image/Make/Extra" ends on Make, and reached gets Make's id once more for each
        // extra token.
        if (current->IsA(CTagsRegNodeContainer::classInfo)) {
            const auto* container = static_cast<const CTagsRegNodeContainer*>(current);
            // A token that starts with a digit is looked up as a child id, any other token as a
            // child name. A token such as "2x" is neither and fails.
            if (isDigit(token.front())) {
                int id = 0;
                current = parseIdToken(token, id) ? container->FindChildById(id) : nullptr;
            } else {
                current = container->FindChild(token);
            }
            if (!current)
                return nullptr;
        }
        if (reached)
            reached->push_back(current->GetId());
    }
    return current;
}

CTagsRegNode* CTagsRegistryServer::FindNodeByPath(std::string_view path, std::vector<int>* reached) const
{
    return findByPath(path, '/', reached);
}

CTagsRegNode* CTagsRegistryServer::FindNodeByColumnName(
    std::string_view column, std::vector<int>* reached) const
{
    return findByPath(column, '_', reached);
}

CTagsRegNodeTag* CTagsRegistryServer::FindTagNodeByPath(std::string_view path) const
{
    return ImiCast<CTagsRegNodeTag>(FindNodeByPath(path));
}

TagId CTagsRegistryServer::FindTagId(std::string_view path) const
{
    // The id of the node found, not one composed from the tokens passed:
    // "/Exif/Image/.." is the Exif group, "/Exif/Image/Make/Extra" is Make.
    auto idOf = [](const CTagsRegNode* node) -> TagId { return isRoot(node) ? 0 : GetTagId(node); };
    TagId result = 0;
    if (const CTagsRegNode* node = FindNodeByPath(path))
        result = idOf(node);
    // The column lookup runs second, so its node wins when both readings find one. The root counts
    // as id 0.
    if (const CTagsRegNode* node = FindNodeByColumnName(path))
        result = idOf(node);
    return result;
}

CTagsRegNode* CTagsRegistryServer::FindNodeByIdV(std::span<const int> ids) const
{
    CTagsRegNode* current = root_.Get();
    // Each id selects a child of the current node, starting below the root: {2, 1, 0x010F} asks
    // for group 2, its subgroup 1, then tag 0x010F.
    for (int id : ids) {
        if (auto* alias = ImiCast<CTagsRegNodeAlias>(current)) {
            current = alias->GetTarget();
            if (!current)
                return nullptr;
        }
        // Ids left over after a non-container are ignored, and that node is returned.
        if (!current->IsA(CTagsRegNodeContainer::classInfo))
            return current;
        current = static_cast<CTagsRegNodeContainer*>(current)->FindChildById(id);
        if (!current)
            return nullptr;
    }
    return current;
}

CTagsRegNode* CTagsRegistryServer::FindNodeByTagId(TagId id) const
{
    // Splits the id into its levels: 0x0201010F gives {2, 1, 0x010F}, the subgroup id 0x0201 gives
    // {2, 1}, and anything else gives one group number.
    if (IsTagId(id))
        return FindNodeById({ TagGroupOfTag(id), TagSubgroupOfTag(id), TagNumberOfTag(id) });
    if (IsSubgroupId(id))
        return FindNodeById({ TagGroupOfTag(id), TagSubgroupOfTag(id) });
    return FindNodeById({ TagGroupOfTag(id) });
}

std::string CTagsRegistryServer::GetTagPath(const CTagsRegNode* node)
{
    return joinPath(node, '/');
}

std::string CTagsRegistryServer::GetTagColumnName(const CTagsRegNode* node)
{
    return joinPath(node, '_');
}

TagId CTagsRegistryServer::GetTagId(const CTagsRegNode* node)
{
    if (!node)
        return 0;
    const int a = node->GetId();
    const CTagsRegNode* parent = node->GetParent();
    // A level counts only when it is not the root and its id is not 0, so a node directly under
    // the root yields its own id as a group id.
    if (!isPresentLevel(parent))
        return TagId(a);
    const CTagsRegNode* grandparent = parent->GetParent();
    if (!isPresentLevel(grandparent))
        return MakeSubgroupId(parent->GetId(), a);
    // Make with id 0x010F, under a subgroup with id 1, under a group with id 2, gives 0x0201010F.
    return MakeTagId(grandparent->GetId(), parent->GetId(), a);
}

bool CTagsRegistryServer::LoadTagTexts(const std::string& filePath)
{
    return CTagTextsFile::Load(*this, filePath);
}

bool CTagsRegistryServer::SaveTagTexts(const std::string& filePath) const
{
    return CTagTextsFile::Save(*this, filePath);
}

} // namespace ZAVEzi
