/*
 * Implements the class factory. Each factory holds one module lock from construction to
 * destruction and counts its own references. It makes objects through the stored creator, which
 * returns an object with no references yet.
 */
#include "platform/com/comunknown.h"

#include <new>

namespace ZAVEzi {

IClassFactory* CComClassFactory::Create(CComModule& module, Creator create)
{
    // With nothrow, a failed allocation returns null to the caller as no factory rather than
    // throwing.
    auto* factory = new (std::nothrow) CComClassFactory(module, std::move(create));
    if (factory)
        factory->AddRef();
    return factory;
}

CComClassFactory::CComClassFactory(CComModule& module, Creator create) : module_(module), create_(std::move(create))
{
    module_.Lock();
}

CComClassFactory::~CComClassFactory() { module_.Unlock(); }

HRESULT CComClassFactory::QueryInterface(const IID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CComClassFactory::Release()
{
    // At 0 the factory deletes itself, and its destructor then gives back the module lock its
    // constructor took.
    const ULONG count = references_.Decrement();
    if (count == 0)
        delete this;
    return count;
}

HRESULT CComClassFactory::CreateInstance(IUnknown* outer, const IID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    IUnknown* created = create_();
    if (!created)
        return E_OUTOFMEMORY;
    // The new object has no reference yet: hold one while asking for the
    // interface, so that a refused interface deletes it again.
    created->AddRef();
    const HRESULT result = created->QueryInterface(iid, object);
    created->Release();
    return result;
}

// Uses the same count as the module's live objects, so a held lock keeps the module loadable-count
// above 0 even with no object alive.
HRESULT CComClassFactory::LockServer(bool lock)
{
    if (lock)
        module_.Lock();
    else
        module_.Unlock();
    return S_OK;
}

} // namespace ZAVEzi
