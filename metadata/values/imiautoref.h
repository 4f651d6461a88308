#pragma once

#include "metadata/values/imirefcounted.h"

#include <utility>

namespace ZAVEzi {

//! Smart pointer that owns one reference of a CImiRefCounted object.
template <class T>
class CImiAutoRef {
public:
    CImiAutoRef() = default;
    CImiAutoRef(T* object) : object_(object) { addRef(); }
    CImiAutoRef(const CImiAutoRef& other) : object_(other.object_) { addRef(); }
    template <class U>
    CImiAutoRef(const CImiAutoRef<U>& other) : object_(other.Get()) { addRef(); }
    CImiAutoRef(CImiAutoRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ~CImiAutoRef() { Release(); }

    // The new reference is taken before the old one goes, so self-assignment
    // and assigning the object whose only reference we hold are safe.
    CImiAutoRef& operator=(T* object)
    {
        if (object)
            object->AddRef();
        T* old = std::exchange(object_, object);
        if (old)
            old->Release();
        return *this;
    }
    CImiAutoRef& operator=(const CImiAutoRef& other) { return *this = other.object_; }
    CImiAutoRef& operator=(CImiAutoRef&& other) noexcept
    {
        if (this != &other) {
            T* old = std::exchange(object_, std::exchange(other.object_, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }

    //! Gives up the reference, if any, and empties the pointer.
    void Release()
    {
        if (T* old = std::exchange(object_, nullptr))
            old->Release();
    }

    bool IsValid() const { return object_ != nullptr; }
    //! The object, or none; no reference is added.
    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    //! Makes a new default-constructed T and holds it (count 1); any object
    //! held before is released.
    void CreateInstance() { *this = new T(); }

    //! A new T made from the arguments, held by a new smart pointer.
    template <class... Args>
    static CImiAutoRef Make(Args&&... args)
    {
        return CImiAutoRef(new T(std::forward<Args>(args)...));
    }

private:
    void addRef()
    {
        if (object_)
            object_->AddRef();
    }

    T* object_ = nullptr;
};

//! The object as U when its exact class or a base of it is U's, else none.
template <class U, class T>
U* ImiCast(T* object)
{
    return object && object->IsKindOf(U::classInfo) ? static_cast<U*>(object) : nullptr;
}

} // namespace ZAVEzi
