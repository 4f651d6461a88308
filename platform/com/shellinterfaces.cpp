/*
 * Implements the dropped-files data object that hands a selection to an extension. It is a
 * reference-counted IDataObject that either holds a path list or reports that it has no
 * dropped-files format; CreateDroppedFilesDataObject makes one and gives the caller its first
 * reference.
 */
#include "platform/com/shellinterfaces.h"

#include <new>

namespace ZAVEzi {

namespace {

class CDroppedFilesDataObject final : public IDataObject {
public:
    explicit CDroppedFilesDataObject(std::optional<std::vector<std::string>> paths) : paths_(std::move(paths)) {}

    HRESULT QueryInterface(const IID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDataObject) {
            *object = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return references_.Increment(); }
    ULONG Release() override
    {
        const ULONG count = references_.Decrement();
        if (count == 0)
            delete this;
        return count;
    }
    HRESULT GetDroppedFiles(std::vector<std::string>& paths) override
    {
        if (!paths_)
            return DV_E_FORMATETC;
        paths = *paths_;
        return S_OK;
    }

private:
    // Private, so the object is destroyed only through Release when the count reaches zero.
    ~CDroppedFilesDataObject() = default;

    std::optional<std::vector<std::string>> paths_;
    CComRefCount references_;
};

} // namespace

IDataObject* CreateDroppedFilesDataObject(std::optional<std::vector<std::string>> paths)
{
    // With nothrow, an allocation failure returns nullptr to the caller instead of throwing.
    auto* object = new (std::nothrow) CDroppedFilesDataObject(std::move(paths));
    if (object)
        object->AddRef();
    return object;
}

} // namespace ZAVEzi
