#pragma once

// IUnknown, the class factory and the empty IDispatch, a smart pointer for
// interface references, and the module's count of live objects and locks.

#include "platform/com/comtypes.h"

#include <functional>
#include <utility>

namespace ZAVEzi {

inline constexpr IID IID_IUnknown {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IDispatch {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

//! Every interface: asks for another interface of the same object and counts
//! references. An object deletes itself when its last reference is released.
class IUnknown {
public:
    //! Sets *object to the interface and adds a reference; E_NOINTERFACE
    //! (and *object none) when the object has no such interface.
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

//! Late binding. The extension's interface derives from it so that scripting
//! hosts could find it; no host here calls its members, so it declares none.
class IDispatch : public IUnknown {
protected:
    ~IDispatch() = default;
};

//! Makes the objects of one class.
class IClassFactory : public IUnknown {
public:
    //! A new object's interface iid; CLASS_E_NOAGGREGATION with an outer object.
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
    //! Keeps the module loaded (lock true) or lets it go again.
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

//! Holds one reference to an interface and releases it at its end.
template <class T>
class CComPtr {
public:
    CComPtr() = default;
    //! Takes over a reference the caller already holds (from QueryInterface,
    //! CreateInstance or DllGetClassObject).
    static CComPtr Attach(T* pointer)
    {
        CComPtr result;
        result.pointer_ = pointer;
        return result;
    }
    CComPtr(const CComPtr& other) : pointer_(other.pointer_)
    {
        if (pointer_)
            pointer_->AddRef();
    }
    CComPtr(CComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    CComPtr& operator=(CComPtr other) noexcept
    {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~CComPtr() { Reset(); }

    void Reset()
    {
        if (T* pointer = std::exchange(pointer_, nullptr))
            pointer->Release();
    }
    T* Get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    //! The place an out parameter fills (the reference held before is released).
    void** Out()
    {
        Reset();
        return reinterpret_cast<void**>(&pointer_);
    }

    //! Another interface of the same object; empty when it has none.
    template <class U>
    CComPtr<U> Query(const IID& iid) const
    {
        CComPtr<U> other;
        if (pointer_)
            pointer_->QueryInterface(iid, other.Out());
        return other;
    }

private:
    T* pointer_ = nullptr;
};

//! The module's lock count: its live objects and the locks of its class
//! factories. The module may be unloaded when the count is 0.
class CComModule {
public:
    void Lock() { count_.Increment(); }
    void Unlock() { count_.Decrement(); }
    ULONG GetLockCount() const { return count_.Get(); }

private:
    CComRefCount count_;
};

//! The class factory of one class: create makes a new object with no
//! references yet. The factory keeps the module locked while it lives.
class CComClassFactory final : public IClassFactory {
public:
    using Creator = std::function<IUnknown*()>;

    //! A new factory holding one reference.
    static IClassFactory* Create(CComModule& module, Creator create);

    HRESULT QueryInterface(const IID& iid, void** object) override;
    ULONG AddRef() override { return references_.Increment(); }
    ULONG Release() override;
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override;
    HRESULT LockServer(bool lock) override;

private:
    CComClassFactory(CComModule& module, Creator create);
    ~CComClassFactory();

    CComModule& module_;
    Creator create_;
    CComRefCount references_;
};

} // namespace ZAVEzi
