#pragma once

// The library's owner: builds the tag registry with the built-in tables and
// answers questions about tags by id.

#include "metadata/registry/tagid.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/values/imivar.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace ZAVEzi {

class CImiImage;

//! Owns the registry. The tag questions are static: they answer from the
//! process-wide registry (CTagsRegistryServer::GetInstance), whichever owner
//! they are called on; without a registry they answer as for unknown ids.
//! Ids without a node are answered with Exiv2's knowledge (EXIF by the
//! directory's Exiv2 group name, IPTC by record and dataset) and fixed texts.
class CImiServer {
public:
    using TableBuilder = void (*)();

    //! Builds the registry with the four built-in tables (File, Exif, Iptc,
    //! Xmp) and becomes the process-wide owner.
    CImiServer();
    //! The same with other builders (tests, tools): each fills the
    //! process-wide registry in turn.
    explicit CImiServer(std::initializer_list<TableBuilder> builders);
    ~CImiServer();
    CImiServer(const CImiServer&) = delete;
    CImiServer& operator=(const CImiServer&) = delete;

    //! The most recently constructed owner still alive, or none.
    static CImiServer* GetInstance();
    CTagsRegistryServer& GetRegistry() { return registry_; }
    const CTagsRegistryServer& GetRegistry() const { return registry_; }

    //! The node of a tag, subgroup or group id, or none.
    static CTagsRegNode* FindNode(TagId id);
    //! True with a node; else when Exiv2 names the EXIF tag or IPTC dataset
    //! (a name not starting with "0x"); always for XMP ids; never for File.
    static bool IsKnownTag(TagId id);
    //! The node's name; else Exiv2's EXIF title or IPTC dataset name; else
    //! "Unknown tag [%08x]".
    static std::string GetTagName(TagId id);
    //! The node's title, or its name without one; else Exiv2's EXIF title or
    //! IPTC dataset title, "XMP_UNKOWN_TAG" for XMP; else "Unknown tag [%08x]".
    static std::string GetTagTitle(TagId id);
    //! The node's description; else Exiv2's EXIF or IPTC description; else empty.
    static std::string GetTagDescription(TagId id);
    //! The tag node's value type; 0 for unknown tags and non-tag ids.
    static ImiValueType GetTagType(TagId id);
    //! The tag node's flags cut to 16 bits; 0 for unknown tags and non-tag ids.
    static std::uint16_t GetTagFlags(TagId id);
    //! The display text of a value of the tag: "<undefined>" without a value
    //! or when the node gives no text; for an EXIF tag without node Exiv2's
    //! printed form; else the value's own text.
    static std::string FormatTagValue(TagId id, const CImiVarRef& value);

    //! The image at path, opened (not read); empty when the path names no
    //! existing file or the image cannot be opened. Defined with the image.
    static CImiAutoRef<CImiImage> OpenImage(const std::string& path);

private:
    void build(const std::vector<TableBuilder>& builders);

    CTagsRegistryServer registry_;
};

} // namespace ZAVEzi
